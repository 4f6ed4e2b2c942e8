// "Suchen" with "alle Baudraten": a meter left at another rate than the bus's.
#include <gtest/gtest.h>

#include "network/scan.h"
#include "network_rig.h"

namespace qexconf {
namespace {

using testing::NetworkRig;

// Positions in the list of baud rates, not rates in baud: SetBaudIndex and BaudSearchOrder work
// with these, while LineBaud answers with the rate itself.
constexpr int k1200 = 2;
constexpr int k2400 = 3;
constexpr int k4800 = 4;
constexpr int k9600 = 5;

// The order is one fixed row, 3 4 2 5 1 6 0 7, stepping up and down from 2400 in turn, with the
// chosen rate moved to its front. For 9600 the 5 leaves the fourth place and the rest keep their
// order, so no rate comes twice. With -1 nothing is moved.
TEST(EveryBaudSearch, TriesTheChosenRateFirstThenTheOthersFrom2400Outward) {
    EXPECT_EQ(BaudSearchOrder(k2400), (std::vector<int>{3, 4, 2, 5, 1, 6, 0, 7}));
    EXPECT_EQ(BaudSearchOrder(k9600), (std::vector<int>{5, 3, 4, 2, 1, 6, 0, 7}));
    EXPECT_EQ(BaudSearchOrder(-1), (std::vector<int>{3, 4, 2, 5, 1, 6, 0, 7}));
}

TEST(EveryBaudSearch, MeterAtAnotherRateIsFoundAndTheSelectorsFollowItsRate) {
    struct Case {
        int mode;
        bool fast;
    };
    for (const Case c : {Case{kAddressModePrimary, false}, Case{kAddressModeSecondary, false},
                         Case{kAddressModePrimary, true}, Case{kAddressModeSecondary, true}}) {
        SCOPED_TRACE(::testing::Message() << c.mode << " " << c.fast);
        NetworkRig rig(
            "bus delay=20 ports=1\n"
            "heat  address=1 id=12345678 baud=2400\n"
            "water address=2 id=41000378 baud=9600\n");
        rig.meterBus.SetAddressMode(c.mode);
        rig.fastScan = c.fast;
        rig.allBaudRates = true;
        // Address and number both name the water meter, so either mode looks for the same one; the
        // heat meter at the starting 2400 must not be taken for it.
        rig.searchAddress = 2;
        rig.searchId = "41000378";
        rig.scanner.Search();
        ASSERT_TRUE(
            rig.clock.RunUntil([&]() { return !rig.scanner.SearchWorkerRunning(); }, 600'000));
        ASSERT_EQ(rig.list.Count(), 1);
        EXPECT_EQ(rig.grid.TextMatrix(1, kMeterColSecondary), "41000378");
        EXPECT_EQ(rig.scanner.FoundBaudIndex(), k9600);
        EXPECT_EQ(rig.status, "") << "the silence at the rates before is not the search's end";
        EXPECT_EQ(rig.baudsShown, (std::vector<int>{k4800, k1200, k9600}))
            << "from the line's 2400 outward";
        EXPECT_EQ(rig.BaudIndex(), k9600);
        EXPECT_EQ(rig.bus->LineBaud(), 9600);
    }
}

TEST(EveryBaudSearch, NobodyAtAnyRateLeavesTheChosenRateSelected) {
    NetworkRig rig("bus delay=20 ports=1\nheat address=1 id=12345678 baud=2400\n");
    rig.allBaudRates = true;
    rig.meterBus.SetBaudIndex(k4800);
    // Drops what setting the start rate may have recorded, so that only the search's own changes
    // are counted.
    rig.baudsShown.clear();
    rig.searchAddress = 9;
    rig.scanner.Search();
    ASSERT_TRUE(rig.clock.RunUntil([&]() { return !rig.scanner.SearchWorkerRunning(); }, 600'000));
    EXPECT_EQ(rig.list.Count(), 0);
    EXPECT_EQ(rig.scanner.FoundBaudIndex(), -1);
    EXPECT_EQ(rig.baudsShown.size(), 8u) << "the seven other rates, then the chosen one again";
    EXPECT_EQ(rig.baudsShown.back(), k4800);
    EXPECT_EQ(rig.BaudIndex(), k4800);
    // One request at each of the eight rates: a silent rate is not asked twice.
    EXPECT_EQ(rig.CountTelegrams(0x7B), 8);
    EXPECT_EQ(rig.status, "Keine Antwort");
}

TEST(EveryBaudSearch, PortThatFailsEndsTheSearch) {
    NetworkRig rig("bus delay=20 ports=2\nheat address=1 id=12345678 baud=9600\n");
    rig.allBaudRates = true;
    rig.searchAddress = 1;
    rig.scanner.Search();
    ASSERT_TRUE(rig.clock.RunUntil([&]() { return !rig.scanner.SearchWorkerRunning(); }, 600'000));
    // One message and no telegram: the search gives up at the first failure instead of repeating
    // it at the other seven rates, and the selector stays at 2400.
    EXPECT_EQ(rig.prompts.messages.size(), 1u);
    EXPECT_EQ(rig.Telegrams().size(), 0u);
    EXPECT_EQ(rig.BaudIndex(), k2400);
}

}  // namespace
}  // namespace qexconf
