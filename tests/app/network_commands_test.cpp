#include <QPushButton>

#include "app_fixture.h"
#include "controls/edit_grid.h"
#include "frames.h"
#include "network/scan.h"

namespace qexconf::app_testing {
namespace {

using NetworkCommandsTest = AppTest;

constexpr std::int64_t kScanLimitMs = 2'000'000;

TEST_F(NetworkCommandsTest, StartScansTheBusAndDoubleClickActivatesAFoundMeter) {
    dlg.m_pPageDevice->Button(CDialogDevice::kStart)->click();
    ASSERT_TRUE(
        clock.RunUntil([this] { return !dlg.Scanner().ScanWorkerRunning(); }, kScanLimitMs));
    IMeterGrid& grid = dlg.MeterGrid();
    int px40aRow = 0;
    for (int row = 1; row <= dlg.m_DeviceList.Count(); ++row) {
        if (grid.TextMatrix(row, 2) == "30000010") {
            px40aRow = row;
        }
    }
    ASSERT_GT(px40aRow, 0) << "found " << dlg.m_DeviceList.Count();

    emit dlg.m_pPageDevice->MeterGrid()->DblClickNonEditable(px40aRow, 1);
    clock.RunUntil([this] { return !dlg.Scanner().ActivationRunning(); }, 60'000);
    EXPECT_EQ(dlg.m_nActiveRow, px40aRow);
    EXPECT_EQ(TabCaptions().value(2), QString::fromUtf8("QEX M-Bus-Gerät"));
    EXPECT_EQ(ShownPages(), std::vector<QWidget*>{dlg.m_pPageQEX});
}

TEST_F(NetworkCommandsTest, StartLeavesOnlyTheTwoFixedTabs) {
    Activate(PulseCounterFrame({.address = 10, .version = 120}, 10, 900));
    dlg.ShowGenericTab();
    ASSERT_EQ(Tabs().GetItemCount(), 4);
    dlg.m_pPageDevice->Button(CDialogDevice::kStart)->click();
    EXPECT_EQ(TabCaptions(), (QStringList{"Info", "M-Bus-Netzwerk"}));
    dlg.m_pPageDevice->Button(CDialogDevice::kStop)->click();
    EXPECT_TRUE(
        clock.RunUntil([this] { return !dlg.Scanner().ScanWorkerRunning(); }, kScanLimitMs));
}

TEST_F(NetworkCommandsTest, HinzufuegenAndLoeschenEditTheMeterList) {
    dlg.m_pPageDevice->Button(CDialogDevice::kAdd)->click();
    dlg.m_pPageDevice->Button(CDialogDevice::kAdd)->click();
    ASSERT_EQ(dlg.m_DeviceList.Count(), 2);
    prompts.yesNoAnswers.push_back(true);
    CEditGrid* grid = dlg.m_pPageDevice->MeterGrid();
    grid->SetRow(1);
    dlg.m_pPageDevice->Button(CDialogDevice::kDelete)->click();
    EXPECT_EQ(dlg.m_DeviceList.Count(), 1);
    ASSERT_EQ(prompts.questions.size(), 1u);
    EXPECT_EQ(prompts.questions[0].text, "Achtung! Sind Sie sicher?");
}

}  // namespace
}  // namespace qexconf::app_testing
