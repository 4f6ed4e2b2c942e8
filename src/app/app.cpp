#include "app/app.h"

#include <memory>

#include <QLibraryInfo>
#include <QLocale>
#include <QStringList>
#include <QTranslator>

#include "app/main_window.h"
#include "app/message_prompts.h"
#include "app/version.h"
#include "link/com_port.h"
#include "link/qt_clock.h"
#include "pages/dialog_info.h"
#ifdef QEXCONF_HAVE_SIM
#include "sim/bus_file.h"
#endif

namespace {

constexpr const char* kDemoOption = "--demo";
constexpr const char* kQtGermanTexts = "qtbase_de";

}  // namespace

QTranslator* qexconf::UseGermanQtTexts(QCoreApplication& application) {
    // Dates and sizes in the file dialogs German too. Our own numbers never go through
    // QLocale: values, list and log files keep their point and their formats.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    auto translator = std::make_unique<QTranslator>(&application);
    if (!translator->load(QString::fromLatin1(kQtGermanTexts),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(translator.get())) {
        return nullptr;
    }
    return translator.release();
}

CQEXConfApp::CQEXConfApp(int& argc, char** argv) : QApplication(argc, argv) {
    // The key name only; nothing is stored under it.
    setOrganizationName(
        QString::fromUtf8("Vom lokalen Anwendungs-Assistenten generierte Anwendungen"));
    setApplicationName(QStringLiteral("QEXconf"));
    setApplicationVersion(QString::fromLatin1(qexconf::kVersion));
    // A native dialog of the desktop would speak the desktop's language.
    setAttribute(Qt::AA_DontUseNativeDialogs);
    qexconf::UseGermanQtTexts(*this);
    qexconf::InitControlsResources();
}

bool CQEXConfApp::DemoRequested(const QStringList& arguments) {
    return arguments.contains(QString::fromLatin1(kDemoOption));
}

int CQEXConfApp::InitInstance() {
    qexconf::QtClock clock;
    qexconf::MessagePrompts prompts;
    std::unique_ptr<qexconf::ISerialLine> line;
    if (DemoRequested(arguments())) {
#ifdef QEXCONF_HAVE_SIM
        line = qexconf::sim::MakeDefaultBus(clock);
#else
        qWarning("qexconf: built without the simulated bus, --demo is not available");
        return 2;
#endif
    } else {
        line = std::make_unique<qexconf::CCOMPort>();
    }
    CQEXConfDlg dialog(clock, *line, prompts);
    prompts.SetParent(&dialog);
    dialog.exec();
    return 0;
}
