/*
 * Feeds built pulse counter answers through the decoder and on to the log line, so that table, log
 * and generic record list are compared for the same bytes. The model fixes the number of counters,
 * ten or three, and with it the position of the storage interval behind them. Further tests cover
 * the lower limit of the interval, a frame without a counter table, the write protection bits and
 * the log header.
 */
#include "decode/pulse_counter.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "decode/decoder.h"
#include "decode/measurement_log.h"
#include "frame_builder.h"

namespace qexconf {
namespace {

using testing::MarchFifth2020;

using testing::Append;
using testing::Bytes;
using testing::Header;
using testing::LittleEndian;
using testing::LongFrame;
using testing::RealBytes;

// The reading is sent in 6 bytes and the momentary value in 3, so higher bits set here would be
// lost in CounterRecords.
struct Counter {
    std::uint64_t reading;
    std::uint32_t momentaryValue;
    float pulseConstant;
};

// The records of a pulse counter: per counter a 48-bit reading, a 24-bit momentary value
// and a real pulse constant (20 bytes), then the storage interval.
Bytes CounterRecords(const std::vector<Counter>& counters, std::uint32_t storageInterval) {
    Bytes records;
    for (const Counter& counter : counters) {
        Append(records, {0x06, 0x03});
        Append(records, LittleEndian(counter.reading, 6));
        Append(records, {0x03, 0x2B});
        Append(records, LittleEndian(counter.momentaryValue, 3));
        Append(records, {0x05, 0xFF, 0x01});
        Append(records, RealBytes(counter.pulseConstant));
    }
    // With counters from frame byte 19 on, this record starts at 19 + 20 * n and its value three
    // bytes later: byte 82 for three counters, 222 for ten.
    Append(records, {0x03, 0xFD, 0x24});
    Append(records, LittleEndian(storageInterval, 3));
    return records;
}

std::vector<Counter> SomeCounters(int count) {
    std::vector<Counter> counters;
    for (int k = 0; k < count; ++k) {
        // Each counter gets its own values: k = 1 gives reading 2000, momentary value 1 and
        // constant 1.0. A mixed-up row or column would show.
        counters.push_back({1000u * static_cast<unsigned>(k + 1), static_cast<std::uint32_t>(k),
                            0.5f * static_cast<float>(k + 1)});
    }
    return counters;
}

int FieldCount(const std::string& line) {
    // Fields are one more than commas, which holds as long as no field contains a comma itself.
    return static_cast<int>(std::count(line.begin(), line.end(), ',')) + 1;
}

TEST(PulseCounterData, Px40AFillsTenRowsAndTheLogLineMatchesTheHeader) {
    const Header header{.address = 3, .identification = 0x12345678, .version = 120};
    std::vector<Counter> counters = SomeCounters(10);
    // The largest 48-bit reading, 2^48 - 1 = 281474976710655, does not fit in 32 bits and must
    // come out with every digit.
    counters[9].reading = 0xFFFFFFFFFFFFull;
    const RxBuffer rx = LongFrame(header, CounterRecords(counters, 900));
    const DecodedResponse response = DecodeResponse(rx);
    ASSERT_TRUE(response.pulseCounter);
    const PulseCounterData& data = *response.pulseCounter;
    EXPECT_EQ(data.model, PulseCounterModel::Px40A);
    EXPECT_STREQ(PulseCounterModelName(data.model), "PX-40A");
    ASSERT_EQ(data.counters.size(), 10u);
    EXPECT_EQ(data.counters[0].meterReading, "1000");
    EXPECT_EQ(data.counters[0].momentaryValue, "0");
    EXPECT_EQ(data.counters[0].pulseConstant, "0.500");
    EXPECT_EQ(data.counters[9].meterReading, "281474976710655");
    EXPECT_EQ(data.counters[9].pulseConstant, "5.000");
    EXPECT_EQ(data.storageInterval, 900);

    const std::string line = *MeasurementLogLine(response, MarchFifth2020());
    EXPECT_EQ(line.rfind("05.03.20,14:07:09,3,12345678,QEX,1000,0,0.500,2000,1,1.000,", 0), 0u)
        << line;
    EXPECT_TRUE(line.ends_with(",281474976710655,9,5.000,900\n")) << line;
    // Five leading fields, ten counters of three values and the interval: 5 + 30 + 1 = 36. Line
    // and header are counted separately, since a column added to only one of them would shift the
    // table.
    EXPECT_EQ(FieldCount(line), 36);
    EXPECT_EQ(FieldCount(MeasurementLogHeader()), 36);

    // The generic page lists the same records.
    ASSERT_EQ(response.records.size(), 31u);
    EXPECT_EQ(response.records[30].description, "Storage interval");
    EXPECT_EQ(response.records[30].value, "900");
    EXPECT_EQ(response.records[30].unit, "seconds");
}

TEST(PulseCounterData, Px7TFillsThreeRowsAndReadsTheIntervalBehindThem) {
    const Header header{.version = 205};
    const RxBuffer rx = LongFrame(header, CounterRecords(SomeCounters(3), 3600));
    const DecodedResponse response = DecodeResponse(rx);
    ASSERT_TRUE(response.pulseCounter);
    const PulseCounterData& data = *response.pulseCounter;
    EXPECT_EQ(data.model, PulseCounterModel::Px7T);
    EXPECT_STREQ(PulseCounterModelName(data.model), "PX-7T");
    ASSERT_EQ(data.counters.size(), 3u);
    EXPECT_EQ(data.counters[2].meterReading, "3000");
    EXPECT_EQ(data.storageInterval, 3600);  // bytes 82–84: 10 0E 00
    EXPECT_EQ(rx[82], 0x10);
    // Three counters leave 5 + 9 + 1 = 15 fields: the line is not filled up to the 36 of the
    // header.
    EXPECT_EQ(FieldCount(*MeasurementLogLine(response, MarchFifth2020())), 15);
}

TEST(PulseCounterData, StorageIntervalIsRaisedToSixtySeconds) {
    // Values below 60 are raised, 60 itself stays, and FFFFFF, the largest value of three bytes,
    // passes unchanged as 16777215.
    for (const auto& [seconds, shown] : std::initializer_list<std::pair<std::uint32_t, int>>{
             {30, 60}, {0, 60}, {60, 60}, {0xFFFFFF, 16777215}}) {
        const RxBuffer rx =
            LongFrame(Header{.version = 205}, CounterRecords(SomeCounters(3), seconds));
        EXPECT_EQ(DecodePulseCounterData(ByteView(rx), PulseCounterModel::Px7T).storageInterval,
                  shown);
    }
}

TEST(PulseCounterData, WithoutCounterTableOnlyTheIntervalAtTwentyTwoIsRead) {
    Bytes records = {0x04, 0x03, 0x01, 0x00, 0x00};  // first DIF is not 06
    const RxBuffer rx = LongFrame(Header{.address = 3}, records);
    const DecodedResponse response = DecodeResponse(rx);
    // The default header, QEX version 120, makes this a pulse counter, so the block exists even
    // though its counter list is empty.
    ASSERT_TRUE(response.pulseCounter);
    EXPECT_TRUE(response.pulseCounter->counters.empty());
    // Bytes 22–24 are 00 00 and the checksum: whatever they hold, at least 60.
    EXPECT_GE(response.pulseCounter->storageInterval, 60);
    // Only the five leading fields and the interval are left.
    EXPECT_EQ(FieldCount(*MeasurementLogLine(response, MarchFifth2020())), 6);
}

TEST(PulseCounterData, StatusBitsSixAndSevenTellTheWriteProtection) {
    // The expected number is the status shifted right by six: 3F gives 0 although six bits are
    // set, 80 gives 2 and C0 gives 3. It is a level from 0 to 3, not a yes or no.
    for (const auto& [status, locked] : std::initializer_list<std::pair<std::uint8_t, int>>{
             {0x00, 0}, {0x3F, 0}, {0x40, 1}, {0x80, 2}, {0xC0, 3}}) {
        const RxBuffer rx = LongFrame(Header{.version = 205, .status = status},
                                      CounterRecords(SomeCounters(3), 60));
        const PulseCounterData data = DecodePulseCounterData(ByteView(rx), PulseCounterModel::Px7T);
        EXPECT_EQ(data.writeProtected, locked) << int{status};
    }
}

TEST(MeasurementLog, HeaderNamesTenCountersWithUmlauts) {
    const std::string header = MeasurementLogHeader();
    // The umlauts are still UTF-8 here; the change to Latin-1 and CR LF happens when the log file
    // is written.
    EXPECT_EQ(header.rfind("Datum,Zeit,Prim\u00E4r,Sekund\u00E4r,Hersteller,Z\u00E4hlerstand1,"
                           "Momentanwert1,Impulskonstante1,",
                           0),
              0u);
    EXPECT_TRUE(header.ends_with("Impulskonstante10,Speicherintervall\n"));
    // A missing answer is logged with date and time only, without commas for the absent fields.
    EXPECT_EQ(TimeoutLogLine(MarchFifth2020()), "05.03.20,14:07:09\n");
}

}  // namespace
}  // namespace qexconf
