/*
 * Checks reads that take several telegrams, through the read and poll commands on simulated
 * meters. The rig runs a command, collects both output streams and afterwards lists the control
 * bytes of the short frames sent, so a case can tie the exit code to the exact course of requests.
 * A read asks with 0x7B and 0x5B in turn and, once it has asked for a second part, closes with
 * 0x40 unless the port fails. FailPortAfter has to be called before Run.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "commands.h"
#include "link/telegrams.h"
#include "session.h"
#include "sim/bus_file.h"

namespace qexconf::cli {
namespace {

// qexconf-cli read and poll on a simulated bus and virtual time: COM1 at 2400 baud.
struct WholeReadRig {
    explicit WholeReadRig(std::string_view busText)
        : bus(std::move(sim::LoadBus(busText, clock).bus)) {}

    using Runner = int (*)(const CommandArgs&, std::ostream&, std::ostream&, const OpenSession&);
    // The command comes in as a function pointer, which lets one table mix RunRead and RunPoll.
    // Sessions use the rig's clock and bus, so time-outs and intervals pass in virtual time.
    int Run(Runner run, std::vector<std::string> args) {
        std::vector<std::string> words = {"--port", "COM1", "--baud", "2400"};
        words.insert(words.end(), args.begin(), args.end());
        return run(words, out, err, [this](const LineChoice& line, std::ostream& error) {
            return std::make_unique<CliSession>(line, clock, *bus, error);
        });
    }
    // Keeps the control byte of five-byte frames in the order sent; telegrams of another length
    // are left out.
    std::vector<std::uint8_t> Controls() const {
        std::vector<std::uint8_t> controls;
        for (const auto& entry : bus->Traffic()) {
            if (entry.kind == sim::BusTraffic::Kind::Telegram && entry.bytes.size() == 5) {
                controls.push_back(entry.bytes[1]);
            }
        }
        return controls;
    }

    // From the telegram-th telegram on the bus, the port no longer opens: the next
    // telegram the program sends fails (0: the first one already).
    void FailPortAfter(int telegram) {
        // Serving COM2 alone takes COM1 away. The zero case cannot be left to the sink below,
        // which first runs when there is already a telegram.
        if (telegram == 0) {
            bus->SetServedPorts({2});
            return;
        }
        // The counter lives in the lambda, hence mutable, and only telegrams advance it. With 5, a
        // poll's first read of four frames passes, the second read gets its first request out, and
        // the request for part 2 then fails.
        bus->SetTrafficSink([this, telegram, seen = 0](const sim::BusTraffic& entry) mutable {
            if (entry.kind == sim::BusTraffic::Kind::Telegram && ++seen == telegram) {
                bus->SetServedPorts({2});
            }
        });
    }

    VirtualClock clock;
    std::unique_ptr<sim::SimBus> bus;
    std::ostringstream out;
    std::ostringstream err;
};

// Slashes separate the telegrams of one answer: address 3 has three parts with one record each.
// Address 4 has two, but as it ignores the frame count bit it sends part 1 again. Address 2
// answers in a single telegram.
constexpr std::string_view kBus =
    "heat address=3 id=60000003 records=047801000000/447802000000/84017803000000\n"
    "heat address=4 id=60000004 fcb=ignore records=047801000000/047802000000\n"
    "water address=2 id=41000378\n";

// An incomplete read is an error only when it was not asked for: --first stops after one part with
// exit code 0, while the meter that repeats itself gives 4. A meter with one telegram gets neither
// a second request nor the closing 0x40.
TEST(CliWholeRead, ReadJsonTellsPartsAndCompletenessAndExitCodeFollows) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        const char* json;  // the end of the JSON line
        std::vector<std::uint8_t> controls;
    };
    const Case cases[] = {
        {"three parts",
         {"--address", "3"},
         0,
         ",\"parts\":3,\"complete\":true}",
         {0x7B, 0x5B, 0x7B, 0x40}},
        {"first telegram only",
         {"--address", "3", "--first"},
         0,
         ",\"parts\":1,\"complete\":false}",
         {0x7B}},
        {"meter ignoring the FCB",
         {"--address", "4"},
         4,
         ",\"parts\":1,\"complete\":false}",
         {0x7B, 0x5B, 0x40}},
        {"one telegram", {"--address", "2"}, 0, ",\"parts\":1,\"complete\":true}", {0x7B}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WholeReadRig rig(kBus);
        ASSERT_TRUE(rig.bus);
        std::vector<std::string> args = c.args;
        args.push_back("--json");
        EXPECT_EQ(rig.Run(RunRead, args), c.exitCode) << rig.err.str();
        const std::string json = rig.out.str();
        // Guards the unsigned subtraction below against wrapping. The ending with three parts has
        // 27 characters, so the last 28, newline included, are compared.
        ASSERT_GE(json.size(), std::string(c.json).size() + 1);
        EXPECT_EQ(json.substr(json.size() - 1 - std::string(c.json).size()),
                  std::string(c.json) + "\n");
        EXPECT_EQ(rig.Controls(), c.controls);
    }
}

TEST(CliWholeRead, IncompleteReadSaysWhyOnStandardError) {
    WholeReadRig rig(kBus);
    EXPECT_EQ(rig.Run(RunRead, {"--address", "4"}), 4);
    // Compares the whole stream: the reason must be printed once, with nothing around it.
    EXPECT_EQ(rig.err.str(), "Unvollständig: Teil 2 wiederholt Teil 1\n");
    EXPECT_NE(rig.out.str().find("Parts: 1 (Unvollständig: Teil 2 wiederholt Teil 1)"),
              std::string::npos);
}

TEST(CliWholeRead, PollReadsEveryAnswerWholeEvenWhenTheIntervalIsShorter) {
    WholeReadRig rig(kBus);
    EXPECT_EQ(rig.Run(RunPoll, {"--address", "3", "--interval", "1", "--count", "3", "--json"}), 0)
        << rig.err.str();
    std::istringstream lines(rig.out.str());
    int reads = 0;
    for (std::string line; std::getline(lines, line);) {
        ++reads;
        EXPECT_NE(line.find("\"records\":[{\"n\":1,"), std::string::npos);
        EXPECT_NE(line.find("{\"n\":3,"), std::string::npos);
        // Records are numbered across the parts, one from each of the three telegrams, so 3 is the
        // last number.
        EXPECT_EQ(line.find("{\"n\":4,"), std::string::npos) << "no marker rows";
        EXPECT_NE(line.find(",\"parts\":3,\"complete\":true}"), std::string::npos) << line;
    }
    // Without this count an empty output would pass, as the loop would have nothing to check.
    EXPECT_EQ(reads, 3);
    EXPECT_EQ(rig.err.str().find("Keine Antwort"), std::string::npos);
}

// The count is one of reads, not of frames: two reads of three parts make 2 × (3 requests + the
// closing 0x40) = 8. An unanswered request is not repeated within its read, and the next read
// starts again at 0x7B.
TEST(CliWholeRead, PollWithCountSendsThatManyRequestsAlsoWhenTicksWait) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        std::vector<std::uint8_t> controls;  // every request and part on the line
        int answerDelayMs = 0;
    };
    const Case cases[] = {
        // The response time-out (2 s) outlasts the interval: each tick waits for it.
        {"no answer, ticks wait",
         {"--address", "9", "--interval", "1", "--count", "2"},
         2,
         {0x7B, 0x7B}},
        {"no answer, a single request",
         {"--address", "9", "--interval", "1", "--count", "1"},
         2,
         {0x7B}},
        {"no answer, the tick after the time-out",
         {"--address", "9", "--interval", "3", "--count", "2"},
         2,
         {0x7B, 0x7B}},
        {"reads of three parts",
         {"--address", "3", "--interval", "1", "--count", "2"},
         0,
         {0x7B, 0x5B, 0x7B, 0x40, 0x7B, 0x5B, 0x7B, 0x40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WholeReadRig rig(kBus);
        rig.bus->SetAnswerDelayMs(c.answerDelayMs);
        EXPECT_EQ(rig.Run(RunPoll, c.args), c.exitCode) << rig.err.str();
        EXPECT_EQ(rig.Controls(), c.controls);
    }
}

// A port that fails while a read of several telegrams is under way ends it as the failure of
// a single read does; polling stops at the first failure and reports it once.
TEST(CliWholeRead, PortFailureEndsReadAndPollWithExitCode1AndOneMessage) {
    struct Case {
        const char* name;
        WholeReadRig::Runner runner;
        std::vector<std::string> args;
        std::optional<int> failAfter;  // telegrams on the line before the port fails
        int exitCode;
        std::vector<std::uint8_t> controls;
    };
    const std::vector<std::string> poll = {"--address", "3", "--interval", "10", "--count", "2"};
    const Case cases[] = {
        {"read, port fine", RunRead, {"--address", "3"}, std::nullopt, 0, {0x7B, 0x5B, 0x7B, 0x40}},
        {"read, port fails before part 2", RunRead, {"--address", "3"}, 1, 1, {0x7B}},
        {"read, port fails before part 3", RunRead, {"--address", "3"}, 2, 1, {0x7B, 0x5B}},
        {"read, port fails before the first request", RunRead, {"--address", "3"}, 0, 1, {}},
        {"poll, port fine",
         RunPoll,
         poll,
         std::nullopt,
         0,
         {0x7B, 0x5B, 0x7B, 0x40, 0x7B, 0x5B, 0x7B, 0x40}},
        {"poll, port fails within the first read", RunPoll, poll, 1, 1, {0x7B}},
        {"poll, port fails within the second read",
         RunPoll,
         poll,
         5,
         1,
         {0x7B, 0x5B, 0x7B, 0x40, 0x7B}},
        {"poll, first request fails", RunPoll, poll, 0, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WholeReadRig rig(kBus);
        // Tests whether a value is set, not the value itself, so 0 still makes the port fail.
        if (c.failAfter) {
            rig.FailPortAfter(*c.failAfter);
        }
        EXPECT_EQ(rig.Run(c.runner, c.args), c.exitCode) << rig.err.str();
        EXPECT_EQ(rig.Controls(), c.controls);
        const std::string err = rig.err.str();
        const std::size_t first = err.find("COM-Port Fehler!");
        if (c.failAfter) {
            ASSERT_NE(first, std::string::npos) << err;
            EXPECT_EQ(err.find("COM-Port Fehler!", first + 1), std::string::npos) << err;
        } else {
            EXPECT_EQ(first, std::string::npos) << err;
        }
    }
}

}  // namespace
}  // namespace qexconf::cli
