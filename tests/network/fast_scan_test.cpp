/*
 * Runs scans on a simulated bus and checks what the fast timing sends, when it sends it, what it
 * lists and how much time it announces, partly against the standard timing. Each test builds a
 * NetworkRig from a bus description, makes its settings, starts the scanner and drives the rig's
 * simulated clock to the scan's end; only then are traffic, log, list and status read. The tests
 * of the secondary search use meters with the same number, which have to be told apart by medium,
 * version and manufacturer or else be named as a collision.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "link/telegrams.h"
#include "network/scan.h"
#include "network_rig.h"

namespace qexconf {
namespace {

using testing::NetworkRig;

constexpr int kBaud300 = 0;
constexpr int kBaud2400 = 3;
constexpr int kBaud9600 = 5;

// Times of the read requests, in the order of the traffic. The length of five bytes and the
// control byte 0x7B pick out the short request frame and leave out the longer selections; the
// tests measure the gaps between neighbouring times.
std::vector<std::int64_t> RequestTimes(const NetworkRig& rig) {
    std::vector<std::int64_t> times;
    for (const auto& entry : rig.bus->Traffic()) {
        if (entry.kind == sim::BusTraffic::Kind::Telegram && entry.bytes.size() == 5 &&
            entry.bytes[1] == 0x7B) {
            times.push_back(entry.timeMs);
        }
    }
    return times;
}

// Counts only lines equal to the whole text; a line that merely contains it does not count, so the
// expected string has to be complete.
int CountLogLines(const NetworkRig& rig, const std::string& text) {
    const auto& lines = rig.log.Lines();
    return static_cast<int>(std::count(lines.begin(), lines.end(), text));
}

// At 2400 baud the 396 bit times last 165 ms, and with 80 ms on top the next request leaves 245 ms
// after the one before. At 9600 baud 41.25 ms are rounded up to 42, which makes 122 ms.
TEST(FastScan, SilentAddressCostsTheTelegramTheAnswerWindowAndTheMarginAtEachRate) {
    struct Case {
        int baudIndex;
        std::int64_t perAddressMs;  // (6 * 11 + 330) bit times rounded up, + 50 ms + 30 ms
    };
    const Case cases[] = {{kBaud300, 1320 + 80}, {kBaud2400, 165 + 80}, {kBaud9600, 42 + 80}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.baudIndex);
        NetworkRig rig("bus delay=20 ports=1\n");
        rig.meterBus.SetBaudIndex(c.baudIndex);
        rig.fastScan = true;
        ASSERT_TRUE(rig.scanner.Start(1, 4));
        ASSERT_TRUE(rig.RunScanToEnd());
        const auto times = RequestTimes(rig);
        ASSERT_EQ(times.size(), 4u);
        for (std::size_t i = 1; i < times.size(); ++i) {
            EXPECT_EQ(times[i] - times[i - 1], c.perAddressMs);
        }
        // Runs on well past the end, so that a timer left over from the scan would show itself as
        // a TimeOut line or a status text.
        rig.clock.RunFor(20'000);
        EXPECT_EQ(CountLogLines(rig, "TimeOut"), 0);
        EXPECT_EQ(rig.status, "");
    }
}

TEST(FastScan, MarginForTheConverterIsAddedToTheAnswerWindow) {
    NetworkRig rig("bus delay=20 ports=1\n");
    rig.fastScan = true;
    // Without the margin the step shrinks from 245 to 215 ms; the 50 ms belong to the answer
    // window and stay.
    rig.scanner.SetAnswerMarginMs(0);
    rig.scanner.Start(1, 2);
    ASSERT_TRUE(rig.RunScanToEnd());
    const auto times = RequestTimes(rig);
    ASSERT_EQ(times.size(), 2u);
    EXPECT_EQ(times[1] - times[0], 165 + 50);
}

TEST(FastScan, LateMeterInsideTheAnswerWindowIsFound) {
    // 170 ms after the telegram at 2400 baud: inside 330 bit times + 50 ms (187.5 ms).
    NetworkRig rig(
        "bus delay=20 ports=1\n"
        "heat address=7 id=12345678 delay=170\n"
        "water address=8 id=41000378\n");
    rig.fastScan = true;
    rig.scanner.Start(1, 10);
    ASSERT_TRUE(rig.RunScanToEnd());
    ASSERT_EQ(rig.list.Count(), 2);
    EXPECT_EQ(rig.grid.TextMatrix(1, kMeterColSecondary), "12345678");
    EXPECT_EQ(rig.grid.TextMatrix(2, kMeterColSecondary), "41000378");
    // Address 8 is asked right after the late answer; had the scan moved on too early, the two
    // could run into each other and leave a checksum error.
    EXPECT_EQ(CountLogLines(rig, "Rx Puffer: CS Error"), 0);
}

TEST(FastScan, AnswerDeliveredInChunksIsReadAsOneFrame) {
    // The gaps between the chunks are far longer than the quiet time of a complete frame
    // and shorter than a tenth of T.
    struct Case {
        int baudIndex;
        const char* bus;
    };
    const Case cases[] = {
        {kBaud9600, "bus delay=20 chunk=8 gap=40\nheat address=3 id=12345678 baud=9600\n"},
        {kBaud2400, "bus delay=20 chunk=16 gap=150\nheat address=3 id=12345678\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bus);
        NetworkRig rig(c.bus);
        rig.meterBus.SetBaudIndex(c.baudIndex);
        rig.fastScan = true;
        rig.scanner.Start(1, 5);
        ASSERT_TRUE(rig.RunScanToEnd());
        ASSERT_EQ(rig.list.Count(), 1);
        EXPECT_EQ(rig.grid.TextMatrix(1, kMeterColPrimary), "3");
        EXPECT_EQ(CountLogLines(rig, "Rx Puffer: CS Error"), 0);
        // Five addresses, five requests: a pause inside the answer is neither taken for silence
        // nor met by asking again.
        EXPECT_EQ(RequestTimes(rig).size(), 5u);
    }
}

TEST(FastScan, SendsTheSameTelegramsAndListsTheSameMetersAsTheStandardTiming) {
    for (const int mode : {kAddressModePrimary, kAddressModeSecondary}) {
        SCOPED_TRACE(mode);
        // Each timing gets a rig of its own, so that clock, list and traffic stay apart and can be
        // compared after both runs.
        NetworkRig standard(sim::DefaultBusText());
        NetworkRig fast(sim::DefaultBusText());
        fast.fastScan = true;
        for (NetworkRig* rig : {&standard, &fast}) {
            rig->meterBus.SetAddressMode(mode);
            rig->scanner.Start();
            ASSERT_TRUE(rig->RunScanToEnd());
        }
        EXPECT_EQ(fast.Telegrams(), standard.Telegrams());
        ASSERT_EQ(fast.list.Count(), standard.list.Count());
        // Keeps the comparison below from passing on two lists that are equal because hardly
        // anything was found.
        EXPECT_GT(fast.list.Count(), 5);
        for (int row = 1; row <= standard.list.Count(); ++row) {
            EXPECT_EQ(fast.GridRow(row), standard.GridRow(row)) << row;
        }
        EXPECT_LT(fast.clock.NowMs() * 2, standard.clock.NowMs());
    }
}

// Meters with the same number answer a selection together, so the search narrows it by medium and
// then by version until one answers alone. For 00000022 medium 04 still reaches both, and versions
// 01 and 02 part them. FF matches any value in a selection, so a meter whose own medium or version
// is FF cannot be picked by it: 00000066 is parted by version 03 instead, while of 00000077 only
// the meter with version 02 is listed.
TEST(SecondarySearch, MetersSharingANumberAreToldApartByMediumVersionAndMakerInBothModes) {
    constexpr std::string_view kTwins =
        "bus delay=20 ports=1\n"
        "heat  address=1 id=00000011\n"                        // medium 04
        "water address=2 id=00000011\n"                        // medium 07
        "heat  address=3 id=00000022 version=1\n"              // medium 04, version 01
        "water address=4 id=00000022 version=2 medium=4\n"     // medium 04, version 02
        "heat  address=5 id=00000033\n"                        // medium 04, version 01 ...
        "water address=6 id=00000033 version=1 medium=4\n"     // ... the same
        "heat  address=7 id=00000044 medium=255\n"             // the wildcard medium ...
        "water address=8 id=00000044 medium=255\n"             // ... is no selection
        "heat  address=9 id=00000055 version=255\n"            // and so is the wildcard
        "water address=10 id=00000055 version=255 medium=4\n"  // version
        "heat  address=11 id=00000066 medium=255 version=3\n"  // the wildcard medium is
        "water address=12 id=00000066\n"                       // told apart by the version
        "heat  address=13 id=00000077 version=255\n"           // the wildcard version is
        "water address=14 id=00000077 version=2 medium=4\n";   // not: named in the log
    for (const bool fast : {false, true}) {
        SCOPED_TRACE(fast);
        NetworkRig rig(kTwins);
        rig.meterBus.SetAddressMode(kAddressModeSecondary);
        rig.fastScan = fast;
        rig.scanner.Start();
        ASSERT_TRUE(rig.RunScanToEnd(10'000'000));

        std::vector<std::vector<std::string>> listed;
        for (int row = 1; row <= rig.list.Count(); ++row) {
            listed.push_back({rig.grid.TextMatrix(row, kMeterColSecondary),
                              rig.grid.TextMatrix(row, kMeterColMedium),
                              rig.grid.TextMatrix(row, kMeterColVersion)});
        }
        // Rows stand in the order of finding: the numbers ascend, and 00000066 has medium 07
        // before 255 although the meter with 255 has the lower address.
        EXPECT_EQ(listed, (std::vector<std::vector<std::string>>{{"00000011", "4", "1"},
                                                                 {"00000011", "7", "1"},
                                                                 {"00000022", "4", "1"},
                                                                 {"00000022", "4", "2"},
                                                                 {"00000066", "7", "1"},
                                                                 {"00000066", "255", "3"},
                                                                 {"00000077", "4", "2"}}));
        // Each text names only what could be tried: for 00000044 the medium FF is no selection, so
        // the version alone appears.
        const std::vector<std::string> still = {
            "Kollision: 00000033 nicht einzeln auswählbar (versucht: Medium 04 Version 01; "
            "Hersteller: ABC)",
            "Kollision: 00000044 nicht einzeln auswählbar (versucht: Version 01; Hersteller: ABC)",
            "Kollision: 00000055 nicht einzeln auswählbar (versucht: Medium 04; Hersteller: ABC)",
            // ABC would select the listed twin again: no manufacturer is left to try.
            "Kollision: 00000077 nicht einzeln auswählbar (versucht: Medium 04; Hersteller: "
            "keine)"};
        for (const std::string& line : still) {
            EXPECT_EQ(CountLogLines(rig, line), 1) << line;
        }
        EXPECT_EQ(rig.stillColliding, still) << "the page and the command line are told";
        const auto& telegrams = rig.Telegrams();
        // The second meter is reached by version 02 together with medium 04: the medium stays in
        // the selection when the version is added.
        EXPECT_NE(std::find(telegrams.begin(), telegrams.end(),
                            BuildSelectSecondary("00000022", 0x02, 0x04)),
                  telegrams.end());
        EXPECT_EQ(rig.searchId, "00000000");
        EXPECT_TRUE(rig.startEnabled);
    }
}

// A row of the meter list as an earlier search or a list file left it.
std::vector<std::uint8_t> ListedFrame(std::uint8_t id, const char* manufacturer) {
    // The code goes into the frame low byte first, and a manufacturer without a code becomes 0.
    // The caller's id is the lowest byte of the number, so different ids make different meters.
    const std::uint16_t code = ManufacturerCode(manufacturer).value_or(0);
    return {0x68,
            0x0F,
            0x0F,
            0x68,
            0x08,
            0x01,
            0x72,
            id,
            0x01,
            0x00,
            0x00,
            static_cast<std::uint8_t>(code & 0xFF),
            static_cast<std::uint8_t>(code >> 8),
            0x01,
            0x07,
            0x00,
            0x00,
            0x00,
            0x00,
            0x00,
            0x16};
}

// Where medium and version do not separate the twins, manufacturers known from the meter list are
// tried. The same pair of ABC and XYZ is therefore listed whole when both makers stand in earlier
// rows, and only named in a collision line when the list was empty. A twin with FF can be reached
// this way too: XYZ with version 255 is found because XYZ is known beforehand.
TEST(SecondarySearch, TwinsTheMediumAndVersionCannotSeparateAreListedOrNamed) {
    // Before, maker-only twins gave 0 of 2, a version-FF twin of another maker 1 of 2, and
    // a triple with a medium-FF twin 2 of 3 without a line.
    using Row = std::vector<std::string>;  // number, manufacturer, version, medium
    struct Case {
        const char* name;
        const char* meters;
        std::vector<const char*> makersBefore;
        std::vector<Row> listed;
        std::string line;  // "Kollision: …", or empty
    };
    const Case cases[] = {
        {"maker-only twins",
         "water address=1 id=00000088 man=ABC\n"
         "water address=2 id=00000088 man=XYZ\n",
         {"ABC", "XYZ"},
         {{"00000088", "ABC", "1", "7"}, {"00000088", "XYZ", "1", "7"}},
         ""},
        {"maker-only twins, no maker known",
         "water address=1 id=00000088 man=ABC\n"
         "water address=2 id=00000088 man=XYZ\n",
         {},
         {},
         "Kollision: 00000088 nicht einzeln auswählbar (versucht: Medium 07 Version 01; "
         "Hersteller: keine)"},
        {"version-FF twin of another maker",
         "water address=1 id=00000088 man=ABC\n"
         "water address=2 id=00000088 man=XYZ version=255\n",
         {"XYZ"},
         {{"00000088", "ABC", "1", "7"}, {"00000088", "XYZ", "255", "7"}},
         ""},
        {"triple with a medium-FF twin of another maker",
         "heat  address=1 id=00000099 man=ABC\n"
         "water address=2 id=00000099 man=ABC\n"
         "water address=3 id=00000099 man=XYZ medium=255\n",
         {"XYZ"},
         {{"00000099", "ABC", "1", "4"},
          {"00000099", "ABC", "1", "7"},
          {"00000099", "XYZ", "1", "255"}},
         ""},
        {"triple with a medium-FF twin of another version",
         "heat  address=1 id=00000099 man=ABC\n"
         "water address=2 id=00000099 man=ABC\n"
         "water address=3 id=00000099 man=ABC medium=255 version=3\n",
         {},
         {{"00000099", "ABC", "1", "4"},
          {"00000099", "ABC", "1", "7"},
          {"00000099", "ABC", "3", "255"}},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NetworkRig rig(std::string("bus delay=20 ports=1\n") + c.meters);
        rig.meterBus.SetAddressMode(kAddressModeSecondary);
        rig.fastScan = true;
        std::uint8_t id = 0x50;
        for (const char* maker : c.makersBefore) {
            // Each row gets an id of its own, from 0x50 upward. None of these rows is in the
            // expected result although their makers are used, so a scan has to drop the old rows
            // without losing the makers they name.
            rig.list.AddFoundDevice(ListedFrame(id++, maker));
        }
        rig.scanner.Start();
        ASSERT_TRUE(rig.RunScanToEnd(10'000'000));
        std::vector<Row> listed;
        for (int row = 1; row <= rig.list.Count(); ++row) {
            listed.push_back({rig.grid.TextMatrix(row, kMeterColSecondary),
                              rig.grid.TextMatrix(row, kMeterColManufacturer),
                              rig.grid.TextMatrix(row, kMeterColVersion),
                              rig.grid.TextMatrix(row, kMeterColMedium)});
        }
        EXPECT_EQ(listed, c.listed);
        EXPECT_EQ(rig.stillColliding,
                  c.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.line});
        // Shows that the simulated meters really answered over each other; without that, the rows
        // above would say nothing about separating them.
        EXPECT_EQ(CountLogLines(rig, "Rx Puffer: CS Error") > 0, true) << "the twins collided";
    }
}

// T is 2 s here: 250 addresses at 2 s are 500 s, shown as 8:20. In the fast scan 250 times 245 ms
// are 61.25 s, rounded up to 1:02. The secondary search at first counts only the ten masks of its
// first level, at 200 + 1000 ms each, which makes 12 s.
TEST(ScanProgress, ShowsTheAddressOrMaskAndTheTimeLeftByTheWaitsOfTheMode) {
    struct Case {
        int mode;
        bool fast;
        std::string firstText;
    };
    const Case cases[] = {
        {kAddressModePrimary, false, "Adresse 1, noch 8:20"},         // 250 * T
        {kAddressModePrimary, true, "Adresse 1, noch 1:02"},          // 250 * 245 ms
        {kAddressModeSecondary, false, "Maske FFFFFFF0, noch 0:12"},  // 10 * (T/10 + T/2)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.firstText);
        NetworkRig rig("bus delay=20 ports=1\n");
        rig.meterBus.SetAddressMode(c.mode);
        rig.fastScan = c.fast;
        rig.scanner.Start();
        ASSERT_TRUE(rig.RunScanToEnd());
        ASSERT_GE(rig.progressShown.size(), 3u);
        EXPECT_EQ(ScanProgressText(rig.progressShown.front()), c.firstText);
        EXPECT_EQ(rig.progressShown.back().step, "") << "the scan's end clears the text";
        // The last entry is the empty one that clears the text, so the one before it holds the
        // last estimate, which has to have run down almost to zero.
        EXPECT_LE(rig.progressShown[rig.progressShown.size() - 2].secondsLeft, 2);
    }
}

}  // namespace
}  // namespace qexconf
