/*
 * Drives the network page's check boxes for the fast scan and for a search at all baud rates
 * against the simulated bus. Each test sets a box, clicks the button that starts the worker and
 * runs the virtual clock until a condition holds or a time limit ends the wait.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include "app_fixture.h"
#include "network/scan.h"

namespace qexconf::app_testing {
namespace {

using FastScanPageTest = AppTest;

TEST_F(FastScanPageTest, SchnellIsOffAtStartAndWhenCheckedTheScanShowsAddressAndTimeLeft) {
    CDialogDevice& page = *dlg.m_pPageDevice;
    QCheckBox* fast = page.findChild<QCheckBox*>("fastScanCheckBox");
    ASSERT_NE(fast, nullptr);
    EXPECT_EQ(fast->text(), "Sch&nell");
    EXPECT_FALSE(fast->isChecked());

    fast->setChecked(true);
    const std::int64_t start = clock.NowMs();
    page.Button(CDialogDevice::kStart)->click();
    EXPECT_TRUE(page.m_bFastScan);
    ASSERT_TRUE(clock.RunUntil([&] { return page.ProgressBar()->value() == 3; }, 60'000));
    EXPECT_TRUE(page.ProgressBar()->isTextVisible());
    // 248 counts the addresses 3 to 250 inclusive. The product is 60,760 ms, shown as 61 seconds,
    // so the part of a second is not cut off.
    EXPECT_EQ(page.ProgressBar()->format().toStdString(), "3 · 1:01");  // 248 * 245 ms
    EXPECT_EQ(page.ProgressBar()->toolTip().toStdString(), "Adresse 3, noch 1:01");

    ASSERT_TRUE(clock.RunUntil([this] { return !dlg.Scanner().ScanWorkerRunning(); }, 2'000'000));
    EXPECT_EQ(dlg.m_DeviceList.Count(), 9) << "the same meters as with the standard waits";
    // 250 addresses at 245 ms each take 61,250 ms, which leaves 8,750 ms within the limit for the
    // meters' answers.
    EXPECT_LT(clock.NowMs() - start, 70'000) << "a silent address costs 245 ms at 2400 baud";
    EXPECT_FALSE(page.ProgressBar()->isTextVisible());
}

TEST_F(FastScanPageTest, AlleBaudratenFindsTheMeterAtItsOwnRateAndTheListsShowThatRate) {
    CDialogDevice& page = *dlg.m_pPageDevice;
    QCheckBox* allRates = page.findChild<QCheckBox*>("allBaudRatesCheckBox");
    ASSERT_NE(allRates, nullptr);
    EXPECT_EQ(allRates->text(), "alle Bau&draten");
    EXPECT_FALSE(allRates->isChecked());

    // The demo bus runs at 2400 baud; the operator has 9600 chosen.
    page.BaudCombo()->setCurrentIndex(5);
    allRates->setChecked(true);
    page.findChild<QLineEdit*>("searchAddressEdit")->setText("1");
    page.Button(CDialogDevice::kSearch)->click();
    EXPECT_TRUE(page.m_bAllBaudRates);
    ASSERT_TRUE(clock.RunUntil([this] { return !dlg.Scanner().SearchWorkerRunning(); }, 60'000));
    ASSERT_EQ(dlg.m_DeviceList.Count(), 1);
    EXPECT_EQ(page.BaudCombo()->currentText().toStdString(), "2400");
    EXPECT_EQ(dlg.m_pPageData->BaudCombo()->currentText().toStdString(), "2400");
    // The rate found replaces the operator's choice in the stored settings too: index 5 (9600)
    // becomes 3 (2400).
    EXPECT_EQ(page.m_LineSettings.baudIndex, 3);
}

}  // namespace
}  // namespace qexconf::app_testing
