/*
 * Operates the network page's buttons and double-clicks its meter grid against the simulated bus,
 * then checks the list, the tabs, the telegrams sent and the saved file. Scans and activations go
 * on after the click as virtual time passes, so the tests run the clock until the work is done or
 * for a fixed span before they look. Grid row n belongs to list entry n - 1, because row 0 holds
 * the headers.
 */
#include <filesystem>
#include <fstream>
#include <iterator>

#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "app_fixture.h"
#include "controls/edit_grid.h"
#include "frames.h"
#include "link/telegrams.h"
#include "network/scan.h"

namespace qexconf::app_testing {
namespace {

using NetworkCommandsTest = AppTest;

// Virtual milliseconds, 2000 s in all. The limit turns a scan that never ends into a failed check
// instead of an endless test.
constexpr std::int64_t kScanLimitMs = 2'000'000;

TEST_F(NetworkCommandsTest, StartScansTheBusAndDoubleClickActivatesAFoundMeter) {
    dlg.m_pPageDevice->Button(CDialogDevice::kStart)->click();
    ASSERT_TRUE(
        clock.RunUntil([this] { return !dlg.Scanner().ScanWorkerRunning(); }, kScanLimitMs));
    IMeterGrid& grid = dlg.MeterGrid();
    int px40aRow = 0;
    // The row of the meter depends on what the scan finds before it, so it is looked up by its
    // secondary number. 0 remains if it is missing.
    for (int row = 1; row <= dlg.m_DeviceList.Count(); ++row) {
        if (grid.TextMatrix(row, 2) == "30000010") {
            px40aRow = row;
        }
    }
    ASSERT_GT(px40aRow, 0) << "found " << dlg.m_DeviceList.Count();

    // Emits the grid's signal directly, so neither a visible window nor a mouse position is
    // needed.
    emit dlg.m_pPageDevice->MeterGrid()->DblClickNonEditable(px40aRow, 1);
    clock.RunUntil([this] { return !dlg.Scanner().ActivationRunning(); }, 60'000);
    EXPECT_EQ(dlg.m_nActiveRow, px40aRow);
    EXPECT_EQ(TabCaptions().value(2), QString::fromUtf8("QEX M-Bus-Gerät"));
    EXPECT_EQ(ShownPages(), std::vector<QWidget*>{dlg.m_pPageQEX});
}

// A new scan makes the shown device out of date, so its tabs have to go at once, before any time
// has passed.
TEST_F(NetworkCommandsTest, StartLeavesOnlyTheTwoFixedTabs) {
    Activate(PulseCounterFrame({.address = 10, .version = 120}, 10, 900));
    dlg.ShowGenericTab();
    ASSERT_EQ(Tabs().GetItemCount(), 4);
    prompts.yesNoAnswers.push_back(true);  // the activated meter was never saved
    dlg.m_pPageDevice->Button(CDialogDevice::kStart)->click();
    EXPECT_EQ(TabCaptions(), (QStringList{"Info", "M-Bus-Netzwerk"}));
    dlg.m_pPageDevice->Button(CDialogDevice::kStop)->click();
    // Stop only asks the scan to end; the worker finishes while the clock runs, and the test waits
    // for that.
    EXPECT_TRUE(
        clock.RunUntil([this] { return !dlg.Scanner().ScanWorkerRunning(); }, kScanLimitMs));
}

TEST_F(NetworkCommandsTest, HinzufuegenAndLoeschenEditTheMeterList) {
    dlg.m_pPageDevice->Button(CDialogDevice::kAdd)->click();
    dlg.m_pPageDevice->Button(CDialogDevice::kAdd)->click();
    ASSERT_EQ(dlg.m_DeviceList.Count(), 2);
    prompts.yesNoAnswers.push_back(true);
    CEditGrid* grid = dlg.m_pPageDevice->MeterGrid();
    // Delete works on the grid's current row, so the row is chosen first. A single question is
    // asked before the entry goes.
    grid->SetRow(1);
    dlg.m_pPageDevice->Button(CDialogDevice::kDelete)->click();
    EXPECT_EQ(dlg.m_DeviceList.Count(), 1);
    ASSERT_EQ(prompts.questions.size(), 1u);
    EXPECT_EQ(prompts.questions[0].text, "Achtung! Sind Sie sicher?");
}

TEST_F(NetworkCommandsTest, AktivierenReadsTheRowButOnlyADoubleClickShowsItsDevicePage) {
    CEditGrid* grid = dlg.m_pPageDevice->MeterGrid();
    dlg.m_pPageDevice->Button(CDialogDevice::kAdd)->click();
    // The address is put into the added row so that the read goes to meter 1.
    grid->SetTextMatrix(1, kMeterColPrimary, QStringLiteral("1"));
    grid->SetRow(1);
    dlg.m_pPageDevice->Button(CDialogDevice::kActivate)->click();
    clock.RunFor(30'000);

    // One request and no repetition: the meter answered the first time.
    EXPECT_EQ(SentTelegrams(*bus), std::vector<std::vector<std::uint8_t>>{BuildReqUd2(1)});
    EXPECT_EQ(dlg.m_nActiveRow, 1);
    EXPECT_EQ(TabCaptions(), (QStringList{"Info", "M-Bus-Netzwerk"}))
        << "a live answer leaves the tabs as they are";
    EXPECT_EQ(grid->TextMatrix(1, kMeterColSecondary), "12345678");
    EXPECT_EQ(grid->TextMatrix(1, kMeterColManufacturer), "ABC");
    for (int col = kMeterColPrimary; col <= kMeterColInfo; ++col) {
        // Values read live are shown in black, unlike the red of a list loaded from a file.
        EXPECT_EQ(grid->CellForeColorAt(1, col), QColor(0, 0, 0)) << col;
    }
    // 0x68 is the start byte of an M-Bus long frame, so the entry now holds a real answer.
    EXPECT_EQ((*dlg.m_DeviceList.Entry(0))[0], 0x68) << "the entry holds the answer";

    // Empties the record so that the check below sees only what the double click causes.
    bus->ClearTraffic();
    emit grid->DblClickNonEditable(1, kMeterColPrimary);
    clock.RunFor(30'000);
    EXPECT_EQ(TabCaptions().value(2), QString::fromUtf8("M-Bus-Gerät"));
    EXPECT_TRUE(SentTelegrams(*bus).empty()) << "the stored entry is shown, nothing is read";
}

TEST_F(NetworkCommandsTest, DoubleClickOnTheSekundaerCellEditsItAndOnThePrimaerCellActivates) {
    dlg.show();
    Tabs().SetCurSel(1);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    CEditGrid* grid = dlg.m_pPageDevice->MeterGrid();
    dlg.m_pPageDevice->Button(CDialogDevice::kAdd)->click();

    // The click goes to the viewport, the child widget that gets the mouse events of a scrolling
    // view, at the centre of the cell. This takes the real path through hit testing and editing,
    // unlike the emitted signal above.
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {},
                       grid->CellRect(1, kMeterColSecondary).center());
    EXPECT_TRUE(grid->IsEditing());
    EXPECT_EQ(dlg.m_nActiveRow, 0);
    EXPECT_EQ(Tabs().GetItemCount(), 2);

    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {},
                       grid->CellRect(1, kMeterColPrimary).center());
    clock.RunFor(30'000);
    EXPECT_EQ(dlg.m_nActiveRow, 1);
    EXPECT_EQ(dlg.m_pPageDevice->m_LineSettings.addressMode, kAddressModeSecondary)
        << "a row without a manufacturer is reached by its number";
    EXPECT_TRUE(
        qobject_cast<QRadioButton*>(dlg.m_pPageDevice->Control(CDialogDevice::kModeSecondary))
            ->isChecked());
    // The new row's number is still 00000000. Nothing but its selection is sent in these 30 s, yet
    // the row becomes active and the generic page opens.
    EXPECT_EQ(SentTelegrams(*bus),
              std::vector<std::vector<std::uint8_t>>{BuildSelectSecondary("00000000")});
    EXPECT_EQ(TabCaptions().value(2), QString::fromUtf8("M-Bus-Gerät"));
}

TEST_F(NetworkCommandsTest, SpeichernWritesTheGridInLatin1AndLadenBringsItBackInRed) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / "qexconf_network_commands_list";
    // Clears what an aborted earlier run may have left in this fixed folder.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "zliste").string();
    CEditGrid* grid = dlg.m_pPageDevice->MeterGrid();
    Activate(PulseCounterFrame({.address = 10, .version = 120}, 10, 900));
    grid->SetTextMatrix(1, kMeterColInfo, QString::fromUtf8("Zähler Süd"));

    prompts.saveFileAnswers.push_back(path);
    dlg.m_pPageDevice->Button(CDialogDevice::kSave)->click();
    // The chosen name had no extension; saving appends .csv.
    std::ifstream in(path + ".csv", std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    // Address, version and medium are written bare and the texts in quotes. The literal is split
    // before the d because d would count as another hex digit of \xFC.
    EXPECT_EQ(bytes,
              "Prim\xE4r,Sekund\xE4r,Hersteller,Version,Medium,Info\r\n"
              "10,\"12345678\",\"QEX\",120,2,\"Z\xE4hler S\xFC"
              "d\"\r\n");

    prompts.openFileAnswers.push_back(path + ".csv");
    dlg.m_pPageDevice->Button(CDialogDevice::kLoad)->click();
    // Loading replaces the list, so the tab of the previously activated meter is closed.
    EXPECT_EQ(TabCaptions(), (QStringList{"Info", "M-Bus-Netzwerk"}));
    ASSERT_EQ(dlg.m_DeviceList.Count(), 1);
    EXPECT_EQ(grid->TextMatrix(1, kMeterColInfo), QString::fromUtf8("Zähler Süd"));
    // The same row was filled from a live frame before; after loading, each of its data columns
    // has to be red.
    for (int col = kMeterColPrimary; col <= kMeterColInfo; ++col) {
        EXPECT_EQ(grid->CellForeColorAt(1, col), QColor(255, 0, 0)) << col;
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace qexconf::app_testing
