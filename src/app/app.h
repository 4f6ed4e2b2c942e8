#pragma once

#include <QApplication>

// The application object: starts the main dialog modally and ends when it returns. No
// settings are read or stored.
class CQEXConfApp : public QApplication {
    Q_OBJECT

public:
    CQEXConfApp(int& argc, char** argv);

    // The window on the real serial ports, or with --demo on the simulated bus behind COM1.
    // Returns the process exit code.
    int InitInstance();

    static bool DemoRequested(const QStringList& arguments);
};
