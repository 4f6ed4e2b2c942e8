/*
 * Pins the text made from packed meter dates and date-times, including field values that no
 * calendar has.
 */
#include "decode/dates.h"

#include <gtest/gtest.h>

namespace qexconf {
namespace {

TEST(DateFields, TypeGPrintsDayMonthYearWithoutRangeChecks) {
    EXPECT_EQ(FormatDateTypeG({0x8C, 0x24}), "12.04.20");
    // The year is split over both bytes: E1 gives the low bits 7, F1 the high bits 15, so 15 * 8 +
    // 7 = 127, shown as 27.
    EXPECT_EQ(FormatDateTypeG({0xE1, 0xF1}), "01.01.27");
    EXPECT_EQ(FormatDateTypeG({0x00, 0x00}), "00.00.00");
    EXPECT_EQ(FormatDateTypeG({0x1F, 0x0F}), "31.15.00");
}

TEST(DateFields, TypeFShowsItsInvalidFlagAndIgnoresSummerTimeAndCentury) {
    EXPECT_EQ(FormatDateTimeTypeF({0x1E, 0x0E, 0x8C, 0x24}), "12.04.20 14:30");
    EXPECT_EQ(FormatDateTimeTypeF({0x1E, 0x8E, 0x8C, 0x24}), "12.04.20 14:30");
    EXPECT_EQ(FormatDateTimeTypeF({0x9E, 0x0E, 0x8C, 0x24}), "invalid");
    EXPECT_EQ(FormatDateTimeTypeF({0x1E, 0x6E, 0x8C, 0x24}), "12.04.20 14:30");
    EXPECT_EQ(FormatDateTimeTypeF({0x7F, 0x7F, 0xFF, 0xFF}), "31.15.27 31:63");
    EXPECT_EQ(FormatDateTimeTypeF({0x00, 0x00, 0x00, 0x00}), "00.00.00 00:00");
}

}  // namespace
}  // namespace qexconf
