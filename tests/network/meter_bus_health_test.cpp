// The figures the bus keeps of each meter it reads or polls, from its own decisions.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "network/meter_bus.h"
#include "network/meter_health.h"
#include "network/meter_read.h"
#include "network_rig.h"

namespace qexconf {
namespace {

using testing::NetworkRig;

// Chooses the meter by its primary address alone; the other two fields stay empty.
MeterChoice Address(std::uint8_t address) {
    return MeterChoice{address, std::nullopt, std::nullopt};
}

// Reads the meter once and lets the read end.
void ReadOnce(NetworkRig& rig, const MeterChoice& meter) {
    std::optional<MeterReading> reading;
    // The callback writes to a local variable, so the clock has to run until the read has ended
    // before this function returns; the limit of 200 s is simulated time.
    rig.meterBus.ReadMeter(meter, [&reading](const MeterReading& ended) { reading = ended; });
    ASSERT_TRUE(rig.clock.RunUntil([&reading] { return reading.has_value(); }, 200'000));
}

TEST(MeterBusHealth, ReadsThatLoseEveryThirdAnswerCountEachOutcomeAndTheAnswerTimes) {
    // Answer times of 40, 40, 60, 60, 100 and 100 ms after the request, the first byte at
    // 2400 baud taking 5 ms more; the third, sixth and ninth answers are lost.
    NetworkRig rig("water address=2 id=41000002 readdelay=40\n");
    // A 0 marks a read whose answer is lost. Nine reads make nine requests, so a lost answer is
    // counted but not asked for again.
    const int delays[] = {40, 40, 0, 60, 60, 0, 100, 100, 0};
    for (const int delay : delays) {
        rig.bus->Meter(0).SetReadDelayMs(delay);
        if (delay == 0) {
            rig.bus->Meter(0).LoseAnswers(1);
        }
        ReadOnce(rig, Address(2));
    }
    const MeterFigures figures = rig.meterBus.Health().Figures(MeterHealthKey(2));
    EXPECT_EQ(figures.requests, 9);
    EXPECT_EQ(figures.answers, 6);
    EXPECT_EQ(figures.noAnswer, 3);
    EXPECT_EQ(figures.garbled, 0);
    EXPECT_EQ(figures.incomplete, 0);
    EXPECT_EQ(figures.MinAnswerMs(), 45);
    // Of 45 45 65 65 105 105 the two in the middle are both 65, so this holds whichever of them is
    // taken.
    EXPECT_EQ(figures.MedianAnswerMs(), 65);
    EXPECT_EQ(figures.MaxAnswerMs(), 105);
    EXPECT_EQ(figures.readingsByParts, (std::map<int, int>{{1, 6}}));
}

TEST(MeterBusHealth, GarbledAndPartedReadingsGoToTheirMeters) {
    NetworkRig rig(
        "heat address=3 id=60000003 records=047801000000/041302000000/042B03000000\n"
        "heat address=20 id=50000020 medium=4\n"
        "water address=20 id=50000021 medium=7\n");
    ReadOnce(rig, Address(3));
    ReadOnce(rig, Address(20));
    ReadOnce(rig, Address(20));
    const MeterFigures parted = rig.meterBus.Health().Figures(MeterHealthKey(3));
    // The reading comes in three parts, yet it counts as one request and one answer; the number of
    // parts is kept in readingsByParts.
    EXPECT_EQ(parted.requests, 1);
    EXPECT_EQ(parted.answers, 1);
    EXPECT_EQ(parted.readingsByParts, (std::map<int, int>{{3, 1}}));
    const MeterFigures colliding = rig.meterBus.Health().Figures(MeterHealthKey(20));
    EXPECT_EQ(colliding.requests, 2);
    // Both meters at address 20 answer together. Garbled answers leave no answer time, so they
    // cannot distort the minimum, median or maximum.
    EXPECT_EQ(colliding.garbled, 2);
    EXPECT_EQ(colliding.answers, 0);
    EXPECT_TRUE(colliding.answerTimesMs.empty());
}

TEST(MeterBusHealth, PollingStoppedShowsThePolledMetersFiguresInTheStatus) {
    NetworkRig rig("water address=2 id=41000002 readdelay=40\n");
    rig.meterBus.StartPolling(1, PolledMeter{2, std::nullopt});
    // At an interval of 1 s the polls fall at 0, 1 and 2 s, so 2.5 s hold three of them.
    rig.clock.RunFor(2'500);
    rig.meterBus.StopPolling();
    EXPECT_EQ(rig.status, "Pollen beendet: 3 Anfragen, 3 Antworten, 0 gestört, Antwortzeit 45 ms");
}

}  // namespace
}  // namespace qexconf
