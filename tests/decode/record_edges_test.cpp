/*
 * Checks the record decoder at its edges and the envelope around the records. Single records are
 * wrapped in a default header and compared by value, unit, description and number. Chains of
 * extension bytes then test where the walk through the records stops and reports the table as
 * incomplete. The last tests vary control byte, CI field and length, which decide byte order,
 * where records begin, whether there is an identification, and whether the frame is an answer at
 * all.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "decode/decoder.h"
#include "decode/records.h"
#include "frame_builder.h"

namespace qexconf {
namespace {

using testing::Append;
using testing::Bytes;
using testing::Header;
using testing::LongFrame;

struct EdgeCase {
    const char* what;
    Bytes record;
    const char* value;
    const char* unit;
    const char* description;
    // Empty where the value is no finite number: dates, texts, NaN and infinity.
    std::optional<double> number;
};

// Each row worked out by hand from the record's bytes.
TEST(RecordEdges, ValuesUnitsAndDescriptionsThatOnceCameOutWrong) {
    // VIF and VIFE together give scale and unit. In 04 86 3C D2 04 00 00, D2 04 is 1234 and VIF 06
    // counts in kWh, so 1234000 Wh are shown, while 3C only adds "backward flow". For durations
    // the low two bits of the VIFE pick the time unit: 50 ends in 0 for seconds, 66 in 2 for
    // hours, 5F in 3 for days. In 01 96 79 05 the VIFE scales the correction by 10^-2, so 5
    // becomes 0.050.
    const EdgeCase cases[] = {
        // Reals keep the digits they were sent with, at least three decimals.
        {"real 0.707 in 10^-3 m^3/h",
         {0x85, 0x00, 0x3B, 0xF4, 0xFD, 0x34, 0x3F},
         "0.000707",
         "m^3/h",
         "Volume Flow",
         0.000707},
        {"real 12.3 in ml",
         {0x05, 0x10, 0xCD, 0xCC, 0x44, 0x41},
         "0.0000123",
         "m^3",
         "Volume",
         0.0000123},
        {"real current 34.194084 A",
         {0x05, 0xFD, 0x5C, 0xBE, 0xC6, 0x08, 0x42},
         "34.194084",
         "A",
         "Current",
         34.194084},
        {"real 1.5 keeps three decimals",
         {0x05, 0x78, 0x00, 0x00, 0xC0, 0x3F},
         "1.500",
         "",
         "Fabrication",
         1.5},
        {"real NaN",
         {0x05, 0x13, 0x00, 0x00, 0xC0, 0x7F},
         "not a number",
         "m^3",
         "Volume",
         std::nullopt},
        {"real minus infinity",
         {0x05, 0x13, 0x00, 0x00, 0x80, 0xFF},
         "-infinity",
         "m^3",
         "Volume",
         std::nullopt},
        // Durations of limit exceeds take the time unit of their VIFE.
        {"seconds below the lower flow limit, first exceed",
         {0x04, 0xBE, 0x50, 0x71, 0xBB, 0xB0, 0x00},
         "11582321",
         "seconds",
         "Volume Flow (duration of first lower limit exceed)",
         11582321},
        {"days above the upper limit, last exceed",
         {0x01, 0xD9, 0x5F, 0x03},
         "3",
         "days",
         "Flow Temperature (duration of last upper limit exceed)",
         3},
        {"hours of the last period",
         {0x02, 0x93, 0x66, 0x0A, 0x00},
         "10",
         "hours",
         "Volume (duration of last period)",
         10},
        {"upper limit value keeps unit and scale",
         {0x02, 0xBB, 0x48, 0xE8, 0x03},
         "1.000",
         "m^3/h",
         "Volume Flow (upper limit value)",
         1},
        {"number of lower limit exceeds is a count",
         {0x01, 0xBB, 0x41, 0x07},
         "7",
         "",
         "Volume Flow (number of lower limit exceeds)",
         7},
        // VIFEs that change what the value is.
        {"backward energy",
         {0x04, 0x86, 0x3C, 0xD2, 0x04, 0x00, 0x00},
         "1234000.000",
         "Wh",
         "Energy (backward flow)",
         1234000},
        {"backward energy of storage 1",
         {0x44, 0x86, 0x3C, 0xD2, 0x04, 0x00, 0x00},
         "1234000.000",
         "Wh",
         "Energy (backward flow, storage 1)",
         1234000},
        {"next billing date",
         {0x42, 0xEC, 0x7E, 0x01, 0x11},
         "01.01.08",
         "",
         "Time Point (future value, storage 1)",
         std::nullopt},
        {"additive correction constant in 10^-2 m^3",
         {0x01, 0x96, 0x79, 0x05},
         "0.050",
         "m^3",
         "Volume (additive correction constant)",
         0.05},
        // Texts are ISO 8859-1.
        {"text with an umlaut",
         {0x0D, 0x78, 0x06, 'r', 'e', 'l', 'h', 0xE4, 'Z'},
         "Z\u00E4hler",
         "",
         "Fabrication",
         std::nullopt},
        {"text with a control byte shown as hex",
         {0x0D, 0x78, 0x03, 0x41, 0x07, 0x42},
         "420741",
         "",
         "Fabrication",
         std::nullopt},
        {"plain-text unit in ISO 8859-1",
         {0x01, 0x7C, 0x02, 'C', 0xB0, 0x15},
         "21",
         "\u00B0C",
         "",
         21},
        // US gallons after VIF FB.
        {"0.1 US gallon", {0x02, 0xFB, 0x22, 0x0A, 0x00}, "1.000", "US gal", "Volume", 1},
        {"1 US gallon", {0x02, 0xFB, 0x23, 0x0A, 0x00}, "10", "US gal", "Volume", 10},
        {"0.001 US gallon per minute",
         {0x02, 0xFB, 0x24, 0xE8, 0x03},
         "1.000",
         "US gal/min",
         "Volume Flow",
         1},
        {"1 US gallon per minute", {0x01, 0xFB, 0x25, 0x05}, "5", "US gal/min", "Volume Flow", 5},
        {"1 US gallon per hour", {0x01, 0xFB, 0x26, 0x05}, "5", "US gal/h", "Volume Flow", 5},
    };
    for (const auto& c : cases) {
        // The record lands at frame byte 19, directly behind the default header, and is the only
        // one, so exactly one row is expected.
        const RecordTable table = DecodeRecords(ByteView(LongFrame(Header{}, c.record)));
        ASSERT_EQ(table.rows.size(), 1u) << c.what;
        const RecordRow& row = table.rows[0];
        EXPECT_EQ(row.value, c.value) << c.what;
        EXPECT_EQ(row.unit, c.unit) << c.what;
        EXPECT_EQ(row.description, c.description) << c.what;
        // This comparison is exact. A real sent as 0.707 must therefore arrive as the double
        // 0.000707 and not as the widened 32-bit value times 10^-3, which differs in later digits.
        EXPECT_EQ(row.number, c.number) << c.what;
        EXPECT_FALSE(table.incomplete) << c.what;
    }
}

TEST(RecordEdges, MoreThanTenDifesOrVifesRefuseTheRecordAndEndTheWalk) {
    const Bytes before = {0x01, 0x78, 0x05};
    const Bytes after = {0x01, 0x78, 0x06};
    // Puts the record under test between two plain ones. Three rows mean that the walk went
    // through it and found the next record; one row means that it stopped there and kept only the
    // record before.
    auto withExtensions = [&](std::uint8_t first, std::size_t difes, std::size_t vifes) {
        Bytes records = before;
        // The caller passes 81 when DIFEs follow and 01 when none do, as bit 7 has to agree with
        // the count. The VIF below sets its own bit: 93 with VIFEs, 13 without.
        records.push_back(first);
        for (std::size_t i = 0; i < difes; ++i) {
            // Every extension byte but the last has bit 7 set, so the chain is exactly as long as
            // asked for.
            records.push_back(i + 1 < difes ? 0x80 : 0x00);
        }
        records.push_back(vifes > 0 ? 0x93 : 0x13);
        for (std::size_t i = 0; i < vifes; ++i) {
            records.push_back(i + 1 < vifes ? 0xF0 : 0x70);  // VIFE 70: x10^-6, stays valid
        }
        // The one data byte that DIF 01 announces.
        Append(records, {0x01});
        Append(records, after);
        return DecodeRecords(ByteView(LongFrame(Header{}, records)));
    };
    // Ten is the last accepted length for either chain. At eleven the record is dropped, and so is
    // everything after it, since its end is not known.
    const struct {
        const char* what;
        std::uint8_t dif;
        std::size_t difes;
        std::size_t vifes;
        std::size_t rows;
        bool incomplete;
    } cases[] = {
        {"ten DIFEs", 0x81, 10, 0, 3, false},
        {"eleven DIFEs", 0x81, 11, 0, 1, true},
        {"ten VIFEs", 0x01, 0, 10, 3, false},
        {"eleven VIFEs", 0x01, 0, 11, 1, true},
    };
    for (const auto& c : cases) {
        const RecordTable table = withExtensions(c.dif, c.difes, c.vifes);
        EXPECT_EQ(table.rows.size(), c.rows) << c.what;
        EXPECT_EQ(table.incomplete, c.incomplete) << c.what;
    }
}

TEST(AnswerEnvelope, MostSignificantFirstAnswerReadsItsFieldsTheOtherWayRound) {
    Bytes body = testing::HeaderBytes(Header{});
    // CI 76 in place of 72 announces data with the most significant byte first. It is set before
    // LongFrame runs, so the checksum covers it.
    body[2] = 0x76;
    // Only the data bytes are turned round; DIF, VIF and length keep their places. 23 12 is read
    // as 12 23 in the usual order: day 18, month 3, year 2 * 8 + 0 = 16. The BCD value 04 25 is
    // 425, in tenths 42.5. The length D2 announces a negative BCD number of two bytes, so 12 34
    // gives -1234.
    Append(body, {0x02, 0x6C, 0x23, 0x12,              // 18.03.16
                  0x0A, 0x5A, 0x04, 0x25,              // 42.5 °C
                  0x0A, 0x5E, 0x03, 0x89,              // 38.9 °C
                  0x04, 0x13, 0x00, 0x00, 0x30, 0x39,  // 12.345 m^3
                  0x05, 0x3B, 0x3F, 0x34, 0xFD, 0xF4,  // real 0.707 in 10^-3 m^3/h
                  0x0D, 0x78, 0x03, 'A',  'B',  'C',   // text, first character first
                  0x0D, 0x78, 0xD2, 0x12, 0x34});      // -1234
    const DecodedResponse response = DecodeResponse(LongFrame(body));
    ASSERT_EQ(response.records.size(), 7u);
    const char* values[] = {"18.03.16", "42.500", "38.900", "12.345", "0.000707", "ABC", "-1234"};
    for (std::size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(response.records[i].value, values[i]) << i;
    }
    EXPECT_EQ(response.records[0].iso, "2016-03-18");
    // The header is not turned round: its bytes 78 56 34 12 still read 12345678 under CI 76.
    EXPECT_EQ(response.identification.secondaryAddress, "12345678");
    EXPECT_FALSE(response.incomplete);
}

TEST(AnswerEnvelope, HeaderlessShortAndNonAnswerFramesSayWhatTheyAre) {
    // CI 78: the records follow the CI field; there is no identification to show.
    const DecodedResponse headerless =
        DecodeResponse(LongFrame({0x08, 0x03, 0x78, 0x04, 0x13, 0x39, 0x30, 0x00, 0x00}));
    // The record 04 13 39 30 00 00 starts at frame byte 7, right behind the CI field: 3039 is
    // 12345 and VIF 13 counts litres, hence 12.345 m^3. Read with a full header, the same bytes
    // would pass for an identification.
    ASSERT_EQ(headerless.records.size(), 1u);
    EXPECT_EQ(headerless.records[0].value, "12.345");
    EXPECT_EQ(headerless.identification.primaryAddress, 3);
    EXPECT_EQ(headerless.identification.secondaryAddress, "");
    EXPECT_EQ(headerless.identification.manufacturer, "");
    EXPECT_FALSE(headerless.incomplete);

    // CI 7A: access number, status and two configuration bytes, then the records; no
    // identification either. Cut within those four bytes, the answer is incomplete.
    const DecodedResponse shortHeader = DecodeResponse(
        LongFrame({0x08, 0x04, 0x7A, 0x2A, 0x00, 0x00, 0x00, 0x04, 0x13, 0x39, 0x30, 0x00, 0x00}));
    // Four bytes are skipped after the CI field, so the same record now starts at byte 11.
    ASSERT_EQ(shortHeader.records.size(), 1u);
    EXPECT_EQ(shortHeader.records[0].value, "12.345");
    EXPECT_EQ(shortHeader.identification.primaryAddress, 4);
    EXPECT_EQ(shortHeader.identification.secondaryAddress, "");
    EXPECT_FALSE(shortHeader.incomplete);
    // Only two of the four bytes, access number and status, are there.
    const DecodedResponse shortCut = DecodeResponse(LongFrame({0x08, 0x04, 0x7A, 0x2A, 0x00}));
    EXPECT_TRUE(shortCut.incomplete);
    EXPECT_TRUE(shortCut.records.empty());

    // L = 8: five of the header's twelve bytes; checksum and stop byte stand where the
    // manufacturer would be.
    const DecodedResponse cut =
        DecodeResponse(LongFrame({0x08, 0x02, 0x72, 0x78, 0x56, 0x34, 0x12, 0x24}));
    EXPECT_TRUE(cut.incomplete);
    // The address stands before the CI field and is still shown. The identification stays empty
    // although its four bytes did arrive, because the header as a whole is not complete.
    EXPECT_EQ(cut.identification.primaryAddress, 2);
    EXPECT_EQ(cut.identification.secondaryAddress, "");
    EXPECT_EQ(cut.identification.manufacturer, "");
    EXPECT_TRUE(cut.records.empty());
    // L = 15: the whole header and no record is a complete answer.
    EXPECT_FALSE(DecodeResponse(LongFrame(testing::HeaderBytes(Header{}))).incomplete);

    // A SND_UD (C 53 or 73) is the master's, not an answer.
    for (std::uint8_t control : {0x53, 0x73}) {
        // The bytes 01 7A 08 after CI 51 would pass for a record, yet none may be listed, as the
        // control byte rules the frame out first.
        const DecodedResponse request =
            DecodeResponse(LongFrame({control, 0xFE, 0x51, 0x01, 0x7A, 0x08}));
        // ASSERT leaves the test when the value is absent, because the next line dereferences it.
        // It holds the control byte itself, so that the caller can name the frame type.
        ASSERT_TRUE(request.notAnAnswer) << int{control};
        EXPECT_EQ(*request.notAnAnswer, control);
        EXPECT_STREQ(LongFrameFunctionName(control), "SND_UD");
        EXPECT_TRUE(request.records.empty());
    }
    // An answer is 08 with bits 4 and 5 free; the four values are all their combinations, and none
    // may be taken for a request.
    for (std::uint8_t control : {0x08, 0x18, 0x28, 0x38}) {
        Bytes body = testing::HeaderBytes(Header{});
        body[0] = control;
        EXPECT_FALSE(DecodeResponse(LongFrame(body)).notAnAnswer) << int{control};
    }
}

}  // namespace
}  // namespace qexconf
