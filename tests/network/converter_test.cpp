// Scans and searches through the converters of real installations: ones that echo the
// master's bytes, and UARTs that see overlapping answers only as framing errors.
#include <gtest/gtest.h>

#include <algorithm>

#include "network/scan.h"
#include "network_rig.h"

namespace qexconf {
namespace {

using testing::NetworkRig;

constexpr std::string_view kTwoMetersEndingIn78 =
    "water address=9 id=98765678 man=XYZ\n"
    "heat  address=4 id=12345378 man=ABC\n";

std::vector<std::string> ListedNumbers(const NetworkRig& rig) {
    std::vector<std::string> numbers;
    for (int row = 1; row <= rig.list.Count(); ++row) {
        numbers.push_back(rig.grid.TextMatrix(row, kMeterColSecondary));
    }
    return numbers;
}

int CountLines(const NetworkRig& rig, const std::string& text) {
    const auto& lines = rig.log.Lines();
    return static_cast<int>(std::count(lines.begin(), lines.end(), text));
}

TEST(Converter, SearchFindsBothMetersWhenTheirCollisionsShowOnlyAsFramingErrors) {
    NetworkRig rig("bus delay=20 collisions=framing\n" + std::string(kTwoMetersEndingIn78));
    rig.meterBus.SetAddressMode(kAddressModeSecondary);
    rig.scanner.Start();
    ASSERT_TRUE(rig.RunScanToEnd());
    // Both acknowledgements of a shared mask arrive as one framing error and no byte:
    // only the line error tells the search that somebody answered.
    EXPECT_EQ(ListedNumbers(rig), (std::vector<std::string>{"12345378", "98765678"}));
}

TEST(Converter, ScanAndSearchWorkThroughAnEchoingConverter) {
    // At 300 ms the answer comes after the quiet time has ended the echo on its own.
    for (const char* delay : {"20", "300"}) {
        SCOPED_TRACE(delay);
        const std::string bus = std::string("bus echo=1 delay=") + delay + "\n";
        {
            NetworkRig rig(bus + std::string(kTwoMetersEndingIn78));
            rig.scanner.Start(1, 10);
            ASSERT_TRUE(rig.RunScanToEnd());
            EXPECT_EQ(ListedNumbers(rig), (std::vector<std::string>{"12345378", "98765678"}));
            EXPECT_EQ(CountLines(rig, "Echo des Pegelwandlers wird entfernt"), 1);
            EXPECT_EQ(CountLines(rig, "Rx Puffer: CS Error"), 0);
        }
        {
            NetworkRig rig(bus + std::string(kTwoMetersEndingIn78));
            rig.meterBus.SetAddressMode(kAddressModeSecondary);
            rig.scanner.Start();
            ASSERT_TRUE(rig.RunScanToEnd());
            EXPECT_EQ(ListedNumbers(rig), (std::vector<std::string>{"12345378", "98765678"}));
        }
    }
}

// The default bus behind a converter that echoes and whose USB chip hands bytes on every
// 16 ms: echo and answer arrive in pieces, and in one piece together.
std::string EchoingBurstingBus(const char* delay) {
    std::string text(sim::DefaultBusText());
    const std::string busLine = "bus   delay=20 ports=1";
    const std::size_t at = text.find(busLine);
    if (at != std::string::npos) {
        text.replace(at, busLine.size(), std::string("bus echo=1 burst=16 ports=1 delay=") + delay);
    }
    return text;
}

TEST(Converter, FastTimingListsWhatTheStandardTimingListsOnAnEchoingBurstingConverter) {
    struct Case {
        int mode;
        int baudIndex;
        const char* delay;
    };
    // 9600 baud: the echo and the answer's first bytes share a burst; 300 baud: the meter
    // starts late in its window.
    const Case cases[] = {{kAddressModePrimary, 3, "20"},
                          {kAddressModeSecondary, 3, "20"},
                          {kAddressModePrimary, 5, "3"},
                          {kAddressModeSecondary, 5, "3"},
                          {kAddressModePrimary, 0, "1150"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.mode << " " << c.baudIndex << " " << c.delay);
        std::string busText = EchoingBurstingBus(c.delay);
        if (c.baudIndex != 3) {
            const std::string rate = c.baudIndex == 5 ? "9600" : "300";
            for (std::size_t at = busText.find("man="); at != std::string::npos;
                 at = busText.find("man=", at + 1)) {
                busText.insert(at, "baud=" + rate + " ");
                at += 10;
            }
        }
        NetworkRig standard(busText);
        NetworkRig fast(busText);
        fast.fastScan = true;
        for (NetworkRig* rig : {&standard, &fast}) {
            rig->meterBus.SetAddressMode(c.mode);
            rig->meterBus.SetBaudIndex(c.baudIndex);
            if (c.mode == kAddressModePrimary) {
                rig->scanner.Start(1, c.baudIndex == 0 ? 3 : 30);
            } else {
                rig->scanner.Start();
            }
            ASSERT_TRUE(rig->RunScanToEnd(100'000'000));
        }
        ASSERT_GE(standard.list.Count(), 2);
        ASSERT_EQ(fast.list.Count(), standard.list.Count());
        for (int row = 1; row <= standard.list.Count(); ++row) {
            EXPECT_EQ(fast.GridRow(row), standard.GridRow(row)) << row;
            EXPECT_NE(fast.grid.TextMatrix(row, kMeterColPrimary), "253");
        }
        EXPECT_EQ(CountLines(fast, "Rx Puffer: CS Error"),
                  CountLines(standard, "Rx Puffer: CS Error"));
        EXPECT_LE(fast.clock.NowMs() * 2, standard.clock.NowMs());
        const auto& lines = fast.log.Lines();
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& line) {
                                    return line.starts_with("Schnell: Zuschlag für Pegelwandler");
                                }),
                  1)
            << "the margin is named once a run";
    }
}

}  // namespace
}  // namespace qexconf
