// Bad list files and saves that cannot complete: each ends with a clear outcome, and the
// list on disk is never lost. How long the window takes for large files is measured by
// qexconf-bench-list, not here.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "network/meter_list.h"
#include "without_write_rights.h"

namespace qexconf {
namespace {

namespace fs = std::filesystem;

// Gives each test a meter list on a plain grid with recorded prompts, and an empty folder of its
// own under the temporary directory. The folder carries the test's name, so different tests do not
// share files, and what an aborted run left behind is removed first.
class ListFileFaultTest : public ::testing::Test {
protected:
    ListFileFaultTest() : list(grid, prompts, host) {
        folder = fs::temp_directory_path() /
                 ("qexconf_list_fault_" +
                  std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    ~ListFileFaultTest() override {
        std::error_code ignored;
        // The read-only folder has to be writable again before remove_all can delete the file in
        // it. In tests that make no such folder the call fails, and the error code takes that
        // failure without an exception.
        fs::permissions(folder / "nur_lesen", fs::perms::owner_all, ignored);
        fs::remove_all(folder);
    }

    std::string Path(const std::string& name) const { return (folder / name).string(); }
    static std::string ReadBytes(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static void WriteBytes(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // Row 0 of the grid holds the headings, so Count() after AddRow is also the index of the new
    // row.
    void AddMeter() {
        list.AddRow();
        grid.SetTextMatrix(list.Count(), kMeterColSecondary, "12345678");
    }

    CPlainMeterGrid grid;
    CScriptedPrompts prompts;
    IDeviceListHost host;
    // Built from grid, prompts and host, so it has to stay below them: members are constructed in
    // the order of their declaration.
    CDeviceList list;
    fs::path folder;
};

TEST_F(ListFileFaultTest, BinaryFileLoadsAsTextRowsAndSavesAgain) {
    std::string bytes;
    // 37 shares no factor with 256, so 512 steps produce each byte value exactly twice. That makes
    // two line feeds and three lines, and without the first line two rows; the lone CRs end no
    // row.
    for (int i = 0; i < 512; ++i) {
        bytes.push_back(static_cast<char>((i * 37) & 0xFF));  // NUL, CR, LF, quotes, commas
    }
    const std::string path = Path("binär.csv");
    WriteBytes(path, bytes);
    ASSERT_EQ(list.LoadFromFile(path), ListFileOutcome::Done);
    const auto lines = std::count(bytes.begin(), bytes.end(), '\n');
    EXPECT_EQ(list.Count(), lines) << "every line after the first is a row, the last unended";
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_EQ(list.SaveToFile(Path("wieder.csv")), ListFileOutcome::Done);
    EXPECT_EQ(list.LoadFromFile(Path("wieder.csv")), ListFileOutcome::Done);
}

TEST_F(ListFileFaultTest, HundredThousandLinesAndALineOfAMillionCharactersAreLoadedWhole) {
    std::string many = "Primär,Sekundär\r\n";
    for (int i = 1; i <= 100000; ++i) {
        many += std::to_string(i % 251) + ",\"" + std::to_string(10000000 + i) + "\",\"QEX\"\r\n";
    }
    WriteBytes(Path("viele.csv"), many);
    ASSERT_EQ(list.LoadFromFile(Path("viele.csv")), ListFileOutcome::Done);
    ASSERT_EQ(list.Count(), 100000);
    EXPECT_EQ(grid.Rows(), 100001);
    EXPECT_EQ(grid.TextMatrix(100000, kMeterColSecondary), "10100000");

    const std::string longText(1000000, 'x');
    WriteBytes(Path("lang.csv"), "Kopf\n1,\"" + longText + "\",ABC\n");
    ASSERT_EQ(list.LoadFromFile(Path("lang.csv")), ListFileOutcome::Done);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(grid.TextMatrix(1, kMeterColSecondary), longText);
    // The column after the long text shows that its closing quote was found and the rest of the
    // line was still read.
    EXPECT_EQ(grid.TextMatrix(1, kMeterColManufacturer), "ABC");
}

TEST_F(ListFileFaultTest, SavingToAFullDeviceShowsCFileExceptionAndLeavesTheDevice) {
    struct stat before {};
    // /dev/full refuses each write as a full disk would; a system without this device has nothing
    // to test here.
    if (::stat("/dev/full", &before) != 0 || !S_ISCHR(before.st_mode)) {
        GTEST_SKIP() << "no device that fails every write";
    }
    AddMeter();
    EXPECT_EQ(list.SaveToFile("/dev/full"), ListFileOutcome::FileError);
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0],
              (CScriptedPrompts::ShownMessage{"CFileException", MessageIcon::None}));
    // A save that wrote a new file and renamed it over the target would leave a regular file here,
    // hence the second look at the file type.
    struct stat after {};
    ASSERT_EQ(::stat("/dev/full", &after), 0);
    EXPECT_TRUE(S_ISCHR(after.st_mode)) << "a device is written to, never replaced";
    EXPECT_FALSE(fs::exists("/dev/full.tmp~"));
}

TEST_F(ListFileFaultTest, SavingIntoAReadOnlyFolderShowsCFileExceptionAndKeepsTheOldList) {
    const fs::path readOnly = folder / "nur_lesen";
    fs::create_directory(readOnly);
    const std::string path = (readOnly / "zliste.csv").string();
    WriteBytes(path, "alte Liste\r\n");
    // Comes after the old list is written, because from here on no file can be created in the
    // folder.
    fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec |
                                  fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    AddMeter();

    // Folder rights do not hold back a privileged user such as root, so the save has to run
    // without that privilege; the result comes back as a number.
    const int result = testing::RunWithoutWriteRights([&] {
        if (list.SaveToFile(path) != ListFileOutcome::FileError) {
            return 1;
        }
        const bool shown =
            prompts.messages.size() == 1 && prompts.messages[0].text == "CFileException";
        return shown ? 0 : 2;
    });
    EXPECT_EQ(result, 0) << "1: wrong outcome, 2: no single CFileException";
    EXPECT_EQ(ReadBytes(path), "alte Liste\r\n");
    // Only zliste.csv may be there; a temporary file left behind would make it two entries.
    EXPECT_EQ(std::distance(fs::directory_iterator(readOnly), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace qexconf
