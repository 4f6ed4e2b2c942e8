/*
 * Checks the write, command and poll commands by what they put on the line, print and log, on a
 * simulated bus. CliRig keeps clock, bus and output streams across Run calls, so a second command
 * meets the state the first one left in the meters, and the recorded telegrams add up. The tables
 * give the exit code and the telegrams in order: a value is checked, where needed after a read
 * that tells the kind of meter, then written, then the meter is read again. Where polling writes a
 * log, its lines are held against the requests sent.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "commands.h"
#include "link/frame.h"
#include "link/telegrams.h"
#include "session.h"
#include "sim/bus_file.h"

namespace qexconf::cli {
namespace {

// The bytes as written here, with the checksum slot (second-last byte) filled in.
Telegram Frame(std::vector<std::uint8_t> bytes) {
    // The parameter is a copy, so a literal can be completed in place. The two length bytes are
    // typed by hand and have to count from the control byte to the last data byte: 73 01 51 01 7A
    // 03 makes 0x06.
    FillChecksum(bytes);
    return bytes;
}

// qexconf-cli on the simulated default bus (heat meter 1, water meter 2, NOXA at 5 with
// its ratio at 8, PX-40A 10, PX-7T 11, a heat meter answering in three telegrams at 14)
// and virtual time: COM1 at 2400 baud.
using RunnerOf = int (*)(const CommandArgs&, std::ostream&, std::ostream&, const OpenSession&);

// The bus is built from clock, which must stay declared above it. A test may put another bus in
// place before Run, provided it is built on the same clock.
class CliRig {
public:
    using Runner = RunnerOf;

    // Each call opens a new session on the same bus, while out and err keep what earlier calls
    // wrote.
    int Run(Runner run, std::vector<std::string> args) {
        std::vector<std::string> words = {"--port", "COM1", "--baud", "2400"};
        words.insert(words.end(), args.begin(), args.end());
        const OpenSession open = [this](const LineChoice& line, std::ostream& err) {
            return std::make_unique<CliSession>(line, clock, *bus, err);
        };
        return run(words, out, err, open);
    }

    // Telegrams of all runs so far, in bus order. The tests compare them with lists of sent
    // frames, so other kinds of traffic entry have to be filtered out.
    std::vector<Telegram> Telegrams() const {
        std::vector<Telegram> telegrams;
        for (const auto& entry : bus->Traffic()) {
            if (entry.kind == sim::BusTraffic::Kind::Telegram) {
                telegrams.push_back(entry.bytes);
            }
        }
        return telegrams;
    }

    VirtualClock clock;
    std::unique_ptr<sim::SimBus> bus = sim::MakeDefaultBus(clock);
    std::ostringstream out;
    std::ostringstream err;
};

const Telegram kSelectPx40a = BuildSelectSecondary("30000010");
// Once selected by its identification, a meter is addressed at 253 (0xFD), whatever its primary
// address.
const Telegram kReadSelected = BuildReqUd2(kAddressSelected);

// In a refused case, an empty telegram list means that the arguments alone were enough to refuse,
// and a single read that the check needed the meter's answer. The interval 6o is turned down
// before any traffic, 59 only after the read at address 10.
struct WriteCase {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    // Every telegram on the line, in order: a first read where the write needs the
    // meter's answer, the write, the read after it.
    std::vector<Telegram> telegrams;
    const char* shown;  // on standard output (0) or standard error (1 … 3)
};

// Numbers go out low byte first: interval 1200 is 0x04B0, sent as B0 04. Identifications are
// packed decimal digits in the same order, so 4100037 is padded to 04100037 and sent as 37 00 10
// 04. Pulse constants are 32-bit floats: 0.5 is 00 00 00 3F. The ratio sits at base address + 3,
// so address 5 is read at 8, while 7 leads to 10, where a pulse counter answers and the write is
// refused.
TEST(CliWrite, EveryValueGoesOutAsThePageSendsItOrIsRefusedWithThePagesMessage) {
    // clang-format off
    const std::vector<WriteCase> cases = {
        {"primary address: to the old address, read at the new one",
         {"--address", "1", "primary", "3"}, 0,
         {Frame({0x68, 0x06, 0x06, 0x68, 0x73, 0x01, 0x51, 0x01, 0x7A, 0x03, 0, 0x16}),
          BuildReqUd2(3)},
         "Address:         3"},
        {"secondary address padded to eight digits",
         {"--address", "2", "secondary", "4100037"}, 0,
         {Frame({0x68, 0x09, 0x09, 0x68, 0x73, 0x02, 0x51, 0x0C, 0x79, 0x37, 0x00, 0x10, 0x04, 0, 0x16}),
          BuildReqUd2(2)},
         "Identification:  04100037"},
        {"baud rate: the read goes out at the new rate",
         {"--address", "1", "baud", "9600"}, 0,
         {BuildReqUd2(1), Frame({0x68, 0x03, 0x03, 0x68, 0x73, 0x01, 0xBD, 0, 0x16}),
          BuildReqUd2(1)},
         "Address:         1"},
        {"storage interval after the read that shows a pulse counter",
         {"--address", "10", "interval", "1200"}, 0,
         {BuildReqUd2(10), Frame({0x68, 0x08, 0x08, 0x68, 0x73, 0x0A, 0x51, 0x03, 0xFD, 0x24, 0xB0, 0x04, 0, 0x16}),
          BuildReqUd2(10)},
         "Storage interval: 1200 s"},
        {"storage interval by identification: everything to 253",
         {"--id", "30000010", "interval", "900"}, 0,
         {kSelectPx40a, kReadSelected,
          Frame({0x68, 0x08, 0x08, 0x68, 0x73, 0xFD, 0x51, 0x03, 0xFD, 0x24, 0x84, 0x03, 0, 0x16}),
          kReadSelected},
         "Storage interval: 900 s"},
        {"PX-7T readings: three records after the read that names the model",
         {"--address", "11", "readings", "100,0,16777215"}, 0,
         {BuildReqUd2(11),
          Frame({0x68, 0x1B, 0x1B, 0x68, 0x73, 0x0B, 0x51,
                 0x06, 0x7E, 0x64, 0x00, 0x00, 0x00, 0x00, 0x00,
                 0x06, 0x7E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                 0x06, 0x7E, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0, 0x16}),
          BuildReqUd2(11)},
         "Kind:            PulseCounter"},
        {"PX-7T pulse constants",
         {"--address", "11", "constants", "1,0.5,10"}, 0,
         {BuildReqUd2(11),
          Frame({0x68, 0x18, 0x18, 0x68, 0x73, 0x0B, 0x51,
                 0x05, 0xFE, 0x28, 0x00, 0x00, 0x80, 0x3F,
                 0x05, 0xFE, 0x28, 0x00, 0x00, 0x00, 0x3F,
                 0x05, 0xFE, 0x28, 0x00, 0x00, 0x20, 0x41, 0, 0x16}),
          BuildReqUd2(11)},
         "Kind:            PulseCounter"},
        {"NOXA ratio: read and written at base address + 3",
         {"--address", "5", "ratio", "150"}, 0,
         {BuildReqUd2(8),
          Frame({0x68, 0x08, 0x08, 0x68, 0x53, 0x08, 0x51, 0x02, 0xFF, 0x0A, 0x96, 0x00, 0, 0x16}),
          BuildReqUd2(8)},
         "Transformer ratio: 150"},
        {"NOXA S0 output by its name, at the base address",
         {"--address", "5", "s0", "100Wh/P"}, 0,
         {BuildReqUd2(5), Frame({0x68, 0x08, 0x08, 0x68, 0x73, 0x05, 0x51, 0x10, 0x7F, 0x0B, 0x03, 0x00, 0, 0x16}),
          BuildReqUd2(5)},
         "Kind:            Noxa"},
        {"no meter: no acknowledgement",
         {"--address", "40", "primary", "3"}, 2,
         {Frame({0x68, 0x06, 0x06, 0x68, 0x73, 0x28, 0x51, 0x01, 0x7A, 0x03, 0, 0x16})},
         "Keine Quittung"},
        // Refused: nothing but the read that the check needed goes out.
        {"primary address above 255", {"--address", "1", "primary", "256"}, 1, {},
         "Geben Sie eine ganze Zahl zwischen 0 und 255 ein."},
        {"secondary address of nine digits", {"--address", "2", "secondary", "123456789"}, 1, {},
         "Geben Sie höchstens 8 Zeichen ein."},
        {"storage interval below 60", {"--address", "10", "interval", "59"}, 1, {BuildReqUd2(10)},
         "Geben Sie eine ganze Zahl zwischen 60 und 60000 ein."},
        {"storage interval no number", {"--address", "10", "interval", "6o"}, 1, {},
         "Geben Sie eine ganze Zahl ein."},
        {"reading with a letter", {"--address", "11", "readings", "1,2a,3"}, 1,
         {BuildReqUd2(11)}, "Zähler 2\nAchtung! Wertebereichsüberschreitung!"},
        {"readings of a PX-40A counted for a PX-7T", {"--address", "11", "readings", "1,2"}, 1,
         {BuildReqUd2(11)}, "takes 3 values, 2 given"},
        {"pulse constant 0", {"--address", "11", "constants", "1,0,2"}, 1,
         {BuildReqUd2(11)}, "Zäller 2\nAchtung! Wertebereichsüberschreitung!"},
        {"ratio off the step of the software version", {"--address", "5", "ratio", "102"}, 1,
         {BuildReqUd2(8)}, "Das Wandlerverhältnis muss ein Vielfaches von 5 sein."},
        {"ratio for a meter that is no NOXA", {"--address", "7", "ratio", "100"}, 1,
         {BuildReqUd2(10)}, "is no NOXA"},
        {"S0 output beyond the list", {"--address", "5", "s0", "5"}, 1, {BuildReqUd2(5)},
         "Geben Sie eine ganze Zahl zwischen 0 und 4 ein."},
        // What the meter's page does not offer: only the read that told it goes out.
        {"storage interval to a heat meter", {"--address", "1", "interval", "900"}, 1,
         {BuildReqUd2(1)}, "write interval: the meter that answered is no pulse counter"},
        {"S0 output to a NOXA address that is not its base", {"--address", "6", "s0", "1Wh/P"}, 1,
         {BuildReqUd2(6)}, "write s0: the address is not the NOXA's base address"},
        {"4800 baud to a NOXA", {"--address", "5", "baud", "4800"}, 1,
         {BuildReqUd2(5)}, "write baud: a NOXA takes 300, 2400 or 9600 baud"},
    };
    // clang-format on
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Writes alter the meters: the first case moves the meter at 1 to 3, and later cases need
        // it at 1 again. Hence a new bus for each case.
        CliRig cli;
        EXPECT_EQ(cli.Run(RunWrite, c.args), c.exitCode) << cli.err.str();
        EXPECT_EQ(cli.Telegrams(), c.telegrams);
        // The conditional yields a temporary string; binding it to a const reference keeps it
        // alive to the end of the loop body.
        const std::string& shown = c.exitCode == 0 ? cli.out.str() : cli.err.str();
        EXPECT_NE(shown.find(c.shown), std::string::npos) << shown;
    }
}

TEST(CliWrite, BaudRateWriteLeavesTheLineAtTheNewRate) {
    CliRig cli;
    ASSERT_EQ(cli.Run(RunWrite, {"--address", "1", "baud", "9600"}), 0) << cli.err.str();
    EXPECT_EQ(cli.bus->LineBaud(), 9600);
    // This is the last entry of any kind, not just of telegrams. The table above compares bytes
    // only and cannot show the rate.
    EXPECT_EQ(cli.bus->Traffic().back().baud, 9600) << "the meter answered the read at 9600";
}

// 16777216 is 2^24, one more than three bytes can hold. The warning is printed, yet the write
// still goes out: exit code 0 and three telegrams, the read, the write and the read after it.
TEST(CliWrite, ReadingAbove24BitsIsConfirmedByTheCommandLineItself) {
    CliRig cli;
    EXPECT_EQ(cli.Run(RunWrite, {"--address", "11", "readings", "0,16777216,0"}), 0);
    EXPECT_NE(cli.err.str().find("Zähler 2\nÜberschreitung des max. Voreinstellwertes"),
              std::string::npos);
    EXPECT_EQ(cli.Telegrams().size(), 3u);
}

// After "Schreibschutz" the pages grey out the writes a protected meter ignores.
TEST(CliWriteProtection, WhatThePageGreysOutForAProtectedMeterIsNotSent) {
    struct Case {
        const char* id;
        RunnerOf runner;
        std::vector<std::string> args;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"30000011",
         RunWrite,
         {"--address", "11", "readings", "1,2,3"},
         "write readings: the pulse counter is write-protected"},
        {"20000005",
         RunCommand,
         {"--address", "5", "reset-counters"},
         "command reset-counters: the NOXA is write-protected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        CliRig cli;
        // Protecting and writing must share one rig, as the protection is kept in the simulated
        // meter and would be gone with a new bus.
        ASSERT_EQ(cli.Run(RunCommand, {"--id", c.id, "protect"}), 0) << cli.err.str();
        // The protect run has already put its own telegrams on the line, so the refused command is
        // measured from here.
        const std::size_t sent = cli.Telegrams().size();
        EXPECT_EQ(cli.Run(c.runner, c.args), 1);
        ASSERT_EQ(cli.Telegrams().size(), sent + 1) << "only the read that showed the protection";
        // The expected address is taken from args[1], so each row has to start with --address and
        // its number.
        EXPECT_EQ(cli.Telegrams().back(),
                  BuildReqUd2(static_cast<std::uint8_t>(std::stoi(c.args[1]))));
        EXPECT_NE(cli.err.str().find(c.reason), std::string::npos) << cli.err.str();
    }
}

struct CommandCase {
    const char* what;
    // These words go before the command word, as in --address 1 nke; the second one also labels
    // the trace.
    std::vector<std::string> meter;
    int exitCode;
    std::vector<Telegram> telegrams;
};

// The commands nke, app-reset and req-ud1 send one telegram and read nothing afterwards. protect
// reads again, and by identification also beforehand. reset-counters and restart read first to see
// whether the page would offer them, and end with exit code 1 after that read if not. restart by
// identification selects and reads at 253, but then sends to the NOXA's primary address 5 and
// reads there.
TEST(CliCommand, EachCommandSendsItsTelegramAndReadsAgainWhereThePageDoes) {
    const std::vector<CommandCase> cases = {
        {"nke", {"--address", "1"}, 0, {BuildSndNke(1)}},
        {"nke", {"--address", "40"}, 2, {BuildSndNke(40)}},
        {"app-reset", {"--address", "2"}, 0, {BuildApplicationReset(2)}},
        {"req-ud1", {"--address", "1"}, 0, {BuildReqUd1(1)}},
        // In primary mode to 254, which every meter answers; the read goes to the meter.
        {"protect", {"--address", "11"}, 0, {BuildWriteProtect(kAddressProtect), BuildReqUd2(11)}},
        {"protect",
         {"--id", "30000010"},
         0,
         {kSelectPx40a, kReadSelected, BuildWriteProtect(kAddressSelected), kReadSelected}},
        {"reset-counters",
         {"--address", "5"},
         0,
         {BuildReqUd2(5), BuildNoxaCounterReset(5), BuildReqUd2(5)}},
        // Refused where the NOXA page does not offer it: only the read goes out.
        {"reset-counters", {"--address", "1"}, 1, {BuildReqUd2(1)}},
        {"restart", {"--address", "7"}, 1, {BuildReqUd2(7)}},
        {"restart",
         {"--id", "20000005"},
         0,
         {BuildSelectSecondary("20000005"), kReadSelected, BuildNoxaRestart(5), BuildReqUd2(5)}},
    };
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " " + c.meter[1]);
        CliRig cli;
        std::vector<std::string> args = c.meter;
        args.push_back(c.what);
        EXPECT_EQ(cli.Run(RunCommand, args), c.exitCode) << cli.err.str();
        EXPECT_EQ(cli.Telegrams(), c.telegrams);
    }
}

class CliPoll : public ::testing::Test {
protected:
    void SetUp() override {
        // Only the name is formed here; the file must not be created, since one test checks that a
        // refused poll leaves none.
        m_Path = std::filesystem::temp_directory_path() /
                 ("qexconf_cli_poll_" + std::to_string(static_cast<long>(::getpid())) + ".csv");
    }
    // For a missing file, remove returns false instead of throwing, which covers the test that
    // writes no log.
    void TearDown() override { std::filesystem::remove(m_Path); }

    // Splits on CR LF and drops text after the last pair, so a line without its full ending goes
    // missing from the counts. A log that does not exist yields no lines. The first line returned
    // is the header.
    std::vector<std::string> LogLines() const {
        std::ifstream file(m_Path, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(file), {}};
        std::vector<std::string> lines;
        std::size_t start = 0;
        // The variable end needs no start value, because the condition assigns it before anything
        // reads it. Adding 2 steps over CR and LF.
        for (std::size_t end; (end = bytes.find("\r\n", start)) != std::string::npos;
             start = end + 2) {
            lines.push_back(bytes.substr(start, end - start));
        }
        return lines;
    }

    std::filesystem::path m_Path;
};

TEST_F(CliPoll, PollsAtTheIntervalAndWritesTheMeasurementLogAsLoggen) {
    CliRig cli;
    EXPECT_EQ(cli.Run(RunPoll, {"--address", "11", "--interval", "3", "--count", "2", "--log",
                                m_Path.string()}),
              0);
    EXPECT_EQ(cli.Telegrams(), (std::vector<Telegram>{BuildReqUd2(11), BuildReqUd2(11)}));
    const std::vector<std::string> lines = LogLines();
    ASSERT_EQ(lines.size(), 3u);
    // The escape is ä as one Latin-1 byte; in UTF-8 it would be two, so this also fixes the
    // encoding of the log.
    EXPECT_EQ(lines[0].rfind("Datum,Zeit,Prim\xE4r,", 0), 0u);
    EXPECT_EQ(lines[1].rfind("15.12.26,10:00:00,11,30000011,QEX,", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2].rfind("15.12.26,10:00:03,11,30000011,QEX,", 0), 0u) << lines[2];
}

TEST_F(CliPoll, MissingAnswersGetTheirDateAndTimeLine) {
    CliRig cli;
    EXPECT_EQ(cli.Run(RunPoll, {"--address", "40", "--interval", "3", "--count", "2", "--log",
                                m_Path.string()}),
              2);
    const std::vector<std::string> lines = LogLines();
    ASSERT_EQ(lines.size(), 3u);
    // The line is stamped when the waiting ends: requests at 0 s and 3 s plus the response
    // time-out of 2 s give 10:00:02 and 10:00:05.
    EXPECT_EQ(lines[1], "15.12.26,10:00:02");
    EXPECT_EQ(lines[2], "15.12.26,10:00:05");
}

// The heat and the water meter at 20 answer together: every answer is garbled.
TEST_F(CliPoll, GarbledAnswersCountAsRequestsAndEndWithExitCode3) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int requests;  // REQ_UD2 on the line
    };
    // FFFFFFFF is a wildcard identification that selects every meter, so their answers collide on
    // the first read. That ends the run after one request, although no --count limits it.
    const std::vector<Case> cases = {
        {"polled at the address", {"--address", "20", "--interval", "3", "--count", "2"}, 2},
        {"first read after the selection", {"--id", "FFFFFFFF", "--interval", "3"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CliRig cli;
        EXPECT_EQ(cli.Run(RunPoll, c.args), 3) << cli.err.str();
        int requests = 0;
        for (const Telegram& telegram : cli.Telegrams()) {
            requests += telegram.size() == 5 && telegram[1] == kCReqUd2 ? 1 : 0;
        }
        EXPECT_EQ(requests, c.requests);
        std::string expected;
        for (int i = 0; i < c.requests; ++i) {
            expected += "Antwort gest\u00F6rt (Kollision)\n";
        }
        // The messages must stand in one block: for two requests, two of them in direct
        // succession.
        EXPECT_NE(cli.err.str().find(expected), std::string::npos) << cli.err.str();
        EXPECT_EQ(cli.err.str().find("Keine Antwort"), std::string::npos);
    }
}

// Every request sent writes exactly one log line, whatever came back: a garbled buffer that
// is evaluated twice (a third meter answers late into it) is one request, and an answer that
// takes longer than the interval stretches it, which standard error says once.
TEST_F(CliPoll, EveryRequestSentWritesOneLogLine) {
    struct Case {
        const char* name;
        const char* bus;
        std::vector<std::string> args;
        int exitCode;
        bool values;  // value lines, else date-and-time lines
        const char* stderrText;
    };
    // In the first row two meters collide and the third adds its answer 1500 ms late, still within
    // the same request. In the second, 227 bytes of 11 bits at 2400 baud take 227 × 11 / 2400 ≈
    // 1.04 s, so an interval of 1 s cannot be kept even before the request and the meter's
    // reaction time are added.
    const Case cases[] = {
        {"garbled, evaluated twice",
         "px7t address=11 id=30000011\npx40a address=11 id=30000012\n"
         "px7t address=11 id=30000013 delay=1500",
         {"--address", "11", "--interval", "3", "--count", "4"},
         3,
         false,
         "Antwort gest\u00F6rt (Kollision)\n"},
        {"227 bytes at 2400 baud every second",
         "px40a address=10 id=30000010",
         {"--address", "10", "--interval", "1", "--count", "6"},
         0,
         true,
         "Pollen alle 1,3 s (eingestellt 1 s)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CliRig cli;
        // Has to happen before Run, which opens its session on whatever bus the rig holds by then.
        cli.bus = sim::LoadBus(c.bus, cli.clock).bus;
        ASSERT_TRUE(cli.bus);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--log", m_Path.string()});
        EXPECT_EQ(cli.Run(RunPoll, args), c.exitCode) << cli.err.str();
        long requests = 0;
        for (const Telegram& telegram : cli.Telegrams()) {
            requests += telegram.size() == 5 && telegram[1] == kCReqUd2 ? 1 : 0;
        }
        std::vector<std::string> lines = LogLines();
        ASSERT_FALSE(lines.empty());
        lines.erase(lines.begin());  // the header
        EXPECT_EQ(static_cast<long>(lines.size()), requests);
        for (const std::string& line : lines) {
            // A date-and-time line has a single comma, between date and time; a line with values
            // has more.
            EXPECT_EQ(std::count(line.begin(), line.end(), ',') > 1, c.values) << line;
        }
        const std::string err = cli.err.str();
        const std::size_t first = err.find(c.stderrText);
        EXPECT_NE(first, std::string::npos) << err;
        // Garbled answers are reported for each request, so only the stretched interval is checked
        // for a single message.
        if (!c.values) {
            continue;
        }
        EXPECT_EQ(err.find(c.stderrText, first + 1), std::string::npos)
            << "the stretched interval is told once: " << err;
    }
}

// 0 lies just under the range of 1 to 60000. The refusal has to come before line and log are
// touched: no telegram, no file, and nothing but the message on standard error.
TEST_F(CliPoll, IntervalOutsideItsRangeIsRefusedWithThePagesMessage) {
    CliRig cli;
    EXPECT_EQ(cli.Run(RunPoll, {"--address", "11", "--interval", "0", "--log", m_Path.string()}),
              1);
    EXPECT_EQ(cli.err.str(), "Geben Sie eine ganze Zahl zwischen 1 und 60000 ein.\n");
    EXPECT_TRUE(cli.Telegrams().empty());
    EXPECT_FALSE(std::filesystem::exists(m_Path));
}

}  // namespace
}  // namespace qexconf::cli
