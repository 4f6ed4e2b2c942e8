// qexconf-cli health on a simulated bus and virtual time: COM1 at 2400 baud.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "commands.h"
#include "session.h"
#include "sim/bus_file.h"

namespace qexconf::cli {
namespace {

// Drives RunHealth against a simulated bus. Members initialise in declaration order and LoadBus
// needs the clock, so clock has to stay declared above bus. Output and traffic pile up over
// repeated Run calls, so cases that check them take a rig of their own.
struct HealthRig {
    explicit HealthRig(std::string_view busText)
        : bus(std::move(sim::LoadBus(busText, clock).bus)) {}

    int Run(std::vector<std::string> args) {
        std::vector<std::string> words = {"--port", "COM1", "--baud", "2400"};
        words.insert(words.end(), args.begin(), args.end());
        return RunHealth(words, out, err, [this](const LineChoice& line, std::ostream& error) {
            return std::make_unique<CliSession>(line, clock, *bus, error);
        });
    }
    // Counts read requests only: five-byte short frames whose control byte is 0x7B or 0x5B, the
    // two forms of REQ_UD2 that differ in the frame count bit. The size test comes first and keeps
    // bytes[1] from being read on a shorter entry.
    int Requests() const {
        int count = 0;
        for (const auto& entry : bus->Traffic()) {
            const bool shortFrame =
                entry.kind == sim::BusTraffic::Kind::Telegram && entry.bytes.size() == 5;
            count += shortFrame && (entry.bytes[1] == 0x7B || entry.bytes[1] == 0x5B) ? 1 : 0;
        }
        return count;
    }

    VirtualClock clock;
    std::unique_ptr<sim::SimBus> bus;
    std::ostringstream out;
    std::ostringstream err;
};

// Address 2 answers alone, and its readdelay=40 leads to the 45 ms the tests expect. The two
// meters sharing address 20 answer over each other, and address 9 stays empty.
constexpr std::string_view kBus =
    "water address=2 id=41000002 readdelay=40\n"
    "heat address=20 id=50000020 medium=4\n"
    "water address=20 id=50000021 medium=7\n";

TEST(CliHealth, ExitCodeAndJsonFollowWhatTheRequestsCameTo) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        const char* json;  // the JSON line, or its beginning
    };
    const Case cases[] = {
        {"every answer whole",
         {"--address", "2", "--count", "4", "--json"},
         0,
         "{\"requests\":4,\"answers\":4,\"noAnswer\":0,\"garbled\":0,\"incomplete\":0,"
         "\"repeats\":0,\"partsPerReading\":{\"1\":4},\"answerTimeMs\":{\"min\":45,"
         "\"median\":45,\"max\":45},\"line\":{\"echo\":false,\"burstLatencyMs\":0,"
         "\"lineErrors\":0,\"sameBytes\":[]}}\n"},
        {"nobody there",
         {"--address", "9", "--count", "2", "--json"},
         2,
         "{\"requests\":2,\"answers\":0,\"noAnswer\":2,\"garbled\":0,"},
        {"two meters at one address",
         {"--address", "20", "--count", "3", "--json"},
         2,
         "{\"requests\":3,\"answers\":0,\"noAnswer\":0,\"garbled\":3,"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HealthRig rig(kBus);
        EXPECT_EQ(rig.Run(c.args), c.exitCode) << rig.err.str();
        // With position 0, rfind can match only at the start, so this is a prefix test. The first
        // case includes the newline and thereby fixes its whole line; the others stop after the
        // garbled count.
        EXPECT_EQ(rig.out.str().rfind(c.json, 0), 0u) << rig.out.str();
    }
}

TEST(CliHealth, ReadsTenTimesByDefaultAndWaitsTheIntervalBetween) {
    HealthRig rig(kBus);
    EXPECT_EQ(rig.Run({"--address", "2"}), 0) << rig.err.str();
    EXPECT_EQ(rig.Requests(), 10);
    EXPECT_EQ(rig.out.str(), "10 Anfragen, 10 Antworten, 0 gestört, Antwortzeit 45 ms\n");

    HealthRig spaced(kBus);
    EXPECT_EQ(spaced.Run({"--address", "2", "--count", "3", "--interval", "60"}), 0);
    // Three reads have two pauses between them: 2 × 60 s = 120'000 ms of virtual time. The bound
    // is a lower one because the reads take time as well.
    EXPECT_GE(spaced.clock.NowMs(), 120'000);
}

TEST(CliHealth, WrongArgumentsAndAPortThatWillNotOpenExitWithOne) {
    const std::vector<std::vector<std::string>> cases = {
        {"--address", "2", "--count", "0"},
        {"--address", "2", "--count", "x"},
        {"--address", "2", "--interval", "-1"},
        {"--count", "3"},
    };
    for (const auto& args : cases) {
        HealthRig rig(kBus);
        EXPECT_EQ(rig.Run(args), 1) << args[args.size() - 1];
        // The arguments have to be refused before a read request goes out.
        EXPECT_EQ(rig.Requests(), 0);
    }
    HealthRig rig(kBus);
    std::vector<std::string> words = {"--port", "COM7", "--baud", "2400", "--address", "2"};
    // Run would put COM1 in front, so this case calls RunHealth itself with COM7 and borrows the
    // rig's clock and bus.
    EXPECT_EQ(RunHealth(words, rig.out, rig.err,
                        [&rig](const LineChoice& line, std::ostream& error) {
                            return std::make_unique<CliSession>(line, rig.clock, *rig.bus, error);
                        }),
              1);
}

}  // namespace
}  // namespace qexconf::cli
