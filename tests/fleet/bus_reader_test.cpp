/*
 * Runs BusReader against a simulated bus in virtual time and checks the outcome each read ends
 * with. The fixture loads the bus from text onto its own clock; ReadMeter then starts one
 * asynchronous read and turns the clock until the callback has delivered. Addressing and port come
 * from the shared config, so a test changes the port before the read it is meant for.
 */
#include "bus_reader.h"

#include <gtest/gtest.h>

#include "sim/bus.h"
#include "sim/bus_file.h"

namespace qexconf::fleet {
namespace {

// A heat meter, one answering in three telegrams, twins on address 20; only COM1 opens.
constexpr const char* kBus =
    "bus delay=20 ports=1\n"
    "heat address=1 id=12345678 man=ABC version=1 medium=4\n"
    "heat address=14 id=60000014 man=ABC version=3 medium=4 "
    "records=0406A0860100,041340E20100/025A9402,025E9001/0C7803561234\n"
    "heat address=20 id=50000020 man=ABC version=1 medium=4\n"
    "water address=20 id=50000020 man=ABC version=2 medium=7\n";

class BusReaderTest : public ::testing::Test {
protected:
    BusReaderTest() : bus(std::move(sim::LoadBus(kBus, clock).bus)) { config.port = "COM1"; }

    MeterReading ReadMeter(std::uint8_t address, std::optional<SecondaryAddress> whole = {}) {
        config.addressing = whole ? Addressing::Secondary : Addressing::Primary;
        BusReader reader(clock, *bus, config);
        ListedMeter meter;
        meter.address = address;
        meter.whole = whole;
        std::optional<MeterReading> result;
        reader.Read(meter, [&](const MeterReading& read) { result = read; });
        EXPECT_TRUE(clock.RunUntil([&] { return result.has_value(); }, 60'000));
        // Without an answer in 60,000 ms the check above fails and the caller gets a default
        // reading, so no empty optional is read.
        return result.value_or(MeterReading{});
    }

    // Stands before bus because members are built in this order and LoadBus is handed the clock.
    VirtualClock clock;
    std::unique_ptr<sim::SimBus> bus;
    BusConfig config;
};

TEST_F(BusReaderTest, ReadsByAddressAndWholeInSeveralTelegrams) {
    const MeterReading one = ReadMeter(1);
    EXPECT_EQ(one.outcome, ReadOutcome::Answered);
    EXPECT_EQ(one.decoded.identification.secondaryAddress, "12345678");
    EXPECT_TRUE(one.Complete());
    const MeterReading three = ReadMeter(14);
    EXPECT_EQ(three.outcome, ReadOutcome::Answered);
    EXPECT_TRUE(three.Complete());
    // Two slashes split the records of meter 14 into three telegrams, with 2 + 2 + 1 = 5 records.
    EXPECT_EQ(three.Parts(), 3);
    EXPECT_EQ(three.decoded.records.size(), 5U);
}

TEST_F(BusReaderTest, SecondaryAddressingReadsOneOfTwins) {
    // The twins share identification and manufacturer, so only version 2 and medium 7 single out
    // the water meter.
    const MeterReading read = ReadMeter(0, SecondaryAddress{"50000020", "ABC", 2, 7});
    EXPECT_EQ(read.outcome, ReadOutcome::Answered);
    EXPECT_EQ(read.decoded.identification.medium, 7);
    EXPECT_EQ(read.decoded.identification.version, 2);
}

TEST_F(BusReaderTest, SilenceCollisionAndAPortThatFailsEachEndTheRead) {
    EXPECT_EQ(ReadMeter(33).outcome, ReadOutcome::NoAnswer);
    EXPECT_EQ(ReadMeter(20).outcome, ReadOutcome::Garbled);
    // ReadMeter builds a new BusReader from config each time, so the next read uses this port.
    config.port = "COM2";
    EXPECT_EQ(ReadMeter(1).outcome, ReadOutcome::PortError);
}

TEST_F(BusReaderTest, AnAbandonedReadIsNeverAnswered) {
    BusReader reader(clock, *bus, config);
    ListedMeter meter;
    meter.address = 1;
    bool answered = false;
    reader.Read(meter, [&](const MeterReading&) { answered = true; });
    reader.Abandon();
    clock.RunFor(10'000);
    EXPECT_FALSE(answered);
}

}  // namespace
}  // namespace qexconf::fleet
