/*
 * Wraps hand-written record bytes in long frames and checks what the record decoder makes of them,
 * at two levels. Walk stops after WalkRecords, where a data field has become text but is not yet
 * scaled; Rows goes through DecodeRecords, which adds row numbers, units, descriptions and
 * scaling. The RecordWalk tests pin where a record starts and ends and what stops the walk,
 * because one wrong length makes a data byte read as the next DIF. RecordRules and RecordNumbers
 * build on that and check scaling, registers, dates and numbers. The tests share no state, so
 * their order does not matter.
 */
#include "decode/records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>

#include "frame_builder.h"

namespace qexconf {
namespace {

using testing::Append;
using testing::Bytes;
using testing::Header;
using testing::LongFrame;

// Passes on the rows alone and drops the incomplete flag. A test that needs the flag calls
// DecodeRecords itself and keeps the whole table.
std::vector<RecordRow> Rows(const Bytes& records) {
    return DecodeRecords(ByteView(LongFrame(Header{}, records))).rows;
}

// Values from here are unscaled: 39 30 00 00 under VIF 13 comes out as "12345", while Rows gives
// "12.345" for the same bytes.
std::vector<RawRecord> Walk(const Bytes& records) {
    return WalkRecords(ByteView(LongFrame(Header{}, records))).records;
}

// One record on its own, written from its DIF onwards; Walk puts the frame and header around it.
struct FieldCase {
    const char* name;
    Bytes record;
    // Compared as exact text, so leading zeros, the case of hex digits and the number of decimals
    // all count.
    const char* value;
};

// Multi-byte fields arrive low byte first: 39 30 00 00 is 0x3039 = 12345. Type G packs a date into
// two bytes. In 8C 24 the low five bits of 8C give day 12 and the low four bits of 24 give month
// 4; the year joins the upper bits, 2 from 24 and 4 from 8C, to 2 x 8 + 4 = 20. Type F puts minute
// and hour in front: 1E 0E is 14:30. Bit 7 of the minute byte is the invalid flag, which turns 1E
// into 9E and the value into "invalid".
TEST(RecordWalk, EachDataFieldCodingGivesItsValueText) {
    // BCD bytes hold two digits each, also low byte first, so 23 F1 reads F123 and its top F
    // becomes the minus sign. In the DIF 0D rows the first byte after the VIF is the LVAR, which
    // sets both type and length: 03 is three characters, C2 and D2 are two bytes of positive and
    // negative BCD, E2 is two bytes shown as hex. F0 means 4 x (F0 - EC) = 16 bytes.
    const FieldCase cases[] = {
        {"8-bit signed", {0x01, 0x78, 0xFF}, "-1"},
        {"16-bit signed", {0x02, 0x78, 0xFF, 0xFF}, "-1"},
        {"24-bit signed", {0x03, 0x78, 0xFF, 0xFF, 0xFF}, "-1"},
        {"24-bit largest", {0x03, 0x78, 0xFF, 0xFF, 0x7F}, "8388607"},
        {"32-bit signed", {0x04, 0x13, 0x39, 0x30, 0x00, 0x00}, "12345"},
        {"32-bit smallest", {0x04, 0x78, 0x00, 0x00, 0x00, 0x80}, "-2147483648"},
        {"real", {0x05, 0x78, 0x00, 0x00, 0xC0, 0x3F}, "1.500"},
        {"48-bit signed", {0x06, 0x78, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "-1"},
        {"48-bit largest", {0x06, 0x78, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, "140737488355327"},
        {"64-bit signed", {0x07, 0x78, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "-1"},
        {"2-digit BCD, digit F below the top shown as sent", {0x09, 0x78, 0x5F}, "5f"},
        {"4-digit BCD, top digit F is the minus sign", {0x0A, 0x78, 0x23, 0xF1}, "-123"},
        {"6-digit BCD keeps its leading zeros", {0x0B, 0x78, 0x56, 0x34, 0x00}, "003456"},
        {"4-digit BCD", {0x0A, 0x78, 0x34, 0x12}, "1234"},
        {"6-digit BCD", {0x0B, 0x78, 0x56, 0x34, 0x12}, "123456"},
        {"8-digit BCD", {0x0C, 0x78, 0x78, 0x56, 0x34, 0x12}, "12345678"},
        {"12-digit BCD", {0x0E, 0x78, 0x01, 0x02, 0x03, 0x04, 0x05, 0xAB}, "ab0504030201"},
        {"date type G with VIF 6C", {0x02, 0x6C, 0x8C, 0x24}, "12.04.20"},
        {"date-time type F with VIF 6D", {0x04, 0x6D, 0x1E, 0x0E, 0x8C, 0x24}, "12.04.20 14:30"},
        {"VIF EC with its VIFE is a date too", {0x02, 0xEC, 0x7E, 0x8C, 0x24}, "12.04.20"},
        {"VIF ED is a date-time too", {0x04, 0xED, 0x7E, 0x1E, 0x0E, 0x8C, 0x24}, "12.04.20 14:30"},
        {"date-time with its invalid flag", {0x04, 0x6D, 0x9E, 0x0E, 0x8C, 0x24}, "invalid"},
        {"year 127 shows its two digits", {0x02, 0x6C, 0xE1, 0xF1}, "01.01.27"},
        {"date VIF with 32-bit field is a number", {0x04, 0x6C, 0x01, 0x00, 0x00, 0x00}, "1"},
        {"ASCII text last character first", {0x0D, 0x78, 0x03, 0x43, 0x42, 0x41}, "ABC"},
        {"ISO 8859-1 text keeps bit 7", {0x0D, 0x78, 0x02, 0xC1, 0xC2}, "\u00C2\u00C1"},
        {"positive BCD", {0x0D, 0x78, 0xC2, 0x34, 0x12}, "1234"},
        {"negative BCD", {0x0D, 0x78, 0xD2, 0x34, 0x12}, "-1234"},
        {"negative BCD of length 0", {0x0D, 0x78, 0xD0}, "-"},
        {"integer as raw hex", {0x0D, 0x78, 0xE2, 0xCD, 0xAB}, "abcd"},
        {"binary number of 4 x (LVAR - EC) bytes",
         {0x0D, 0x78, 0xF0, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C,
          0x0D, 0x0E, 0x0F, 0x10},
         "100f0e0d0c0b0a090807060504030201"},
        {"DIFE skipped", {0x84, 0x10, 0x13, 0x39, 0x30, 0x00, 0x00}, "12345"},
        {"DIFE chain skipped", {0x84, 0x80, 0x80, 0x10, 0x13, 0x39, 0x30, 0x00, 0x00}, "12345"},
    };
    for (const auto& c : cases) {
        const auto records = Walk(c.record);
        // ASSERT leaves the whole test at the first wrong count, since records[0] must exist
        // before it is read. The EXPECT below only notes a failure and lets the remaining cases
        // run.
        ASSERT_EQ(records.size(), 1u) << c.name;
        EXPECT_EQ(records[0].value, c.value) << c.name;
    }
}

// A record without a value must still be stepped over by its exact length. The record appended
// behind it proves this: it yields "5" only if the walk lands on its DIF.
TEST(RecordWalk, CodingsWithoutValueAddNoRowAndTheNextRecordFollows) {
    const Bytes next = {0x01, 0x78, 0x05};
    // LVAR 00, C0 and E0 announce zero bytes, whereas the last case has three data bytes to pass.
    // Negative BCD of length 0 (LVAR D0) is absent here because its text is "-", which is not
    // empty.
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
        // Numbering counts rows, not records, so the silent record in front does not use up number
        // 1.
        EXPECT_EQ(rows[0].n, 1);
        EXPECT_EQ(rows[0].value, "5");
    }
}

TEST(RecordWalk, ReservedLvarEndsTheWalkAndMarksTheAnswerIncomplete) {
    // LVAR F7 … FF: the length is unknown, so no byte behind it can be trusted as a DIF
    // (FB 10 78 56 34 12 would otherwise read as a 6-digit field).
    for (std::uint8_t lvar : {0xF7, 0xFB, 0xFF}) {
        // The good record in front shows that rows found before the reserved LVAR are kept; just
        // the rest of the frame is given up, and the flag tells the caller so.
        const RecordTable table = DecodeRecords(ByteView(LongFrame(
            Header{}, {0x01, 0x78, 0x05, 0x0D, 0x78, lvar, 0x10, 0x78, 0x56, 0x34, 0x12})));
        ASSERT_EQ(table.rows.size(), 1u) << int{lvar};
        EXPECT_EQ(table.rows[0].value, "5");
        EXPECT_TRUE(table.incomplete) << int{lvar};
    }
    // F6 is the last LVAR with a length: 64 bytes of a binary number.
    Bytes longest = {0x0D, 0x78, 0xF6};
    // F6 does not follow the 4 x (LVAR - EC) rule that holds for F0, which would give 40. With 40
    // the walk would go on inside the 11 filler bytes and miss the record appended next.
    longest.resize(longest.size() + 64, 0x11);
    Append(longest, {0x01, 0x78, 0x07});
    const RecordTable table = DecodeRecords(ByteView(LongFrame(Header{}, longest)));
    ASSERT_EQ(table.rows.size(), 2u);
    EXPECT_EQ(table.rows[1].value, "7");
    EXPECT_FALSE(table.incomplete);
}

// Bit 7 of the VIF and of each VIFE says whether another VIFE follows. 93 and BB have it set and
// 22 does not, so the data starts at 39. An error of one byte here shifts the data field and with
// it the start of the next record.
TEST(RecordWalk, OnlyTheLastVifeCountsAndAClearBitSevenEndsTheChain) {
    const auto chain = Walk({0x04, 0x93, 0xBB, 0x22, 0x39, 0x30, 0x00, 0x00});
    ASSERT_EQ(chain.size(), 1u);
    EXPECT_EQ(chain[0].lastVife, 0x22);
    EXPECT_EQ(chain[0].value, "12345");

    // 3B has bit 7 clear: it is the last VIFE, and 22 is the first data byte.
    const auto shortChain = Walk({0x04, 0x93, 0x3B, 0x22, 0x39, 0x30, 0x00});
    ASSERT_EQ(shortChain.size(), 1u);
    EXPECT_EQ(shortChain[0].lastVife, 0x3B);
    // The data is now 22 39 30 00, low byte first, so 0x00303922 = 3160354.
    EXPECT_EQ(shortChain[0].value, "3160354");
}

// LVAR D2 stands for two data bytes, so the next DIF is the 01 behind 12. The length has to come
// from the LVAR, as DIF 0D itself carries none.
TEST(RecordWalk, VariableLengthFieldMovesPastItsData) {
    const auto records = Walk({0x0D, 0x78, 0xD2, 0x34, 0x12, 0x01, 0x78, 0x07});
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].value, "-1234");
    EXPECT_EQ(records[1].value, "7");
}

// Behind DIF 0F or 1F the bytes have no record structure known to the decoder. The test puts 01 78
// 06 there, which would pass for a record with value 6, to show that it is kept as hex text and
// not decoded.
TEST(RecordWalk, ManufacturerDataEndsTheWalkWithAMarkerRowHoldingTheMakersBytes) {
    for (std::uint8_t dif : {0x0F, 0x1F}) {
        Bytes records = {0x01, 0x78, 0x05, dif};
        Append(records, {0x01, 0x78, 0x06, 0xAB});
        const auto rows = Rows(records);
        ASSERT_EQ(rows.size(), 2u) << int{dif};
        EXPECT_EQ(rows[1].n, 2);
        // The marker's value is one space, not an empty string, so code that looks for marker rows
        // should use manufacturerData.
        EXPECT_EQ(rows[1].value, " ");
        EXPECT_EQ(rows[1].unit, "");
        EXPECT_EQ(rows[1].description, "Manufacturer specific data");
        EXPECT_TRUE(rows[1].manufacturerData);
        // The text starts behind the DIF, which is not part of it, and uses upper-case hex with
        // single spaces, unlike the lower-case hex of record values.
        EXPECT_EQ(rows[1].manufacturerBytes, "01 78 06 AB");
    }
    // With nothing in front and nothing behind, the marker row still appears; its byte text is
    // then empty.
    const auto first = Rows({0x0F});
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].description, "Manufacturer specific data");
    EXPECT_EQ(first[0].manufacturerBytes, "");
}

// These DIFs stand alone: no VIF and no data follow, so each is passed as a single byte. Taking
// the next byte as a VIF would swallow the DIF 01 of a real record. The fillers stand in front, in
// between and at the very end, and the last one must not start a record.
TEST(RecordWalk, IdleFillerAndOtherSpecialFunctionsAreSkippedWhereverTheyStand) {
    for (std::uint8_t dif : {0x2F, 0x3F, 0x7F}) {
        const auto rows = Rows({dif, dif, 0x01, 0x78, 0x05, dif, 0x01, 0x78, 0x06, dif});
        ASSERT_EQ(rows.size(), 2u) << int{dif};
        EXPECT_EQ(rows[0].value, "5");
        // Five bytes of filler and records come before this one, yet it is row 2, as fillers are
        // not counted.
        EXPECT_EQ(rows[1].n, 2);
        EXPECT_EQ(rows[1].value, "6");
    }
}

TEST(RecordWalk, FrameWithoutRoomForRecordsGivesNoRow) {
    // L = 15: the header only.
    EXPECT_TRUE(DecodeRecords(ByteView(LongFrame(testing::HeaderBytes(Header{})))).rows.empty());
    // An all-zero device entry (a meter added by hand) has L = 0.
    RxBuffer empty{};
    // With L = 0 the frame is shorter than its header, so the room for records must not be
    // computed as a negative or wrapped-round length.
    EXPECT_TRUE(DecodeRecords(ByteView(empty)).rows.empty());
}

// The limit is the end of the records given by L, not the end of the buffer, which goes on behind
// the frame. The first case needs four data bytes for DIF 0C and has two; the plain-text unit
// announces five characters and has one. Each case opens with a whole record, whose row must
// survive.
TEST(RecordWalk, RecordThatDoesNotFitInTheFrameIsLeftOutAndTheAnswerMarkedIncomplete) {
    const Bytes cut[] = {
        {0x01, 0x78, 0x05, 0x0C, 0x78, 0x78, 0x56},  // data field cut
        {0x01, 0x78, 0x05, 0x84},                    // DIFE missing
        {0x01, 0x78, 0x05, 0x04, 0x93},              // VIFE missing
        {0x01, 0x78, 0x05, 0x02, 0x7C, 0x05, 0x41},  // plain-text unit cut
        {0x01, 0x78, 0x05, 0x0D, 0x78, 0x03, 0x41},  // variable-length text cut
        {0x01, 0x78, 0x05, 0x01},                    // VIF missing
    };
    for (const auto& records : cut) {
        const RecordTable table = DecodeRecords(ByteView(LongFrame(Header{}, records)));
        ASSERT_EQ(table.rows.size(), 1u);
        EXPECT_EQ(table.rows[0].value, "5");
        EXPECT_TRUE(table.incomplete);
    }
    // The counterpart: the same first record with nothing behind it ends exactly at the frame's
    // end, which is a normal end and must not set the flag.
    const RecordTable whole = DecodeRecords(ByteView(LongFrame(Header{}, {0x01, 0x78, 0x05})));
    EXPECT_FALSE(whole.incomplete);
}

TEST(RecordWalk, ReadsStopAtTheEndOfTheBuffer) {
    // Extension bits set up to the last byte: the DIFE chain never ends inside the buffer.
    RxBuffer endless = LongFrame(Header{}, {});
    // Index 19 is the first record byte: 4 bytes of start and length fields plus the 15 header
    // bytes counted by L.
    std::fill(endless.begin() + 19, endless.end(), std::uint8_t{0xFF});
    // L is sent twice and both copies must agree. The frame was built with no records, so L is
    // raised by hand to 255, the most one byte can hold.
    endless[1] = endless[2] = 0xFF;
    EXPECT_TRUE(DecodeRecords(ByteView(endless)).rows.empty());

    // A chain that ends just before the buffer's end, then a text longer than what is left.
    RxBuffer overlong = endless;
    // 8D is the variable-length DIF with its extension bit set. The 00 at 505 is a DIFE with bit 7
    // clear, 78 is the VIF, and LVAR 0A asks for ten characters.
    overlong[19] = 0x8D;
    overlong[505] = 0x00;
    overlong[506] = 0x78;
    overlong[507] = 0x0A;
    EXPECT_TRUE(DecodeRecords(ByteView(overlong)).rows.empty());

    // A fixed field cut by the buffer's end.
    RxBuffer cut = endless;
    // 87 is a 64-bit field with its extension bit set, so eight data bytes would have to follow
    // the VIF at 508.
    cut[19] = 0x87;
    cut[507] = 0x00;
    cut[508] = 0x78;
    EXPECT_TRUE(DecodeRecords(ByteView(cut)).rows.empty());
}

// Four records of different kinds in one frame, so a wrong length in one would spoil the rows
// after it. The flow temperature 66 08 is 0x0866 = 2150, and VIF 59 scales it by 10^-2.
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
    // Scaling by 10^-2 still prints three decimals; that is the minimum for a scaled value.
    EXPECT_EQ(rows[1].value, "21.500");
    EXPECT_EQ(rows[1].unit, "\u00B0C");
    EXPECT_EQ(rows[1].description, "Flow Temperature");
    EXPECT_EQ(rows[2].value, "12.04.20 14:30");
    EXPECT_EQ(rows[2].description, "Time Point");
    EXPECT_EQ(rows[3].n, 4);
    EXPECT_EQ(rows[3].value, "12345678");
    EXPECT_EQ(rows[3].description, "Fabrication");
}

// One record with the three texts a reader of the row sees; rule is printed when a case fails.
struct RuleCase {
    const char* rule;
    Bytes record;
    const char* value;
    const char* unit;
    const char* description;
};

// Exponents of VIF and VIFEs add up. In 93 75 the volume's -3 and the correction's -1 make -4, so
// 0A 00 = 10 becomes "0.0010". Scaled values print three decimals, or more when the exponent needs
// them. At a sum of 0 the integer text stays untouched: voltage C8 has -1, VIFE 77 adds 1, and 10
// stays "10". Text and BCD holding a digit A-F are not scaled but keep their unit.
TEST(RecordRules, EachRecordGivesTheValueUnitAndDescriptionTheMeterSent) {
    // The brackets after a description list only what differs from the default: storage, tariff or
    // subunit 0 and an instantaneous value are not mentioned. VIFE 6F changes how the data is
    // read: under flow temperature VIF DA, 32 14 7A 18 is a type F date-time, 26.08.11 20:50, and
    // the unit becomes empty. The volume of 99999.999 guards precision: 99999999 does not fit the
    // 24-bit mantissa of a float and would round to 100000000.
    const RuleCase cases[] = {
        // Plain-text unit, last character first; FC puts its VIFEs behind the text.
        {"plain text with VIFE 74 (x10^-2)",
         {0x02, 0xFC, 0x03, 'H', 'R', '%', 0x74, 0x22, 0x15},
         "54.100",
         "%RH",
         ""},
        {"plain text without VIFE", {0x01, 0x7C, 0x01, 'V', 0x05}, "5", "V", ""},
        // The first VIFE after FD or FB names the quantity; the others modify it.
        {"voltage with maker's VIFEs behind it",
         {0x02, 0xFD, 0xC8, 0xFF, 0x01, 0xD1, 0x08},
         "225.700",
         "V",
         "Voltage (manufacturer specific)"},
        {"current", {0x02, 0xFD, 0x59, 0xD2, 0x04}, "1.234", "A", "Current"},
        {"error flags", {0x02, 0xFD, 0x17, 0x04, 0x00}, "4", "", "Error flags"},
        {"energy in 0.1 MWh", {0x04, 0xFB, 0x00, 0x08, 0x00, 0x00, 0x00}, "0.800", "MWh", "Energy"},
        {"energy in 1 GJ", {0x04, 0xFB, 0x09, 0x08, 0x00, 0x00, 0x00}, "8", "GJ", "Energy"},
        {"relative humidity in 0.1 %",
         {0x02, 0xFB, 0x1A, 0x1F, 0x02},
         "54.300",
         "%",
         "Relative Humidity"},
        {"frequency in 0.01 Hz", {0x02, 0xFB, 0x2D, 0x88, 0x13}, "50.000", "Hz", "Frequency"},
        {"multiplicative correction x10^-1",
         {0x02, 0x93, 0x75, 0x0A, 0x00},
         "0.0010",
         "m^3",
         "Volume"},
        {"multiplicative correction after FD's quantity",
         {0x02, 0xFD, 0xC8, 0x77, 0x0A, 0x00},
         "10",
         "V",
         "Voltage"},
        {"additive correction 10^(nn-3)",
         {0x01, 0x83, 0x7A, 0x05},
         "0.500",
         "Wh",
         "Energy (additive correction constant)"},
        {"correction x10^3", {0x01, 0x83, 0x7D, 0x02}, "2000.000", "Wh", "Energy"},
        {"date and time of a limit exceed",
         {0x94, 0x10, 0xDA, 0x6F, 0x32, 0x14, 0x7A, 0x18},
         "26.08.11 20:50",
         "",
         "Flow Temperature (time point, maximum, tariff 1)"},
        {"time base", {0x04, 0x93, 0x22, 0x39, 0x30, 0x00, 0x00}, "12.345", "m^3", "per hour"},
        {"combinable VIFE 3B leaves the quantity",
         {0x04, 0x93, 0xBB, 0x22, 0x39, 0x30, 0x00, 0x00},
         "12.345",
         "m^3",
         "per hour"},
        {"maker's VIFE 7F",
         {0x04, 0x93, 0x7F, 0x01, 0x00, 0x00, 0x00},
         "0.001",
         "m^3",
         "Volume (manufacturer specific)"},
        {"VIF FF keeps the maker's code",
         {0x01, 0xFF, 0x22, 0x05},
         "5",
         "",
         "Manufacturer Specific $22"},
        // Numbers keep sign and precision.
        {"negative decimal field",
         {0x0B, 0x61, 0x18, 0x00, 0xF0},
         "-0.180",
         "K",
         "Temperature Difference"},
        {"24-bit negative temperature",
         {0x03, 0x65, 0x0C, 0xFE, 0xFF},
         "-5.000",
         "\u00B0C",
         "External Temperature"},
        {"no digit lost to single precision",
         {0x04, 0x13, 0xFF, 0xE0, 0xF5, 0x05},
         "99999.999",
         "m^3",
         "Volume"},
        {"10^-6 steps show six decimals",
         {0x04, 0x10, 0x01, 0x00, 0x00, 0x00},
         "0.000001",
         "m^3",
         "Volume"},
        {"10^-3 keeps three decimals",
         {0x04, 0x13, 0x01, 0x00, 0x00, 0x00},
         "0.001",
         "m^3",
         "Volume"},
        {"positive exponent", {0x02, 0x06, 0x02, 0x00}, "2000.000", "Wh", "Energy"},
        {"exponent 0 keeps the integer", {0x02, 0x03, 0x02, 0x00}, "2", "Wh", "Energy"},
        {"real scaled in double precision",
         {0x05, 0x10, 0x00, 0x00, 0x00, 0x40},
         "0.000002",
         "m^3",
         "Volume"},
        {"real 16777215 in 10^-3",
         {0x05, 0x13, 0xFF, 0xFF, 0x7F, 0x4B},
         "16777.215",
         "m^3",
         "Volume"},
        {"decimal field in an error state shown as sent",
         {0x0A, 0x13, 0x2A, 0x01},
         "012a",
         "m^3",
         "Volume"},
        {"decimal field with leading zeros scaled",
         {0x0C, 0x13, 0x45, 0x23, 0x01, 0x00},
         "12.345",
         "m^3",
         "Volume"},
        {"variable-length negative decimal scaled",
         {0x0D, 0x13, 0xD2, 0x34, 0x12},
         "-1.234",
         "m^3",
         "Volume"},
        {"text is not scaled", {0x0D, 0x13, 0x02, 'B', 'A'}, "AB", "m^3", "Volume"},
        // Registers told apart.
        {"storage 1", {0x44, 0x13, 0x01, 0x00, 0x00, 0x00}, "0.001", "m^3", "Volume (storage 1)"},
        {"storage from DIF and DIFE",
         {0xC4, 0x01, 0x13, 0x01, 0x00, 0x00, 0x00},
         "0.001",
         "m^3",
         "Volume (storage 3)"},
        {"tariff 2", {0x84, 0x20, 0x03, 0x05, 0x00, 0x00, 0x00}, "5", "Wh", "Energy (tariff 2)"},
        {"subunit 1", {0x84, 0x40, 0x03, 0x05, 0x00, 0x00, 0x00}, "5", "Wh", "Energy (subunit 1)"},
        {"maximum", {0x12, 0x5B, 0x50, 0x00}, "80", "\u00B0C", "Flow Temperature (maximum)"},
        {"minimum", {0x22, 0x5B, 0x50, 0x00}, "80", "\u00B0C", "Flow Temperature (minimum)"},
        {"error state",
         {0x32, 0x5B, 0x50, 0x00},
         "80",
         "\u00B0C",
         "Flow Temperature (error state)"},
        {"all at once",
         {0xD4, 0xE1, 0x41, 0x03, 0x05, 0x00, 0x00, 0x00},
         "5",
         "Wh",
         "Energy (maximum, storage 35, tariff 2, subunit 3)"},
        {"next billing date of storage 1",
         {0x42, 0xEC, 0x7E, 0x01, 0x11},
         "01.01.08",
         "",
         "Time Point (future value, storage 1)"},
    };
    for (const auto& c : cases) {
        const auto rows = Rows(c.record);
        // Guards rows[0] below; a failure here also skips the cases that follow.
        ASSERT_EQ(rows.size(), 1u) << c.rule;
        EXPECT_EQ(rows[0].value, c.value) << c.rule;
        EXPECT_EQ(rows[0].unit, c.unit) << c.rule;
        EXPECT_EQ(rows[0].description, c.description) << c.rule;
    }
}

// Length byte and text sit between the VIF and its VIFE. If they were not stepped over, 03 would
// be taken for a VIFE and the temperature behind would be lost. 22 15 is 0x1522 = 5410, scaled by
// 10^-2 through VIFE 74.
TEST(RecordRules, PlainTextUnitKeepsTheWalkInStep) {
    const auto rows = Rows({0x02, 0xFC, 0x03, 'H', 'R', '%', 0x74, 0x22, 0x15,  // 54.10 %RH
                            0x02, 0x65, 0x2E, 0x08});                           // 20.94 °C
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].value, "54.100");
    EXPECT_EQ(rows[0].unit, "%RH");
    EXPECT_EQ(rows[1].value, "20.940");
    EXPECT_EQ(rows[1].unit, "\u00B0C");
    EXPECT_EQ(rows[1].description, "External Temperature");
}

TEST(RecordRules, RowsCarryTheirRegisterAndTheExponentTheyWereScaledBy) {
    const auto rows = Rows({0xD4, 0xE1, 0x41, 0x13, 0x05, 0x00, 0x00, 0x00,  // volume
                            0x0D, 0x13, 0x01, 'A'});                         // text: not scaled
    ASSERT_EQ(rows.size(), 2u);
    // The storage number is gathered from low bits to high: bit 6 of D4 gives 1, the low four bits
    // of E1 give 1 x 2, those of 41 give 1 x 32, so 35. Bits 4 and 5 of E1 give tariff 2. Bit 6 of
    // E1 and of 41 give subunit 1 + 2 = 3.
    EXPECT_EQ(rows[0].where.storage, 35u);
    EXPECT_EQ(rows[0].where.tariff, 2u);
    EXPECT_EQ(rows[0].where.subunit, 3u);
    EXPECT_EQ(rows[0].where.function, RecordFunction::Maximum);
    EXPECT_EQ(rows[0].exponent, -3);
    // The VIF is the same 13 as in the first row, but the exponent reports the scaling that was
    // applied, and text gets none.
    EXPECT_EQ(rows[1].exponent, 0);
    EXPECT_EQ(rows[1].where.function, RecordFunction::Instantaneous);
}

// What a program reads from a row, as opposed to the display texts in RuleCase.
struct NumberCase {
    const char* what;
    Bytes record;
    // Empty when the value is not a number: text, raw bytes, dates and BCD with a digit A-F.
    std::optional<double> number;
    // Empty for values that are no date, and also for dates that are flagged invalid or cannot
    // exist, such as month 13.
    const char* iso;
    // Names what was measured without the register: the maximum, minimum, storage and tariff notes
    // of the description are left off, while "time point" and "manufacturer specific" stay.
    const char* quantity;
};

TEST(RecordNumbers, EachRowCarriesItsNumberIsoDateAndQuantity) {
    const NumberCase cases[] = {
        {"scaled integer", {0x44, 0x13, 0x39, 0x30, 0x00, 0x00}, 12.345, "", "Volume"},
        {"unscaled decimal with leading zeros",
         {0x0B, 0x78, 0x56, 0x34, 0x00},
         3456,
         "",
         "Fabrication"},
        {"negative decimal", {0x0B, 0x61, 0x18, 0x00, 0xF0}, -0.18, "", "Temperature Difference"},
        {"decimal with digit A-F", {0x0A, 0x13, 0x2A, 0x01}, std::nullopt, "", "Volume"},
        {"real", {0x05, 0x13, 0x00, 0x00, 0xC0, 0x3F}, 0.0015, "", "Volume"},
        {"text", {0x0D, 0x78, 0x02, 0x42, 0x41}, std::nullopt, "", "Fabrication"},
        {"raw bytes", {0x0D, 0x78, 0xE2, 0xCD, 0xAB}, std::nullopt, "", "Fabrication"},
        {"date of storage 1", {0x42, 0x6C, 0x12, 0x23}, std::nullopt, "2016-03-18", "Time Point"},
        {"date-time",
         {0x04, 0x6D, 0x02, 0x0E, 0x12, 0x23},
         std::nullopt,
         "2016-03-18T14:02:00",
         "Time Point"},
        {"date-time flagged invalid",
         {0x04, 0x6D, 0x82, 0x0E, 0x12, 0x23},
         std::nullopt,
         "",
         "Time Point"},
        {"type I date-time",
         {0x06, 0x6D, 0x00, 0x00, 0x08, 0x16, 0x27, 0x00},
         std::nullopt,
         "2016-07-22T08:00:00",
         "Time Point"},
        {"year 81 is 1981", {0x02, 0x6C, 0x21, 0xA1}, std::nullopt, "1981-01-01", "Time Point"},
        {"month 13 has no ISO date", {0x02, 0x6C, 0x01, 0x0D}, std::nullopt, "", "Time Point"},
        {"time point of a maximum",
         {0x94, 0x10, 0xDA, 0x6F, 0x32, 0x14, 0x7A, 0x18},
         std::nullopt,
         "2011-08-26T20:50:00",
         "Flow Temperature (time point)"},
        {"maker's voltage, minimum",
         {0x22, 0xFD, 0xC8, 0xFF, 0x01, 0x52, 0x07},
         187.4,
         "",
         "Voltage (manufacturer specific)"},
        {"plain-text unit", {0x01, 0x7C, 0x01, 'V', 0x05}, 5, "", ""},
    };
    for (const auto& c : cases) {
        const auto rows = Rows(c.record);
        ASSERT_EQ(rows.size(), 1u) << c.what;
        // Compares doubles with no tolerance, so 12345 scaled by 10^-3 must be the very double
        // that the literal 12.345 gives.
        EXPECT_EQ(rows[0].number, c.number) << c.what;
        EXPECT_EQ(rows[0].iso, c.iso) << c.what;
        EXPECT_EQ(rows[0].quantity, c.quantity) << c.what;
    }
    // The marker row has a description but no quantity, so grouping by quantity does not mix it
    // with measured values.
    const auto maker = Rows({0x0F, 0x01});
    ASSERT_EQ(maker.size(), 1u);
    EXPECT_FALSE(maker[0].number);
    EXPECT_EQ(maker[0].quantity, "");
}

}  // namespace
}  // namespace qexconf
