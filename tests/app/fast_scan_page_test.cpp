#include <QCheckBox>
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
    EXPECT_EQ(page.ProgressBar()->format().toStdString(), "3 · 1:00");  // 248 * 241 ms
    EXPECT_EQ(page.ProgressBar()->toolTip().toStdString(), "Adresse 3, noch 1:00");

    ASSERT_TRUE(clock.RunUntil([this] { return !dlg.Scanner().ScanWorkerRunning(); }, 2'000'000));
    EXPECT_EQ(dlg.m_DeviceList.Count(), 9) << "the same meters as with the standard waits";
    EXPECT_LT(clock.NowMs() - start, 70'000) << "a silent address costs 241 ms at 2400 baud";
    EXPECT_FALSE(page.ProgressBar()->isTextVisible());
}

}  // namespace
}  // namespace qexconf::app_testing
