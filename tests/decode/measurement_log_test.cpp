/*
 * Runs the measurement log against real files in a temporary directory and compares the bytes on
 * disk. A log is on while it has a file name: Start sets it after writing the header, the append
 * calls add lines, and Stop or a failed append ends it. Later appends then return NotSet and leave
 * the file alone. Failures to append reach the caller twice, as a result code and through the
 * callback, which the fixture counts.
 */
#include "decode/measurement_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

#include "frame_builder.h"

namespace qexconf {
namespace {

using testing::MarchFifth2020;

namespace fs = std::filesystem;

// A PX-7T answer as the decoder gives it: three counters and the storage interval.
DecodedResponse Px7tAnswer() {
    DecodedResponse response;
    response.identification.primaryAddress = 3;
    response.identification.secondaryAddress = "12345678";
    response.identification.manufacturer = "QEX";
    PulseCounterData data;
    // Readings are "0", "10" and "20", so the three counters can be told apart in the expected
    // line.
    for (int k = 0; k < 3; ++k) {
        data.counters.push_back({std::to_string(k * 10), "0", "1.000"});
    }
    data.storageInterval = 3600;
    response.pulseCounter = data;
    return response;
}

class MeasurementLogFileTest : public ::testing::Test {
protected:
    // Test name and process id together form the directory name, so tests running in parallel do
    // not touch each other's files.
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_Dir = fs::temp_directory_path() / (std::string("qexconf_log_file_") + info->name() + "_" +
                                             std::to_string(static_cast<long>(::getpid())));
        fs::create_directories(m_Dir);
    }
    void TearDown() override { fs::remove_all(m_Dir); }

    std::string PathOf(const char* name) const { return (m_Dir / name).string(); }

    static void WriteFile(const std::string& path, const std::string& bytes) {
        // The temporary stream is closed at the end of this statement, so the bytes are in the
        // file before the log opens it. Binary mode keeps CR LF as given.
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path m_Dir;
    int m_nWriteErrors = 0;
    // The callback reaches the counter through this. GoogleTest builds a new fixture for each
    // test, so the count starts at 0 every time.
    MeasurementLogFile m_Log{[this] { ++m_nWriteErrors; }};
};

TEST_F(MeasurementLogFileTest, StartEmptiesTheFileAndWritesTheHeaderInLatin1WithCrLf) {
    const std::string path = PathOf("zlog.csv");
    WriteFile(path, "old lines\r\n");
    EXPECT_EQ(m_Log.Start(path), LogFileResult::Written);
    EXPECT_TRUE(m_Log.IsOn());
    const std::string bytes = ReadFile(path);
    EXPECT_EQ(bytes.rfind("Datum,Zeit,Prim\xE4r,Sekund\xE4r,Hersteller,Z\xE4hlerstand1,", 0), 0u);
    EXPECT_TRUE(bytes.ends_with(",Impulskonstante10,Speicherintervall\r\n"));
    EXPECT_EQ(bytes.find("old"), std::string::npos);
}

TEST_F(MeasurementLogFileTest, AnswersAndMissingAnswersAreAppendedUntilStop) {
    const std::string path = PathOf("zlog.csv");
    ASSERT_EQ(m_Log.Start(path), LogFileResult::Written);
    // The length of the header is kept so that the later comparison covers only what was appended
    // after it.
    const std::size_t header = ReadFile(path).size();

    EXPECT_EQ(m_Log.AppendAnswer(Px7tAnswer(), MarchFifth2020()), LogFileResult::Written);
    // NotSet has two causes here: this answer has no maker block to log while the log stays on, as
    // the next append shows; after Stop the log itself is off.
    EXPECT_EQ(m_Log.AppendAnswer(DecodedResponse{}, MarchFifth2020()), LogFileResult::NotSet)
        << "a generic meter adds no line";
    EXPECT_EQ(m_Log.AppendMissingAnswer(MarchFifth2020()), LogFileResult::Written);
    m_Log.Stop();
    EXPECT_EQ(m_Log.AppendAnswer(Px7tAnswer(), MarchFifth2020()), LogFileResult::NotSet);
    EXPECT_EQ(m_Log.AppendMissingAnswer(MarchFifth2020()), LogFileResult::NotSet);

    EXPECT_EQ(ReadFile(path).substr(header),
              "05.03.20,14:07:09,3,12345678,QEX,0,0,1.000,10,0,1.000,20,0,1.000,3600\r\n"
              "05.03.20,14:07:09\r\n");
}

TEST_F(MeasurementLogFileTest, LineIsAppendedInLatin1AndACrLfAlreadyThereStaysOne) {
    const std::string path = PathOf("zlog.csv");
    WriteFile(path, "Datum,Zeit\r\n");
    // Setting the name directly turns the log on without Start, which would empty the file and
    // write its own header.
    m_Log.m_strLogFile = path;
    EXPECT_EQ(m_Log.AppendLine("Zählerstand,5\n"), LogFileResult::Written);
    // Only a bare LF gains a CR: the first line end is already CR LF and stays as it is, the
    // second becomes CR LF.
    EXPECT_EQ(m_Log.AppendLine("a\r\nb\n"), LogFileResult::Written);
    EXPECT_EQ(ReadFile(path), "Datum,Zeit\r\nZ\xE4hlerstand,5\r\na\r\nb\r\n");
    EXPECT_EQ(m_nWriteErrors, 0);
}

TEST_F(MeasurementLogFileTest, FileThatCannotBeCreatedLeavesTheLogAsItWasWithoutAReport) {
    const std::string earlier = PathOf("zlog.csv");
    ASSERT_EQ(m_Log.Start(earlier), LogFileResult::Written);
    // The folder does not exist, so opening fails. The earlier log stays on, and the caller learns
    // of it from the result alone, not from the callback.
    EXPECT_EQ(m_Log.Start(PathOf("no/such/folder.csv")), LogFileResult::NotOpened);
    EXPECT_EQ(m_Log.m_strLogFile, earlier);
    EXPECT_EQ(m_nWriteErrors, 0);
}

TEST_F(MeasurementLogFileTest, MissingFileIsNotCreatedAgainAndEndsTheLogWithOneReport) {
    // Two names that cannot be opened for appending: a file that does not exist and a directory.
    // The counter is reset for each, as both share one fixture.
    for (const std::string& path : {PathOf("gone.csv"), m_Dir.string()}) {
        SCOPED_TRACE(path);
        m_nWriteErrors = 0;
        m_Log.m_strLogFile = path;
        EXPECT_EQ(m_Log.AppendLine("x\n"), LogFileResult::NotOpened);
        EXPECT_EQ(m_Log.AppendLine("y\n"), LogFileResult::NotSet) << "the log has ended";
        EXPECT_FALSE(m_Log.IsOn());
        EXPECT_EQ(m_nWriteErrors, 1);
    }
    EXPECT_FALSE(fs::exists(PathOf("gone.csv")));
}

TEST_F(MeasurementLogFileTest, WriteErrorIsReportedOnceAndEndsTheLog) {
    if (!fs::exists("/dev/full")) {
        GTEST_SKIP() << "no device that fails every write";
    }
    EXPECT_EQ(m_Log.Start("/dev/full"), LogFileResult::WriteError);
    EXPECT_FALSE(m_Log.IsOn()) << "a header that was not written starts no log";
    m_Log.m_strLogFile = "/dev/full";
    EXPECT_EQ(m_Log.AppendLine("x\n"), LogFileResult::WriteError);
    EXPECT_EQ(m_Log.AppendMissingAnswer(MarchFifth2020()), LogFileResult::NotSet);
    // One report comes from Start and one from AppendLine. The missing answer adds none, because
    // the failed line had already ended the log.
    EXPECT_EQ(m_nWriteErrors, 2);
}

}  // namespace
}  // namespace qexconf
