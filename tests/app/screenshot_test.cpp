/*
 * Feeds the window with decoded frames and a simulated answer, then saves a picture of each tab,
 * of the NOXA page and of the window with the log hidden. The checks cover only that the folder
 * exists and the files are written, not what the pictures show. The order counts: the pages need
 * their data before they are grabbed, and the log box is clicked once at the start and once more
 * before the last picture.
 */
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QPixmap>

#include "app_fixture.h"
#include "frames.h"

namespace qexconf::app_testing {
namespace {

using ScreenshotTest = AppTest;

// Writes the window with every page after decoded answers into <build>/screenshots, to be
// looked at by a person: layout faults show there before any test can name them.
TEST_F(ScreenshotTest, WritesTheWindowWithEveryPage) {
    const QString folder = QStringLiteral(QEXCONF_BINARY_DIR "/screenshots");
    ASSERT_TRUE(QDir().mkpath(folder));
    dlg.show();
    dlg.ShowLogBox()->click();

    NoxaContent noxa;
    noxa.phases[0] = {.energy = 123456,
                      .activePower = 1234.9f,
                      .reactivePower = -5.7f,
                      .voltage = 23050,
                      .currentVife = 0x59,
                      .current = 1234.0f,
                      .angle = -30};
    Receive(NoxaFrame({.address = 5, .identification = 0x20000005, .version = 110}, noxa));
    ASSERT_TRUE(dlg.Engine().SendReqUd2(10));
    clock.RunFor(3000);  // the simulated PX-40A answers
    Activate(
        PulseCounterFrame({.address = 10, .identification = 0x30000010, .version = 120}, 10, 900));
    dlg.ShowGenericTab();

    struct Shot {
        int tab;
        const char* name;
    };
    for (const Shot& shot :
         {Shot{0, "info"}, Shot{1, "network"}, Shot{2, "pulse_counter"}, Shot{3, "generic"}}) {
        Tabs().SetCurSel(shot.tab);
        // Pending layout and paint events are handled first, otherwise the picture could still
        // show the tab before.
        QApplication::processEvents();
        const QString path = folder + QStringLiteral("/app_%1.png").arg(shot.name);
        EXPECT_TRUE(dlg.grab().save(path)) << path.toStdString();
    }
    // The tabs of the pulse counter are closed and the active row is reset before the NOXA frame
    // is activated, so the next picture starts without the earlier device page.
    dlg.CloseDeviceTabs();
    dlg.m_nActiveRow = 0;
    Activate(NoxaFrame({.address = 5, .identification = 0x20000005, .version = 110}, noxa));
    QApplication::processEvents();
    EXPECT_TRUE(dlg.grab().save(folder + QStringLiteral("/app_noxa.png")));
    dlg.ShowLogBox()->click();
    QApplication::processEvents();
    EXPECT_TRUE(dlg.grab().save(folder + QStringLiteral("/app_without_log.png")));
}

}  // namespace
}  // namespace qexconf::app_testing
