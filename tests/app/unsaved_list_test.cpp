/*
 * Checks that commands which would lose an unsaved meter list ask first, and that the answer
 * decides what happens. A table pairs each command with a test of its effect, and the
 * parameterized test runs every pair of command and list state through the same steps: add a
 * meter, perhaps save, queue an answer, press, compare. Two further tests use the plain window:
 * one shows which edits make a saved list unsaved, the other that loading a list ends polling and
 * closes the device tabs.
 */
#include <filesystem>
#include <functional>
#include <ostream>

#include <QPushButton>
#include <QTest>

#include "app_fixture.h"
#include "controls/edit_grid.h"
#include "frames.h"
#include "network/scan.h"
#include "pages/dialog_data.h"
#include "pages/dialog_device.h"

namespace qexconf::app_testing {
namespace {

namespace fs = std::filesystem;

// A command that may end the program or empty the meter list, and what shows that it went
// ahead.
struct ListCommand {
    // Also becomes the first part of the test name in CaseName, so it must be unique and use only
    // letters, digits or underscores.
    const char* name;
    std::function<void(CQEXConfDlg&)> press;
    // Called after press. It looks at the window or the list, or at the prompts where the command
    // shows itself only by the dialog it opens.
    std::function<bool(CQEXConfDlg&, const CScriptedPrompts&)> wentAhead;
};

// The test parameter is an index into this table, so a new entry joins the suite by itself, while
// reordering changes which command an index stands for.
const ListCommand kCommands[] = {
    {"Escape", [](CQEXConfDlg& dlg) { QTest::keyClick(&dlg, Qt::Key_Escape); },
     [](CQEXConfDlg& dlg, const CScriptedPrompts&) { return !dlg.isVisible(); }},
    {"Beenden", [](CQEXConfDlg& dlg) { dlg.ExitButton()->click(); },
     [](CQEXConfDlg& dlg, const CScriptedPrompts&) {
         // A hidden window alone would also fit a cancelled dialog; the Accepted result tells this
         // button from Escape.
         return !dlg.isVisible() && dlg.result() == QDialog::Accepted;
     }},
    {"close", [](CQEXConfDlg& dlg) { dlg.close(); },
     [](CQEXConfDlg& dlg, const CScriptedPrompts&) { return !dlg.isVisible(); }},
    {"Start", [](CQEXConfDlg& dlg) { dlg.m_pPageDevice->Button(CDialogDevice::kStart)->click(); },
     [](CQEXConfDlg& dlg, const CScriptedPrompts&) { return dlg.m_DeviceList.Count() == 0; }},
    {"Suchen", [](CQEXConfDlg& dlg) { dlg.m_pPageDevice->Button(CDialogDevice::kSearch)->click(); },
     [](CQEXConfDlg& dlg, const CScriptedPrompts&) { return dlg.m_DeviceList.Count() == 0; }},
    {"Laden", [](CQEXConfDlg& dlg) { dlg.m_pPageDevice->Button(CDialogDevice::kLoad)->click(); },
     [](CQEXConfDlg&, const CScriptedPrompts& prompts) {
         return !prompts.fileRequests.empty();  // the file dialog came (and was cancelled)
     }},
};

// The values index kListStateNames, so both must keep the same order and length.
enum class ListState { Saved, UnsavedAnswerNo, UnsavedAnswerYes };
constexpr const char* kListStateNames[] = {"Saved", "UnsavedNo", "UnsavedYes"};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of a bare number
// when a case is reported.
void PrintTo(ListState state, std::ostream* out) {
    *out << kListStateNames[static_cast<int>(state)];
}

class UnsavedListTest : public AppTest,
                        public ::testing::WithParamInterface<std::tuple<int, ListState>> {
protected:
    // The folder name carries both parameters, so cases run in parallel processes do not share
    // files: Escape with a saved list gets qexconf_unsaved_0_0.
    UnsavedListTest() {
        folder = fs::temp_directory_path() /
                 ("qexconf_unsaved_" + std::to_string(std::get<0>(GetParam())) + "_" +
                  std::to_string(static_cast<int>(std::get<1>(GetParam()))));
        fs::create_directories(folder);
    }
    ~UnsavedListTest() override { fs::remove_all(folder); }

    fs::path folder;
};

TEST_P(UnsavedListTest, AsksBeforeUnsavedMetersAreLostAndNoKeepsThem) {
    const ListCommand& command = kCommands[std::get<0>(GetParam())];
    const ListState state = std::get<1>(GetParam());
    dlg.show();
    dlg.m_pPageDevice->Button(CDialogDevice::kAdd)->click();
    // Row 0 is the header, so the added meter stands in row 1. The text marks it, and finding it
    // again later shows that the list was kept and not rebuilt.
    dlg.MeterGrid().SetTextMatrix(1, kMeterColInfo, "Keller");
    // A successful save is what separates the Saved state from the other two; the steps before it
    // are the same.
    if (state == ListState::Saved) {
        ASSERT_EQ(dlg.m_DeviceList.SaveToFile((folder / "zliste.csv").string()),
                  ListFileOutcome::Done);
    }
    // An answer is queued in the Saved state too, where it is No. No question may use it up there,
    // which the count of questions below checks.
    prompts.yesNoAnswers.push_back(state == ListState::UnsavedAnswerYes);

    command.press(dlg);

    const bool unsaved = state != ListState::Saved;
    EXPECT_EQ(prompts.questions.size(), unsaved ? 1u : 0u) << command.name;
    if (unsaved) {
        EXPECT_EQ(prompts.questions[0].text, "Achtung! Sind Sie sicher?");
    }
    // Saved and UnsavedAnswerYes both let the command through; only No holds it back.
    const bool goesAhead = state != ListState::UnsavedAnswerNo;
    EXPECT_EQ(command.wentAhead(dlg, prompts), goesAhead) << command.name;
    if (!goesAhead) {
        EXPECT_TRUE(dlg.isVisible()) << command.name;
        EXPECT_EQ(dlg.m_DeviceList.Count(), 1) << command.name;
        EXPECT_EQ(dlg.MeterGrid().TextMatrix(1, kMeterColInfo), "Keller") << command.name;
        // Refusing the command must not count as saving, or the next command would drop the meter
        // without asking.
        EXPECT_TRUE(dlg.m_DeviceList.HasUnsavedChanges());
    }
    // Start and Suchen may have left a scan running. It is stopped and the clock driven until the
    // worker has ended, so that it does not outlive the test; for the other commands there should
    // be nothing to wait for.
    dlg.m_pPageDevice->Button(CDialogDevice::kStop)->click();
    clock.RunUntil([this] { return !dlg.Scanner().ScanWorkerRunning(); }, 2'000'000);
}

using ListCase = std::tuple<int, ListState>;

// Joins command and state, so Beenden with the answer No is listed as Beenden_UnsavedNo.
std::string CaseName(const ::testing::TestParamInfo<ListCase>& info) {
    return std::string(kCommands[std::get<0>(info.param)].name) + "_" +
           kListStateNames[static_cast<int>(std::get<1>(info.param))];
}

// Six commands with three states each make 18 cases; std::size keeps the range in step with the
// table.
INSTANTIATE_TEST_SUITE_P(
    CommandsAndListStates, UnsavedListTest,
    ::testing::Combine(::testing::Range(0, static_cast<int>(std::size(kCommands))),
                       ::testing::Values(ListState::Saved, ListState::UnsavedAnswerNo,
                                         ListState::UnsavedAnswerYes)),
    CaseName);

using UnsavedListWindowTest = AppTest;

TEST_F(UnsavedListWindowTest, EditedCellAndAcknowledgedAddressMakeTheListUnsaved) {
    const fs::path path = fs::temp_directory_path() / "qexconf_unsaved_edits.csv";
    Activate(PulseCounterFrame({.address = 10, .version = 120}, 10, 900));
    // Saves and confirms that the unsaved mark is gone. Calling it before each change ensures that
    // the mark seen afterwards comes from that change alone.
    const auto saved = [&] {
        return dlg.m_DeviceList.SaveToFile(path.string()) == ListFileOutcome::Done &&
               !dlg.m_DeviceList.HasUnsavedChanges();
    };
    ASSERT_TRUE(saved());
    // Emits the grid's signal directly instead of typing, so this covers the path from the signal
    // to the list and not the cell editor.
    emit dlg.m_pPageDevice->MeterGrid()->CellEdited(1, kMeterColInfo);
    EXPECT_TRUE(dlg.m_DeviceList.HasUnsavedChanges()) << "edited cell";
    ASSERT_TRUE(saved());
    dlg.UpdatePrimaryAddress(12);
    EXPECT_TRUE(dlg.m_DeviceList.HasUnsavedChanges()) << "primary address";
    ASSERT_TRUE(saved());
    dlg.UpdateSecondaryAddress("12345679");
    EXPECT_TRUE(dlg.m_DeviceList.HasUnsavedChanges()) << "secondary address";
    fs::remove(path);
}

TEST_F(UnsavedListWindowTest, LadenWhilePollingStopsPollingAndClosesTheDeviceTabs) {
    const fs::path path = fs::temp_directory_path() / "qexconf_unsaved_polling.csv";
    Activate(PulseCounterFrame({.address = 10, .version = 120}, 10, 900));
    // The saved list lets Laden go on without the question about unsaved meters, and the same file
    // is the one loaded below.
    ASSERT_EQ(dlg.m_DeviceList.SaveToFile(path.string()), ListFileOutcome::Done);
    dlg.StartPolling(5);
    ASSERT_TRUE(dlg.Engine().IsPolling());

    // The file name has to be queued before the click, since the dialog is answered while the
    // click is being handled.
    prompts.openFileAnswers.push_back(path.string());
    dlg.m_pPageDevice->Button(CDialogDevice::kLoad)->click();
    EXPECT_FALSE(dlg.Engine().IsPolling());
    // Only the two fixed tabs may remain; the pulse counter's page belonged to a list that has
    // been replaced.
    EXPECT_EQ(TabCaptions(), (QStringList{"Info", "M-Bus-Netzwerk"}));
    EXPECT_TRUE(dlg.m_pPageData->Button(CDialogData::kPoll)->isEnabled());
    EXPECT_EQ(dlg.m_DeviceList.Count(), 1);
    fs::remove(path);
}

}  // namespace
}  // namespace qexconf::app_testing
