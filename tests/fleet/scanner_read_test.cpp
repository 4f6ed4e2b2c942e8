/*
 * Runs ScannerRead against a simulated bus on a virtual clock and checks how each read ends.
 * ReadRow picks a row of the meter list, drives the clock until the callback has delivered a
 * result, and returns it. Clock, bus and list file last for the whole test, while each call makes
 * a new ScannerRead from the current config, so a test may change the port between two reads.
 */
#include "scanner_read.h"

#include <gtest/gtest.h>

#include "fleet_files.h"
#include "sim/bus.h"
#include "sim/bus_file.h"

namespace qexconf::fleet {
namespace {

using testing::FleetFiles;

// Two heat meters, one answering in three telegrams, twins on address 20 and a port that
// only COM1 reaches.
constexpr const char* kBus =
    "bus delay=20 ports=1\n"
    "heat address=1 id=12345678 man=ABC version=1 medium=4\n"
    "heat address=14 id=60000014 man=ABC version=3 medium=4 "
    "records=0406A0860100,041340E20100/025A9402,025E9001/0C7803561234\n"
    "heat address=20 id=50000020 man=ABC version=1 medium=4\n"
    "water address=20 id=50000020 man=ABC version=2 medium=7\n";

class ScannerReadTest : public ::testing::Test {
protected:
    ScannerReadTest() : bus(std::move(sim::LoadBus(kBus, clock).bus)) {
        config.port = "COM1";
        // ReadRow counts these entries from 1. Row 3 names the water meter of the two on address
        // 20, and row 4 has an address that no meter on the bus uses.
        config.list =
            files.Write("list.csv", FleetFiles::List("1,\"12345678\",\"ABC\",1,4,\"\"\r\n"
                                                     "14,\"60000014\",\"ABC\",3,4,\"\"\r\n"
                                                     "20,\"50000020\",\"ABC\",2,7,\"\"\r\n"
                                                     "33,\"\",\"\",\"\",\"\",\"\"\r\n"));
    }

    BusRead ReadRow(int row, Addressing addressing) {
        config.addressing = addressing;
        ScannerRead reader(clock, *bus, config);
        ListedMeter meter;
        meter.row = row;
        std::optional<BusRead> result;
        reader.Read(meter, [&](const BusRead& read) { result = read; });
        EXPECT_TRUE(clock.RunUntil([&] { return result.has_value(); }, 60'000));
        // Nothing of this read may still be on the line.
        EXPECT_FALSE(reader.Bus().readout.Running());
        // If no result came in time, the failure is already noted above and a default BusRead goes
        // back, so the caller can carry on without a crash.
        return result.value_or(BusRead{});
    }

    // The clock has to stay declared before the bus: the constructor passes it to LoadBus, and
    // members are built in this order and destroyed in reverse.
    FleetFiles files;
    VirtualClock clock;
    std::unique_ptr<sim::SimBus> bus;
    BusConfig config;
};

TEST_F(ScannerReadTest, AMeterOfOneTelegramIsReadByItsAddress) {
    const BusRead read = ReadRow(1, Addressing::Primary);
    EXPECT_EQ(read.outcome, ReadOutcome::Answered);
    EXPECT_EQ(read.decoded.identification.secondaryAddress, "12345678");
    EXPECT_TRUE(read.complete);
    EXPECT_EQ(read.parts, 1);
    EXPECT_FALSE(read.decoded.records.empty());
}

TEST_F(ScannerReadTest, AMeterOfThreeTelegramsIsReadWhole) {
    const BusRead read = ReadRow(2, Addressing::Primary);
    EXPECT_EQ(read.outcome, ReadOutcome::Answered);
    EXPECT_TRUE(read.complete);
    EXPECT_EQ(read.parts, 3);
    // In kBus the slashes divide the telegrams and the commas the records, which makes 2 + 2 + 1 =
    // 5.
    EXPECT_EQ(read.decoded.records.size(), 5U);
}

TEST_F(ScannerReadTest, SecondaryAddressingReadsOneOfTwins) {
    const BusRead read = ReadRow(3, Addressing::Secondary);
    EXPECT_EQ(read.outcome, ReadOutcome::Answered);
    EXPECT_EQ(read.decoded.identification.medium, 7);
    EXPECT_EQ(read.decoded.identification.version, 2);
}

TEST_F(ScannerReadTest, SilenceCollisionAndAPortThatFailsEachEndTheRead) {
    EXPECT_EQ(ReadRow(4, Addressing::Primary).outcome, ReadOutcome::NoAnswer);
    // The same row that reads well by secondary address is garbled here, because both meters on
    // address 20 answer at once.
    EXPECT_EQ(ReadRow(3, Addressing::Primary).outcome, ReadOutcome::Garbled);
    config.port = "COM2";
    EXPECT_EQ(ReadRow(1, Addressing::Primary).outcome, ReadOutcome::PortError);
}

}  // namespace
}  // namespace qexconf::fleet
