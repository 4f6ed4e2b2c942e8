/*
 * Measures when an answer reaches the master and in what pieces, for meters with a delay of their
 * own and for delivery in chunks. DeliveryRig loads a bus from text, sends one telegram at a time
 * and notes the time and size of each notification. The expected times are built from the wire
 * time of request and answer plus the configured delay or gap. The last test covers the bus-file
 * keys behind these settings.
 */
#include <gtest/gtest.h>

#include "sim/bus_file.h"
#include "sim_master.h"

namespace qexconf::sim {
namespace {

using testing::IsValidLongFrame;
using testing::ReqUd2;

// A bus from a bus file at 2400 baud, with every notification of the master's side noted.
struct DeliveryRig {
    explicit DeliveryRig(const char* text) {
        BusLoadResult result = LoadBus(text, clock);
        // EXPECT and not ASSERT, because ASSERT returns from the function, which a constructor
        // does not allow.
        EXPECT_TRUE(result.bus) << result.error;
        bus = std::move(result.bus);
        // Input takes what has arrived, so each notification becomes one entry in chunks. The
        // callback holds this, so the rig must stay where it was built.
        bus->SetNotify([this]() {
            const auto bytes = bus->Input();
            received.insert(received.end(), bytes.begin(), bytes.end());
            chunks.push_back({clock.NowMs() - sentAtMs, bytes.size()});
        });
        bus->SetBaud(kBaudRates[kDefaultBaudIndex]);
        bus->Open();
    }
    void Send(std::vector<std::uint8_t> frame) {
        // Works on the by-value copy, so the caller's frame stays unchanged.
        FillChecksum(frame);
        // Taken before Output, since all chunk times count from this moment.
        sentAtMs = clock.NowMs();
        bus->Output(frame);
        clock.RunFor(3000);
    }
    // Rounded up to whole milliseconds: 1 byte takes 5 ms, 5 take 23 and 16 take 74.
    static std::int64_t Wire(std::int64_t bytes) { return (bytes * 11000 + 2399) / 2400; }

    struct Chunk {
        std::int64_t atMs;  // since the telegram was written
        std::size_t bytes;
    };
    // Comes before the bus so that it is destroyed after it; the bus keeps timers on this clock.
    VirtualClock clock;
    std::unique_ptr<SimBus> bus;
    std::vector<std::uint8_t> received;
    std::vector<Chunk> chunks;
    std::int64_t sentAtMs = 0;
};

TEST(SimDelivery, AMeterWithADelayOfItsOwnBeginsItsAnswerThatLateAndTheOthersKeepTheBusDelay) {
    DeliveryRig rig(
        "bus delay=20\n"
        "heat address=1 id=1 delay=170\n"
        "heat address=2 id=2\n");
    rig.Send(ReqUd2(1));
    ASSERT_TRUE(IsValidLongFrame(rig.received));
    // 23 + 170 + 5 = 198 ms. The second meter, without a delay of its own, begins at 23 + 20 + 5 =
    // 48.
    EXPECT_EQ(rig.chunks.front().atMs, DeliveryRig::Wire(5) + 170 + DeliveryRig::Wire(1));

    // Both lists grow across calls of Send, and front would still show the first answer.
    rig.received.clear();
    rig.chunks.clear();
    rig.Send(ReqUd2(2));
    ASSERT_TRUE(IsValidLongFrame(rig.received));
    EXPECT_EQ(rig.chunks.front().atMs, DeliveryRig::Wire(5) + 20 + DeliveryRig::Wire(1));
}

TEST(SimDelivery, ChunkedDeliveryHandsTheAnswerOnInChunksAtLeastTheGapApart) {
    // 16 bytes take 74 ms at 2400 baud: the gap of 100 ms holds every later chunk back.
    DeliveryRig rig("bus delay=20 chunk=16 gap=100\nheat address=1 id=1\n");
    rig.Send(ReqUd2(1));
    ASSERT_TRUE(IsValidLongFrame(rig.received)) << "the chunks add up to the whole frame";
    const std::size_t length = rig.received.size();
    // Division rounded up: a frame of 40 bytes would come as 16, 16 and 8.
    ASSERT_EQ(rig.chunks.size(), (length + 15) / 16);
    const std::int64_t start = DeliveryRig::Wire(5) + 20;
    // The first chunk waits for its 16 bytes, not for the gap: 43 + 74 = 117 ms. The next ones
    // follow at 217, 317 and so on.
    EXPECT_EQ(rig.chunks[0].atMs, start + DeliveryRig::Wire(16));
    for (std::size_t i = 1; i < rig.chunks.size(); ++i) {
        EXPECT_EQ(rig.chunks[i].atMs, rig.chunks[i - 1].atMs + 100) << i;
        EXPECT_EQ(rig.chunks[i].bytes, std::min<std::size_t>(16, length - 16 * i));
    }
}

TEST(SimDelivery, BusFileKeysOfLateMetersAndChunksAreCheckedLikeTheOthers) {
    VirtualClock clock;
    const BusLoadResult good =
        LoadBus("bus chunk=8 gap=40\nheat address=1 id=1 delay=300\n", clock);
    ASSERT_TRUE(good.bus) << good.error;
    EXPECT_EQ(good.bus->ChunkBytes(), 8);
    EXPECT_EQ(good.bus->ChunkGapMs(), 40);
    EXPECT_EQ(good.bus->Meter(0).AnswerDelayMs(), 300);

    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"bus chunk=0\n", "line 1: chunk must be a number from 1 to 512, not '0'"},
        {"bus chunk=4 gap=-1\n", "line 1: gap must be a number from 0 to 10000, not '-1'"},
        {"heat address=1 id=1 delay=late\n",
         "line 1: delay must be a number from 0 to 10000, not 'late'"},
    };
    for (const Case& c : cases) {
        // Compares the whole message, including the quoted value at its end.
        EXPECT_EQ(LoadBus(c.text, clock).error, c.error) << c.text;
    }
}

}  // namespace
}  // namespace qexconf::sim
