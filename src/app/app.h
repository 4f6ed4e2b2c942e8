#pragma once

#include <QApplication>

class QTranslator;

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

namespace qexconf {

// Qt's own dialogs speak German like the window, whatever the system locale: the buttons of
// the message boxes, the file dialogs and their overwrite question. Returns the installed
// translator, nullptr when Qt's German texts are not installed (the dialogs stay English).
QTranslator* UseGermanQtTexts(QCoreApplication& application);

}  // namespace qexconf
