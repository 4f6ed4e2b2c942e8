/*
 * Drives CDeviceList, the list of found and hand-entered meters, with a plain grid, scripted
 * prompts and a host that counts calls. Tests feed it frames built by ReceivedFrame and then check
 * the views that have to agree: grid texts and colours, the stored entry of a meter, and the
 * active row. Grid row 0 is the header, so the meter in row n is Entry(n - 1). Answers to
 * questions and file dialogs are set in the prompts before the call that asks. File tests compare
 * raw bytes, because encoding and line ends belong to the format.
 */
#include "network/meter_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "link/frame.h"

namespace qexconf {
namespace {

namespace fs = std::filesystem;

// Counts the list's calls, so a test can tell a single closing from a repeated one. An empty shown
// means that the generic page shows no meter.
class RecordingListHost : public IDeviceListHost {
public:
    void CloseDeviceTabs() override { ++tabCloses; }
    void StopPolling() override { ++pollingStops; }
    std::optional<ShownMeter> MeterOnGenericPage() override { return shown; }

    int tabCloses = 0;
    int pollingStops = 0;
    std::optional<ShownMeter> shown;
};

// The receive buffer after a meter's RSP_UD: the frame, then the fill bytes.
RxBuffer ReceivedFrame(std::uint8_t address, std::uint32_t identification,
                       std::size_t recordBytes = 2) {
    // The two length bytes stay 0 until the size is known. The address lands at index 5 and the
    // number at 7 to 10, the positions the tests read back from stored entries.
    std::vector<std::uint8_t> frame = {0x68, 0, 0, 0x68, 0x08, address, 0x72};
    for (int i = 0; i < 4; ++i) {
        // Lowest byte first: 0x12345678 is sent as 78 56 34 12, and the grid shows it as
        // "12345678" again.
        frame.push_back(static_cast<std::uint8_t>(identification >> (8 * i)));
    }
    // Manufacturer 0x4024 ("PAD"), version 1, medium 7, access number, status, signature.
    frame.insert(frame.end(), {0x24, 0x40, 0x01, 0x07, 0x01, 0x00, 0x00, 0x00});
    frame.insert(frame.end(), recordBytes, 0x00);
    // The length runs from the C field to the last record byte. It is therefore taken before the
    // checksum and stop byte are added, less the four start bytes: with 2 record bytes the frame
    // holds 21 bytes here and the length is 17.
    const auto l = static_cast<std::uint8_t>(frame.size() - 4);
    frame[1] = l;
    frame[2] = l;
    frame.insert(frame.end(), {0x00, 0x16});
    // Has to come after the length, address and data are in place, since the checksum depends on
    // them. The 0x00 before the 0x16 only reserves its position.
    FillChecksum(frame);
    RxBuffer rx;
    rx.fill(kRxFill);
    // The smaller of both sizes keeps an oversized test frame from running past the buffer; a
    // short one leaves the fill bytes behind it.
    std::copy_n(frame.begin(), std::min(frame.size(), rx.size()), rx.begin());
    return rx;
}

class MeterListTest : public ::testing::Test {
protected:
    MeterListTest() : list(grid, prompts, host) {
        // The test name in the folder name keeps tests that run at the same time out of each
        // other's files.
        folder = fs::temp_directory_path() /
                 ("qexconf_network_" +
                  std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Leftovers of an aborted run would otherwise make the checks for absent files fail.
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    ~MeterListTest() override { fs::remove_all(folder); }

    std::string Path(const std::string& name) const { return (folder / name).string(); }
    static std::string ReadBytes(const std::string& path) {
        // Binary mode keeps CR LF as two bytes on every platform, so the line ends can be
        // compared.
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static void WriteBytes(const std::string& path, const std::string& bytes) {
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the test loads it.
        std::ofstream(path, std::ios::binary) << bytes;
    }
    std::vector<std::string> Row(int row) const {
        std::vector<std::string> cells;
        for (int col = 0; col < kMeterGridColumns; ++col) {
            cells.push_back(grid.TextMatrix(row, col));
        }
        return cells;
    }
    // The meter in row n gets address n and number 0x10000000 + n - 1, so after a delete its
    // address tells which meter moved where. The eleventh number ends in the hex digit A. Each
    // call starts again at address 1.
    void AddMeters(int count) {
        for (int i = 0; i < count; ++i) {
            list.AddFoundDevice(ReceivedFrame(static_cast<std::uint8_t>(i + 1),
                                              0x10000000u + static_cast<std::uint32_t>(i)));
        }
    }

    // The list is built from the three objects above it, so they have to be declared first; they
    // are also destroyed after it.
    CPlainMeterGrid grid;
    CScriptedPrompts prompts;
    RecordingListHost host;
    CDeviceList list;
    fs::path folder;
};

TEST_F(MeterListTest, FoundDeviceFillsItsRowFromTheFrameAndKeepsTheFirst255Bytes) {
    // 300 record bytes make a frame of 321 bytes, more than an entry can hold.
    const RxBuffer rx = ReceivedFrame(5, 0x12345678, 300);
    list.AddFoundDevice(rx);

    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(Row(1), (std::vector<std::string>{"1", "5", "12345678", "PAD", "1", "7", ""}));
    EXPECT_TRUE(std::equal(list.Entry(0)->begin(), list.Entry(0)->end(), rx.begin()))
        << "a frame longer than an entry is stored cut to 255 bytes";
    EXPECT_EQ(list.Entry(1), nullptr);
    EXPECT_EQ(list.Entry(-1), nullptr);
    EXPECT_EQ(grid.CellForeColor(1, kMeterColPrimary), kCellColorDefault);
}

TEST_F(MeterListTest, GridGrowsBeyondTenMetersAndClearingBringsItBackToElevenEmptyRows) {
    AddMeters(12);
    // Twelve meters and the header row.
    EXPECT_EQ(grid.Rows(), 13);
    EXPECT_EQ(grid.TextMatrix(12, kMeterColNumber), "12");
    // Set by hand so that the check below shows clearing resets it, rather than finding it still
    // 0.
    list.m_nActiveRow = 4;

    list.ClearDeviceList();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(grid.Rows(), kMeterGridMinRows);
    EXPECT_EQ(list.m_nActiveRow, 0);
    for (int row = 1; row < grid.Rows(); ++row) {
        EXPECT_EQ(Row(row), std::vector<std::string>(kMeterGridColumns)) << row;
    }
    EXPECT_EQ(grid.TextMatrix(0, kMeterColPrimary), "Primär") << "the header stays";
}

TEST_F(MeterListTest, HandAddedRowIsRedWithZeroAddressAndZeroNumberAndAnEmptyEntry) {
    list.AddRow();
    EXPECT_EQ(Row(1), (std::vector<std::string>{"1", "0", "00000000", "", "", "", ""}));
    // Red marks values that no meter has confirmed; a row filled from a received frame has the
    // default colour.
    EXPECT_EQ(grid.CellForeColor(1, kMeterColPrimary), kCellColorRed);
    EXPECT_EQ(grid.CellForeColor(1, kMeterColSecondary), kCellColorRed);
    EXPECT_EQ(*list.Entry(0), DeviceEntry{});
}

TEST_F(MeterListTest, DeleteMovesRowsUpAndShrinksTheGridOnlyAboveTenEntries) {
    struct Case {
        int entries;
        int rowsAfter;
    };
    // The grid keeps at least 11 rows. Deleting from 10 entries leaves it at 11, from 11 entries
    // it goes from 12 rows to 11, and from 12 entries from 13 to 12.
    for (const Case c : {Case{3, 11}, Case{10, 11}, Case{11, 11}, Case{12, 12}}) {
        list.ClearDeviceList();
        AddMeters(c.entries);
        // Colour and Info text are set on row 3 alone, to show that a delete moves both along with
        // the row and not just the values that came from the frame.
        grid.SetCellForeColor(3, kMeterColInfo, kCellColorRed);
        grid.SetTextMatrix(3, kMeterColInfo, "Keller");
        prompts.yesNoAnswers = {true};

        EXPECT_EQ(list.DeleteRow(2), DeleteOutcome::Deleted);
        EXPECT_EQ(list.Count(), c.entries - 1);
        EXPECT_EQ(grid.Rows(), c.rowsAfter) << c.entries << " entries before";
        EXPECT_EQ(grid.TextMatrix(2, kMeterColPrimary), "3") << "row 3 moved up";
        EXPECT_EQ(grid.TextMatrix(2, kMeterColInfo), "Keller");
        EXPECT_EQ(grid.CellForeColor(2, kMeterColInfo), kCellColorRed);
        EXPECT_EQ(grid.TextMatrix(2, kMeterColNumber), "2") << "row numbers above stay";
        // The last used row loses its number, as the count fell by one. With 11 or 12 entries that
        // row is gone from the grid, and reading it is expected to give an empty text.
        EXPECT_EQ(grid.TextMatrix(c.entries, kMeterColNumber), "");
        EXPECT_EQ(grid.TextMatrix(c.entries, kMeterColPrimary), "");
        // Index 5 is the address byte: the stored frames have to move up together with the rows,
        // or later lookups would hit the wrong meter.
        EXPECT_EQ((*list.Entry(1))[5], 3);
    }
    EXPECT_EQ(prompts.questions.front().text, "Achtung! Sind Sie sicher?");
    EXPECT_EQ(host.tabCloses, 0) << "no meter was shown on the generic page";
}

TEST_F(MeterListTest, DeleteDoesNothingWithoutAValidRowOrWhenTheOperatorSaysNo) {
    AddMeters(2);
    // Row 0 is the header and row 3 lies below the two meters. Both are turned down before the
    // operator is asked.
    EXPECT_EQ(list.DeleteRow(0), DeleteOutcome::NoRow);
    EXPECT_EQ(list.DeleteRow(3), DeleteOutcome::NoRow);
    EXPECT_TRUE(prompts.questions.empty());
    prompts.yesNoAnswers = {false};
    EXPECT_EQ(list.DeleteRow(1), DeleteOutcome::Declined);
    EXPECT_EQ(list.Count(), 2);
}

TEST_F(MeterListTest, DeletingTheMeterOfTheGenericPageStopsPollingAndClosesTheDeviceTabs) {
    AddMeters(3);
    // This is the second meter. Deleting row 1 removes the first and moves the second into row 1,
    // so the same call then hits it: the match goes by the meter's address and number, not by a
    // fixed row.
    host.shown = ShownMeter{2, "10000001"};
    prompts.yesNoAnswers = {true, true};
    list.DeleteRow(1);
    EXPECT_EQ(host.tabCloses, 0);
    list.DeleteRow(1);
    EXPECT_EQ(host.tabCloses, 1);
    EXPECT_EQ(host.pollingStops, 1);
}

TEST_F(MeterListTest, ActiveRowFollowsItsMeterThroughDeletesAndIsClearedWhenItGoes) {
    AddMeters(5);
    list.m_nActiveRow = 4;
    prompts.yesNoAnswers = {true, true, true};

    list.DeleteRow(5);
    EXPECT_EQ(list.m_nActiveRow, 4) << "a row below does not move it";
    list.DeleteRow(1);
    EXPECT_EQ(list.m_nActiveRow, 3) << "a row above moves it up";
    // Meter 4 is still the active one, now in row 3.
    EXPECT_EQ(grid.TextMatrix(list.m_nActiveRow, kMeterColPrimary), "4");
    list.DeleteRow(3);
    EXPECT_EQ(list.m_nActiveRow, 0) << "its own row is gone";
    // Without an active row there is nothing to write to, which the call reports as false.
    EXPECT_FALSE(list.SetActivePrimaryAddress(9));
}

TEST_F(MeterListTest, SavedFileHasTheHeaderQuotedTextsLatin1AndCrLf) {
    AddMeters(1);
    list.AddRow();
    // Texts in memory are UTF-8 while the file is Latin-1, so each umlaut shrinks to one byte. The
    // row number is not written, and quotes inside a text are written as they are, not doubled.
    grid.SetTextMatrix(2, kMeterColSecondary, "87654321");
    grid.SetTextMatrix(2, kMeterColInfo, "Zähler \"Süd\", Keller");
    const std::string path = Path("liste.csv");

    ASSERT_EQ(list.SaveToFile(path), ListFileOutcome::Done);
    // The last literal is split after \xFC because a hex escape takes in every hex digit that
    // follows, and the d would become part of it.
    EXPECT_EQ(ReadBytes(path),
              "Prim\xE4r,Sekund\xE4r,Hersteller,Version,Medium,Info\r\n"
              "1,\"10000000\",\"PAD\",1,7,\"\"\r\n"
              "0,\"87654321\",\"\",,,\"Z\xE4hler \"S\xFC"
              "d\", Keller\"\r\n");
    EXPECT_FALSE(fs::exists(path + ".tmp~"));
}

TEST_F(MeterListTest, SavingAnEmptyListWritesOnlyTheHeader) {
    const std::string path = Path("leer.csv");
    ASSERT_EQ(list.SaveToFile(path), ListFileOutcome::Done);
    EXPECT_EQ(ReadBytes(path), "Prim\xE4r,Sekund\xE4r,Hersteller,Version,Medium,Info\r\n");
}

TEST_F(MeterListTest, RoundTripGivesTheSameTextsInRedWithEmptyEntries) {
    AddMeters(2);
    grid.SetTextMatrix(1, kMeterColInfo, "Heizung Ost");
    const std::string path = Path("runde.csv");
    ASSERT_EQ(list.SaveToFile(path), ListFileOutcome::Done);
    const auto row1 = Row(1);
    const auto row2 = Row(2);
    // Would point at a different meter after the load if it were kept.
    list.m_nActiveRow = 2;

    ASSERT_EQ(list.LoadFromFile(path), ListFileOutcome::Done);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(Row(1), row1);
    EXPECT_EQ(Row(2), row2) << "an empty Info cell comes back empty";
    for (int col = 1; col < kMeterGridColumns; ++col) {
        EXPECT_EQ(grid.CellForeColor(2, col), kCellColorRed) << col;
    }
    // The file holds only the grid texts, so the bytes of the received frames cannot come back.
    EXPECT_EQ(*list.Entry(0), DeviceEntry{});
    EXPECT_EQ(list.m_nActiveRow, 0) << "the loaded rows are other meters";
    EXPECT_EQ(host.tabCloses, 1);
}

TEST_F(MeterListTest, LoadSplitsAtEveryCommaStripsOuterQuotesAndToleratesShortAndLongLines) {
    const std::string path = Path("handarbeit.csv");
    // The first line is skipped whatever it says. In the third meter line the comma inside the
    // quotes still splits, which gives "Zähler" and " Ost" and moves the 4 into the Medium column.
    // Fields seven and eight of the second are dropped, and a bare LF ends a line as well as CR
    // LF.
    WriteBytes(path,
               "irgendein Kopf\r\n"
               "7,\"00001234\"\r\n"
               "1,\"12345678\",\"ABC\",2,7,\"Info\",sieben,acht\r\n"
               "3,\"\"\"x\"\"\",\"Z\xE4hler, Ost\",4\n"
               "\r\n");
    ASSERT_EQ(list.LoadFromFile(path), ListFileOutcome::Done);
    // The empty last line counts as a meter, but the end of the file after its CR LF adds no fifth
    // one.
    ASSERT_EQ(list.Count(), 4);
    EXPECT_EQ(Row(1), (std::vector<std::string>{"1", "7", "00001234", "", "", "", ""}));
    EXPECT_EQ(Row(2), (std::vector<std::string>{"2", "1", "12345678", "ABC", "2", "7", "Info"}));
    EXPECT_EQ(Row(3), (std::vector<std::string>{"3", "3", "x", "Zähler", " Ost", "4", ""}));
    EXPECT_EQ(Row(4), (std::vector<std::string>{"4", "", "", "", "", "", ""}))
        << "an empty line is a row without texts";
    EXPECT_EQ(grid.CellForeColor(1, kMeterColInfo), kCellColorRed);
}

TEST_F(MeterListTest, LoadingAHeaderOnlyFileEmptiesTheListAndAMissingFileChangesNothing) {
    AddMeters(3);
    EXPECT_EQ(list.LoadFromFile(Path("fehlt.csv")), ListFileOutcome::NotOpened);
    EXPECT_EQ(list.Count(), 3);
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_EQ(host.tabCloses, 1) << "the device tabs close before the file is opened";
    // Some systems let a folder be opened for reading and fail only at the first read, so a folder
    // is checked apart from the missing file.
    EXPECT_EQ(list.LoadFromFile(folder.string()), ListFileOutcome::NotOpened);
    EXPECT_EQ(list.Count(), 3);

    const std::string path = Path("kopf.csv");
    WriteBytes(path, "Primär,Sekundär\r\n");
    EXPECT_EQ(list.LoadFromFile(path), ListFileOutcome::Done);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(Row(1), std::vector<std::string>(kMeterGridColumns));
}

TEST_F(MeterListTest, SaveThatCannotCompleteLeavesTheEarlierListOnDisk) {
    const std::string path = Path("alt.csv");
    WriteBytes(path, "alte Liste\r\n");
    AddMeters(1);

    // A folder with the temporary name blocks the first stage of saving, so the target is not
    // touched.
    fs::create_directory(path + ".tmp~");  // the new list cannot be written beside it
    EXPECT_EQ(list.SaveToFile(path), ListFileOutcome::NotOpened);
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_EQ(ReadBytes(path), "alte Liste\r\n");
    fs::remove(path + ".tmp~");

    const std::string folderTarget = Path("ordner.csv");
    fs::create_directory(folderTarget);  // written, but cannot take the place of a folder
    // Here the second stage fails: the temporary file is written but cannot replace the target.
    // This case shows a message, unlike a file that cannot be opened, and the temporary file is
    // removed.
    EXPECT_EQ(list.SaveToFile(folderTarget), ListFileOutcome::FileError);
    EXPECT_EQ(prompts.messages.back().text, "CFileException");
    EXPECT_TRUE(fs::is_directory(folderTarget));
    EXPECT_FALSE(fs::exists(folderTarget + ".tmp~"));
}

TEST_F(MeterListTest, SaveThroughALinkWritesTheFileItPointsToAndKeepsTheLink) {
    const std::string real = Path("keller.csv");
    WriteBytes(real, "alte Liste\r\n");
    const std::string link = Path("zliste.csv");
    // The target has to be resolved from the link's own folder, not from the working directory.
    // Replacing the path itself would turn the link into a plain file and leave the real list old.
    fs::create_symlink("keller.csv", link);  // relative, as users make them
    AddMeters(1);

    ASSERT_EQ(list.SaveToFile(link), ListFileOutcome::Done);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadBytes(real).substr(0, 7), "Prim\xE4r,");
    EXPECT_NE(ReadBytes(real).find("\"10000000\""), std::string::npos);
    EXPECT_FALSE(fs::exists(real + ".tmp~"));
    EXPECT_FALSE(fs::exists(link + ".tmp~"));
}

TEST_F(MeterListTest, SaveDialogProposesTheHomeListAndAddsTheExtension) {
    AddMeters(1);
    // The first answer has no extension; the empty second one is a cancelled dialog.
    prompts.saveFileAnswers = {Path("ohne"), std::nullopt};
    EXPECT_EQ(list.Save(), ListFileOutcome::Done);
    EXPECT_TRUE(fs::exists(Path("ohne.csv")));
    EXPECT_EQ(list.Save(), ListFileOutcome::Cancelled);
    ASSERT_EQ(prompts.fileRequests.size(), 2u);
    // Only the file name is compared, as the folder depends on the machine.
    EXPECT_EQ(fs::path(prompts.fileRequests[0].proposed).filename(), "zliste.csv");
    EXPECT_EQ(prompts.fileRequests[0].filter, "CSV-Dateien (*.csv)|*.csv||");
}

TEST_F(MeterListTest, AnswerOfTheActiveMeterRewritesItsRowInTheDefaultColourAndItsEntry) {
    // Starts from a red row with an all-zero entry, so that colour, texts and bytes all have to
    // change.
    list.AddRow();
    list.m_nActiveRow = 1;
    const RxBuffer rx = ReceivedFrame(9, 0x00001234);
    ASSERT_TRUE(list.RefreshActiveRow(rx));
    EXPECT_EQ(Row(1), (std::vector<std::string>{"1", "9", "00001234", "PAD", "1", "7", ""}));
    EXPECT_EQ(grid.CellForeColor(1, kMeterColSecondary), kCellColorDefault);
    EXPECT_EQ((*list.Entry(0))[5], 9);

    ASSERT_TRUE(list.SetActiveSecondaryAddress("87654321"));
    // The number is stored lowest byte first, two digits to a byte: "87654321" gives 21 43 65 87
    // at index 7 to 10.
    EXPECT_EQ((*list.Entry(0))[7], 0x21);
    EXPECT_EQ((*list.Entry(0))[10], 0x87);
    EXPECT_EQ(grid.TextMatrix(1, kMeterColSecondary), "87654321");
}

TEST_F(MeterListTest, ListChangesAreUnsavedUntilSavedLoadedOrEmptied) {
    struct Step {
        const char* what;
        // A failed ASSERT inside a step leaves only that step; the loop goes on with the next.
        std::function<void()> act;
        bool unsavedAfter;
    };
    const std::string path = Path("zliste.csv");
    // The steps run in order on one list and build on each other, so moving one changes what the
    // later ones start from.
    const Step steps[] = {
        {"start", [] {}, false},
        {"found meter", [&] { AddMeters(1); }, true},
        {"saved", [&] { ASSERT_EQ(list.SaveToFile(path), ListFileOutcome::Done); }, false},
        {"answer of the active meter",
         [&] {
             list.m_nActiveRow = 1;
             // The answer carries the address and number the row already has.
             list.RefreshActiveRow(ReceivedFrame(1, 0x10000000));
         },
         false},
        {"typing below the list", [&] { list.CellEdited(2); }, false},
        {"edited cell", [&] { list.CellEdited(1); }, true},
        {"loaded", [&] { ASSERT_EQ(list.LoadFromFile(path), ListFileOutcome::Done); }, false},
        {"Hinzufuegen", [&] { list.AddRow(); }, true},
        {"emptied", [&] { list.ClearDeviceList(); }, false},
        {"address without an active row", [&] { list.SetActivePrimaryAddress(7); }, false},
        {"primary address",
         [&] {
             AddMeters(1);
             ASSERT_EQ(list.SaveToFile(path), ListFileOutcome::Done);
             list.m_nActiveRow = 1;
             list.SetActivePrimaryAddress(7);
         },
         true},
        {"secondary address",
         [&] {
             ASSERT_EQ(list.SaveToFile(path), ListFileOutcome::Done);
             list.SetActiveSecondaryAddress("12345678");
         },
         true},
        {"save that fails",
         [&] { ASSERT_EQ(list.SaveToFile(folder.string()), ListFileOutcome::FileError); }, true},
        {"Loeschen declined",
         [&] {
             ASSERT_EQ(list.SaveToFile(path), ListFileOutcome::Done);
             prompts.yesNoAnswers = {false};
             ASSERT_EQ(list.DeleteRow(1), DeleteOutcome::Declined);
         },
         false},
        {"Loeschen",
         [&] {
             prompts.yesNoAnswers = {true};
             // This removes the last meter, yet the list counts as changed, unlike after
             // ClearDeviceList.
             ASSERT_EQ(list.DeleteRow(1), DeleteOutcome::Deleted);
         },
         true},
    };
    for (const Step& step : steps) {
        step.act();
        EXPECT_EQ(list.HasUnsavedChanges(), step.unsavedAfter) << step.what;
    }
}

TEST_F(MeterListTest, DiscardingAsksOnlyForUnsavedChangesAndNoKeepsTheList) {
    EXPECT_TRUE(list.MayDiscardChanges());
    EXPECT_TRUE(prompts.questions.empty());

    AddMeters(2);
    // The answers are used in order: the first question gets a no, the second a yes.
    prompts.yesNoAnswers = {false, true};
    EXPECT_FALSE(list.MayDiscardChanges());
    EXPECT_EQ(list.Count(), 2);
    EXPECT_TRUE(list.HasUnsavedChanges());
    EXPECT_TRUE(list.MayDiscardChanges());
    ASSERT_EQ(prompts.questions.size(), 2u);
    EXPECT_EQ(prompts.questions[0].text, "Achtung! Sind Sie sicher?");
    EXPECT_EQ(prompts.questions[0].icon, MessageIcon::Question);
}

TEST_F(MeterListTest, LoadingStopsPollingAsItClosesTheDeviceTabs) {
    EXPECT_EQ(list.LoadFromFile(Path("fehlt.csv")), ListFileOutcome::NotOpened);
    EXPECT_EQ(host.pollingStops, 1);
    EXPECT_EQ(host.tabCloses, 1);
    // An empty answer ends Load before it reaches the closing of the tabs.
    prompts.openFileAnswers = {std::nullopt};
    EXPECT_EQ(list.Load(), ListFileOutcome::Cancelled);
    EXPECT_EQ(host.pollingStops, 1) << "a cancelled file dialog changes nothing";
}

}  // namespace
}  // namespace qexconf
