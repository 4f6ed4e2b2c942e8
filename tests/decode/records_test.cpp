#include "decode/records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "frame_builder.h"

namespace qexconf {
namespace {

using testing::Append;
using testing::Bytes;
using testing::Header;
using testing::LongFrame;

std::vector<RecordRow> Rows(const Bytes& records) {
    return DecodeRecords(ByteView(LongFrame(Header{}, records)));
}

std::vector<RawRecord> Walk(const Bytes& records) {
    return WalkRecords(ByteView(LongFrame(Header{}, records)));
}

struct FieldCase {
    const char* name;
    Bytes record;
    const char* value;
};

TEST(RecordWalk, EachDataFieldCodingGivesItsValueText) {
    const FieldCase cases[] = {
        {"8-bit signed", {0x01, 0x78, 0xFF}, "-1"},
        {"16-bit signed", {0x02, 0x78, 0xFF, 0xFF}, "-1"},
        {"24-bit unsigned", {0x03, 0x78, 0xFF, 0xFF, 0xFF}, "16777215"},
        {"32-bit signed", {0x04, 0x13, 0x39, 0x30, 0x00, 0x00}, "12345"},
        {"32-bit smallest", {0x04, 0x78, 0x00, 0x00, 0x00, 0x80}, "-2147483648"},
        {"real", {0x05, 0x78, 0x00, 0x00, 0xC0, 0x3F}, "1.500"},
        {"48-bit unsigned", {0x06, 0x78, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "281474976710655"},
        {"64-bit signed", {0x07, 0x78, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "-1"},
        {"2-digit BCD, negative nibble as f", {0x09, 0x78, 0x5F}, "5f"},
        {"4-digit BCD", {0x0A, 0x78, 0x34, 0x12}, "1234"},
        {"6-digit BCD", {0x0B, 0x78, 0x56, 0x34, 0x12}, "123456"},
        {"8-digit BCD", {0x0C, 0x78, 0x78, 0x56, 0x34, 0x12}, "12345678"},
        {"12-digit BCD", {0x0E, 0x78, 0x01, 0x02, 0x03, 0x04, 0x05, 0xAB}, "ab0504030201"},
        {"date type G with VIF 6C", {0x02, 0x6C, 0x8C, 0x24}, "12.04.20"},
        {"date-time type F with VIF 6D", {0x04, 0x6D, 0x1E, 0x0E, 0x8C, 0x24}, "12.04.20 14:30"},
        {"VIF EC is no date", {0x02, 0xEC, 0x00, 0x8C, 0x24}, "9356"},
        {"date VIF with 32-bit field is a number", {0x04, 0x6C, 0x01, 0x00, 0x00, 0x00}, "1"},
        {"ASCII text last character first", {0x0D, 0x78, 0x03, 0x43, 0x42, 0x41}, "ABC"},
        {"ASCII bytes lose bit 7", {0x0D, 0x78, 0x02, 0xC1, 0xC2}, "BA"},
        {"positive BCD", {0x0D, 0x78, 0xC2, 0x34, 0x12}, "1234"},
        {"negative BCD", {0x0D, 0x78, 0xD2, 0x34, 0x12}, "-1234"},
        {"negative BCD of length 0", {0x0D, 0x78, 0xD0}, "-"},
        {"integer as raw hex", {0x0D, 0x78, 0xE2, 0xCD, 0xAB}, "abcd"},
        {"floating point", {0x0D, 0x78, 0xF2, 0x34, 0x12}, "0.1234"},
        {"floating point of length 0", {0x0D, 0x78, 0xF0}, "0."},
        {"DIFE skipped", {0x84, 0x10, 0x13, 0x39, 0x30, 0x00, 0x00}, "12345"},
        {"DIFE chain skipped", {0x84, 0x80, 0x80, 0x10, 0x13, 0x39, 0x30, 0x00, 0x00}, "12345"},
    };
    for (const auto& c : cases) {
        const auto records = Walk(c.record);
        ASSERT_EQ(records.size(), 1u) << c.name;
        EXPECT_EQ(records[0].value, c.value) << c.name;
    }
}

TEST(RecordWalk, CodingsWithoutValueAddNoRowAndTheNextRecordFollows) {
    const Bytes next = {0x01, 0x78, 0x05};
    const Bytes silent[] = {
        {0x00, 0x78},                 // no data: DIF and VIF only
        {0x08, 0x78},                 // selection for readout
        {0x0D, 0x78, 0x00},           // empty ASCII text
        {0x0D, 0x78, 0xC0},           // positive BCD of length 0
        {0x0D, 0x78, 0xE0},           // integer of length 0
        {0x0D, 0x78, 0x03, 0, 0, 0},  // text of characters 0 only
    };
    for (const auto& record : silent) {
        Bytes records = record;
        Append(records, next);
        const auto rows = Rows(records);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].n, 1);
        EXPECT_EQ(rows[0].value, "5");
    }
}

TEST(RecordWalk, UnsupportedLvarIsReadAgainAsTheNextDif) {
    // LVAR FB: no row; FB then starts a record with DIFE 10 and a 6-digit BCD field.
    const auto records = Walk({0x0D, 0x78, 0xFB, 0x10, 0x78, 0x56, 0x34, 0x12});
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].dif, 0xFB);
    EXPECT_EQ(records[0].value, "123456");
}

TEST(RecordWalk, OnlyTheLastVifeCountsAndAClearBitSevenEndsTheChain) {
    const auto chain = Walk({0x04, 0x93, 0xBB, 0x22, 0x39, 0x30, 0x00, 0x00});
    ASSERT_EQ(chain.size(), 1u);
    EXPECT_EQ(chain[0].lastVife, 0x22);
    EXPECT_EQ(chain[0].value, "12345");

    // 3B has bit 7 clear: it is the last VIFE, and 22 is the first data byte.
    const auto shortChain = Walk({0x04, 0x93, 0x3B, 0x22, 0x39, 0x30, 0x00});
    ASSERT_EQ(shortChain.size(), 1u);
    EXPECT_EQ(shortChain[0].lastVife, 0x3B);
    EXPECT_EQ(shortChain[0].value, "3160354");
}

TEST(RecordWalk, VariableLengthFieldMovesPastItsData) {
    const auto records = Walk({0x0D, 0x78, 0xD2, 0x34, 0x12, 0x01, 0x78, 0x07});
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].value, "-1234");
    EXPECT_EQ(records[1].value, "7");
}

TEST(RecordWalk, ManufacturerDataEndsTheWalkWithAMarkerRow) {
    for (std::uint8_t dif : {0x0F, 0x1F, 0x2F, 0x3F}) {
        Bytes records = {0x01, 0x78, 0x05, dif};
        Append(records, {0x01, 0x78, 0x06, 0x01, 0x78, 0x07});
        const auto rows = Rows(records);
        ASSERT_EQ(rows.size(), 2u) << int{dif};
        EXPECT_EQ(rows[1].n, 2);
        EXPECT_EQ(rows[1].value, " ");
        EXPECT_EQ(rows[1].unit, "");
        EXPECT_EQ(rows[1].description, "Manufacturer specific data");
    }
    const auto first = Rows({0x0F, 0x01, 0x02});
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].description, "Manufacturer specific data");
}

TEST(RecordWalk, FrameWithoutRoomForRecordsGivesNoRow) {
    // L = 15: the header only.
    EXPECT_TRUE(DecodeRecords(ByteView(LongFrame(testing::HeaderBytes(Header{})))).empty());
    // An all-zero device entry (a meter added by hand) has L = 0.
    RxBuffer empty{};
    EXPECT_TRUE(DecodeRecords(ByteView(empty)).empty());
}

TEST(RecordWalk, RecordClaimingMoreThanTheFrameReadsIntoChecksumAndStopByte) {
    const RxBuffer rx = LongFrame(Header{}, {0x0C, 0x78, 0x78, 0x56});
    const std::uint8_t checksum = rx[rx[1] + 4];
    const auto records = WalkRecords(ByteView(rx));
    ASSERT_EQ(records.size(), 1u);
    char expected[16];
    std::snprintf(expected, sizeof expected, "16%02x5678", checksum);
    EXPECT_EQ(records[0].value, expected);
}

TEST(RecordWalk, ReadsStopAtTheEndOfTheBuffer) {
    // Extension bits set up to the last byte: the DIFE chain never ends inside the buffer.
    RxBuffer endless = LongFrame(Header{}, {});
    std::fill(endless.begin() + 19, endless.end(), std::uint8_t{0xFF});
    endless[1] = endless[2] = 0xFF;
    EXPECT_TRUE(DecodeRecords(ByteView(endless)).empty());

    // A chain that ends just before the buffer's end, then a text longer than what is left.
    RxBuffer overlong = endless;
    overlong[19] = 0x8D;
    overlong[505] = 0x00;
    overlong[506] = 0x78;
    overlong[507] = 0x0A;
    EXPECT_TRUE(DecodeRecords(ByteView(overlong)).empty());

    // A fixed field cut by the buffer's end.
    RxBuffer cut = endless;
    cut[19] = 0x87;
    cut[507] = 0x00;
    cut[508] = 0x78;
    EXPECT_TRUE(DecodeRecords(ByteView(cut)).empty());
}

TEST(RecordWalk, WellFormedFrameGivesRowsWithUnitsAndDescriptions) {
    const auto rows = Rows({0x04, 0x13, 0x39, 0x30, 0x00, 0x00,    // volume
                            0x02, 0x59, 0x66, 0x08,                // flow temperature
                            0x04, 0x6D, 0x1E, 0x0E, 0x8C, 0x24,    // time point
                            0x0C, 0x78, 0x78, 0x56, 0x34, 0x12});  // fabrication number
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].n, 1);
    EXPECT_EQ(rows[0].value, "12.345");
    EXPECT_EQ(rows[0].unit, "m^3");
    EXPECT_EQ(rows[0].description, "Volume");
    EXPECT_EQ(rows[1].value, "21.500");
    EXPECT_EQ(rows[1].unit, "\u00B0C");
    EXPECT_EQ(rows[1].description, "Flow Temperature");
    EXPECT_EQ(rows[2].value, "12.04.20 14:30");
    EXPECT_EQ(rows[2].description, "Time Point");
    EXPECT_EQ(rows[3].n, 4);
    EXPECT_EQ(rows[3].value, "12345678");
    EXPECT_EQ(rows[3].description, "Fabrication");
}

}  // namespace
}  // namespace qexconf
