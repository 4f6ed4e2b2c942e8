/*
 * Checks appending lines to a log file and the conversion between UTF-8 and Latin-1 that it relies
 * on. The file tests work on real files in a directory made for each test, compare the raw bytes,
 * and look at the result AppendLogFile gives when it cannot open or write. The Latin1 tests call
 * the converters directly with valid, foreign and broken sequences.
 */
#include "link/log_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "link/latin1.h"

namespace qexconf {
namespace {

namespace fs = std::filesystem;

class LogFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Test name and process id keep tests that run at the same time out of each other's files.
        m_Dir = fs::temp_directory_path() / (std::string("qexconf_log_file_") + info->name() + "_" +
                                             std::to_string(static_cast<long>(::getpid())));
        fs::create_directories(m_Dir);
    }
    void TearDown() override { fs::remove_all(m_Dir); }

    std::string PathOf(const char* name) const { return (m_Dir / name).string(); }

    static void WriteFile(const std::string& path, const std::string& bytes) {
        // The temporary stream is closed at the end of the statement, so the bytes are in the file
        // before the code under test opens it.
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // A missing file reads as an empty string as well, so whether a file exists has to be asked
    // separately.
    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path m_Dir;
};

TEST_F(LogFileTest, LineIsAppendedInLatin1WithCrLf) {
    const std::string path = PathOf("zlog.csv");
    WriteFile(path, "Datum,Zeit\r\n");
    EXPECT_EQ(AppendLogFile(path, "15.12.26,10:00:00\n"), LogFileResult::Written);
    EXPECT_EQ(AppendLogFile(path, "Zählerstand,5\n"), LogFileResult::Written);
    EXPECT_EQ(ReadFile(path), "Datum,Zeit\r\n15.12.26,10:00:00\r\nZ\xE4hlerstand,5\r\n");
}

TEST_F(LogFileTest, LineWithCrLfAlreadyGetsNoSecondCr) {
    const std::string path = PathOf("zlog.csv");
    // The file has to exist first, because AppendLogFile does not create it.
    WriteFile(path, "");
    AppendLogFile(path, "a\r\nb\n");
    EXPECT_EQ(ReadFile(path), "a\r\nb\r\n");
}

TEST_F(LogFileTest, MissingFileIsNotCreatedAndNothingIsShown) {
    const std::string path = PathOf("gone.csv");
    EXPECT_EQ(AppendLogFile(path, "x\n"), LogFileResult::NotOpened);
    EXPECT_FALSE(fs::exists(path));
    // A directory exists but cannot be opened for writing, which gives the same result as a
    // missing file.
    EXPECT_EQ(AppendLogFile(m_Dir.string(), "x\n"), LogFileResult::NotOpened);
}

TEST_F(LogFileTest, EmptyPathWritesNothing) {
    EXPECT_EQ(AppendLogFile("", "x\n"), LogFileResult::NotSet);
}

TEST_F(LogFileTest, WriteErrorIsReportedForEveryLine) {
    if (!fs::exists("/dev/full")) {
        GTEST_SKIP() << "no device that fails every write";
    }
    // /dev/full opens normally and fails on writing. The second call shows that an earlier error
    // does not silence the next.
    EXPECT_EQ(AppendLogFile("/dev/full", "x\n"), LogFileResult::WriteError);
    EXPECT_EQ(AppendLogFile("/dev/full", "y\n"), LogFileResult::WriteError);
}

TEST(Latin1, CharactersOutsideLatin1AndBrokenSequencesBecomeQuestionMarks) {
    struct Case {
        std::string utf8;
        std::string latin1;
    };
    // A valid character outside Latin-1 gives one question mark however many bytes it has; a
    // broken sequence gives one for each bad byte. Some literals are split because a hex escape
    // would swallow a following "e" or "b" as a further digit.
    const Case cases[] = {
        {"Zähler Größe",
         "Z\xE4hler Gr\xF6\xDF"
         "e"},
        {"\xC3\xBF", "\xFF"},
        {"1 €", "1 ?"},
        {"\xF0\x9F\x98\x80", "?"},
        {"a\x80"
         "b",
         "a?b"},
        {"\xC0\xAF", "??"},       // overlong "/"
        {"\xED\xA0\x80", "???"},  // surrogate
        {"x\xC3", "x?"},          // cut off at the end
        {"x\xE2\x82", "x??"},     // cut off at the end
        {"\xC3(", "?("},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utf8ToLatin1(c.utf8), c.latin1) << c.utf8;
    }
}

TEST(Latin1, EveryLatin1ByteSurvivesTheRoundTrip) {
    std::string all;
    for (int i = 1; i < 256; ++i) {
        all.push_back(static_cast<char>(i));
    }
    EXPECT_EQ(Utf8ToLatin1(Latin1ToUtf8(all)), all);
    // A round trip alone would also succeed if both conversions did nothing, so one character is
    // tied to its UTF-8 form.
    EXPECT_EQ(Latin1ToUtf8("\xE4"), "ä");
}

}  // namespace
}  // namespace qexconf
