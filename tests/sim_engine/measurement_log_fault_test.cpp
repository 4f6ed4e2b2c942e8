// The measurement-log file taken away while the pulse counter is polled: one message, the
// log ends, polling goes on.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "decode/decoder.h"
#include "decode/measurement_log.h"
#include "link/engine.h"
#include "sim/bus_file.h"
#include "without_write_rights.h"

namespace qexconf {
namespace {

namespace fs = std::filesystem;

constexpr std::uint8_t kPx40aAddress = 10;  // on the default bus
// Its answer takes 1.3 s at 2400 baud: every 2 s one request, one answer and one line.
constexpr int kPollIntervalS = 2;

// The window as far as the log goes: every decoded answer gives its line.
class LoggingHost : public IEngineHost {
public:
    void FrameReceived(std::span<const std::uint8_t> frame, bool) override {
        // Counted before the append, so an answer still counts once the log has ended; this is how
        // the deletion test sees that polling goes on.
        ++decoded;
        const DecodedResponse response = qexconf::DecodeResponse(RxBufferOf(frame));
        measurementLog.AppendAnswer(response, engine->Clock().LocalTime());
    }

    // Set in the fixture's constructor body, since the engine itself is built with this host; it
    // must be set before the clock runs, as each frame dereferences it.
    CEngine* engine = nullptr;
    int messages = 0;
    MeasurementLogFile measurementLog{[this] { ++messages; }};
    int decoded = 0;
};

class MeasurementLogFaultTest : public ::testing::Test {
protected:
    // Members are built in declaration order: clock, bus, log and host must stay declared ahead of
    // the engine that takes them.
    MeasurementLogFaultTest() : bus(sim::MakeDefaultBus(clock)), engine(clock, *bus, log, host) {
        host.engine = &engine;
        // One folder per test name, emptied first so that leftovers of an aborted run cannot
        // change the line counts.
        folder = fs::temp_directory_path() /
                 ("qexconf_log_fault_" +
                  std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        path = (folder / "zlog.csv").string();
        std::ofstream(path, std::ios::binary) << "Datum,Zeit\r\n";
        host.measurementLog.m_strLogFile = path;
        engine.StartPolling(kPollIntervalS, kPx40aAddress);
        // Polls start at 0, 2 and 4 s and their answers are in at about 1.3, 3.3 and 5.3 s, so 5.5
        // s gives three lines with no answer half received.
        clock.RunFor(5500);
    }
    ~MeasurementLogFaultTest() override { fs::remove_all(folder); }

    long Requests() const {
        return std::count(log.Lines().begin(), log.Lines().end(), "Tx Puffer:");
    }
    long FileLines() const {
        std::ifstream in(path, std::ios::binary);
        return std::count(std::istreambuf_iterator<char>(in), {}, '\n');
    }

    VirtualClock clock;
    std::unique_ptr<sim::SimBus> bus;
    CCommLog log;
    LoggingHost host;
    CEngine engine;
    fs::path folder;
    std::string path;
};

TEST_F(MeasurementLogFaultTest, DeletedFileEndsTheLogWithOneMessageAndPollingGoesOn) {
    ASSERT_EQ(FileLines(), 1 + 3) << "header and one line per poll";
    fs::remove(path);
    const long before = host.decoded;
    // Ten more seconds, up to 15.5 s, hold five polls, answered from about 7.3 to 15.3 s.
    clock.RunFor(10000);
    EXPECT_EQ(host.messages, 1);
    EXPECT_FALSE(host.measurementLog.IsOn());
    EXPECT_FALSE(fs::exists(path)) << "the log is not created again";
    EXPECT_TRUE(engine.IsPolling());
    EXPECT_EQ(host.decoded, before + 5);
}

TEST_F(MeasurementLogFaultTest, ReadOnlyFileEndsTheLogWithOneMessageAndPollingGoesOn) {
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // The lambda runs in a forked copy of the fixture: its clock and counters do not change here,
    // and a failed EXPECT would not reach this process, so the outcome travels as the exit code.
    const int result = testing::RunWithoutWriteRights([&] {
        const long requests = Requests();
        clock.RunFor(10000);
        if (host.messages != 1) {
            return 1;
        }
        if (host.measurementLog.IsOn()) {
            return 2;
        }
        // Code 3 also stands for a wrong number of requests, not only for polling switched off.
        return engine.IsPolling() && Requests() == requests + 5 ? 0 : 3;
    });
    EXPECT_EQ(result, 0) << "1: not one CFileException, 2: log not ended, 3: polling stopped";
    // The file on disk is shared with the child, so a line written there would show here.
    EXPECT_EQ(FileLines(), 1 + 3);
}

}  // namespace
}  // namespace qexconf
