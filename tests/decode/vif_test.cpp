/*
 * Checks the two helpers that give a record its meaning. DescribeVif turns a VIF and its VIFEs
 * into unit, description and power of ten, and ScaleByPowerOfTen applies such a power to a value's
 * text in place. Both are called directly with bytes or text, so no frame is needed, and each case
 * stands on its own.
 */
#include "decode/vif.h"

#include <gtest/gtest.h>

#include <vector>

namespace qexconf {
namespace {

struct VifCase {
    std::uint8_t vif;
    // In the order sent, with bit 7 still set on each one that has a successor; DescribeVif has to
    // mask that bit itself.
    std::vector<std::uint8_t> vifes;
    const char* unit;
    // The bare meaning. Notes such as "(manufacturer specific)" are not part of it, though the
    // record rows show them.
    const char* description;
    // The sum over the VIF and the VIFEs that scale it.
    int exponent;
};

// VIF FD or FB hands the choice of quantity to the first VIFE, and later ones modify it: FD C9 74
// is voltage with 10^(9-9) = 0 and then -2. Under an ordinary VIF every VIFE is a modifier. 93 A2
// 74 starts as volume with -3, A2 replaces the description by "per hour", and 74 adds -2 for a
// total of -5.
TEST(DescribeVif, GivesUnitDescriptionAndPowerOfTen) {
    // After VIFE FF the bytes belong to the maker, so FD C8 FF 01 keeps voltage and -1. VIF FF
    // shows the last VIFE as its code, 74 for A2 74, and VIF 7F with no VIFE shows 00. DA 6F loses
    // the unit because its value is a date.
    const VifCase cases[] = {
        {0x13, {}, "m^3", "Volume", -3},
        {0x03, {}, "Wh", "Energy", 0},
        {0x06, {}, "Wh", "Energy", 3},
        {0x0E, {}, "J", "Energy", 6},
        {0x10, {}, "m^3", "Volume", -6},
        {0x1B, {}, "kg", "Mass", 0},
        {0x2B, {}, "W", "Power", 0},
        {0x33, {}, "J/h", "Power", 3},
        {0x3B, {}, "m^3/h", "Volume Flow", -3},
        {0x47, {}, "m^3/min", "Volume Flow ext.", 0},
        {0x4F, {}, "m^3/s", "Volume Flow Ext", -2},
        {0x53, {}, "kg/h", "Mass Flow", 0},
        {0x59, {}, "\u00B0C", "Flow Temperature", -2},
        {0x5D, {}, "\u00B0C", "Return Temperature", -2},
        {0x61, {}, "K", "Temperature Difference", -2},
        {0x67, {}, "\u00B0C", "External Temperature", 0},
        {0x68, {}, "bar", "Pressure", -3},
        {0x22, {}, "hours", "On Time", 0},
        {0x27, {}, "days", "Operation Time", 0},
        {0x70, {}, "seconds", "Averaging Duration", 0},
        {0x75, {}, "minutes", "Actuality Duration", 0},
        {0x6C, {}, "", "Time Point", 0},
        {0x6D, {}, "", "Time Point", 0},
        {0xED, {0x7E}, "", "Time Point", 0},
        {0x6E, {}, "", "H.C.A", 0},
        {0x6F, {}, "", "", 0},
        {0x78, {}, "", "Fabrication", 0},
        {0x7C, {}, "", "", 0},
        {0x7F, {}, "", "Manufacturer Specific $00", 0},
        {0xFF, {0x1A}, "", "Manufacturer Specific $1A", 0},
        {0xFF, {0xA2, 0x74}, "", "Manufacturer Specific $74", 0},
        {0x93, {0x22}, "m^3", "per hour", -3},
        {0x93, {0x3B}, "m^3", "Volume", -3},
        {0x93, {0xA2, 0x74}, "m^3", "per hour", -5},
        {0x96, {0x28}, "m^3", "increment per input pulse on input channel 0", 0},
        {0x96, {0x2B}, "m^3", "increment per output pulse on output channel 1", 0},
        {0x83, {0x2F}, "Wh", "per K(Kelvin)", 0},
        {0x83, {0x31}, "Wh", "per GJ", 0},
        {0x83, {0x78}, "Wh", "Energy", -3},
        {0x83, {0x7B}, "Wh", "Energy", 0},
        {0xFD, {0x48}, "V", "Voltage", -1},
        {0xFD, {0xC8, 0xFF, 0x01}, "V", "Voltage", -1},
        {0xFD, {0xDB, 0xFF, 0x01}, "A", "Current", -1},
        {0xFD, {0xC9, 0x74}, "V", "Voltage", -2},
        {0xFD, {0x59}, "A", "Current", -3},
        {0xFD, {0x5C}, "A", "Current", 0},
        {0xFD, {0x0E}, "", "Firmware version", 0},
        {0xFD, {0x8E, 0x22}, "", "per hour", 0},
        {0xFD, {0x26}, "hours", "Storage interval", 0},
        {0xFD, {0x29}, "", "Storage interval year(s)", 0},
        {0xFD, {0x64}, "", "Week number", 0},
        {0xFD, {0x17}, "", "Error flags", 0},
        {0xFD, {0x3A}, "", "Dimensionless", 0},
        {0xFD, {0x08}, "", "Access Number", 0},
        {0xFD, {0x10}, "", "Customer location", 0},
        {0xFD, {0x61}, "", "Cumulation counter", 0},
        {0xFD, {0x6D}, "days", "Operating time battery", 0},
        {0xFD, {0x02}, "", "Credit", -1},
        {0xFD, {0x7E}, "", "", 0},
        {0xFB, {0x00}, "MWh", "Energy", -1},
        {0xFB, {0x81, 0x22}, "MWh", "per hour", 0},
        {0xFB, {0x09}, "GJ", "Energy", 0},
        {0xFB, {0x11}, "m^3", "Volume", 3},
        {0xFB, {0x18}, "t", "Mass", 2},
        {0xFB, {0x1B}, "%", "Relative Humidity", 0},
        {0xFB, {0x2E}, "Hz", "Frequency", -1},
        {0xFB, {0x29}, "MW", "Power", 0},
        {0xFB, {0x30}, "GJ/h", "Power", -1},
        {0xFB, {0x59}, "\u00B0F", "Flow Temperature", -2},
        {0xFB, {0x75}, "\u00B0C", "Cold / Warm Temperature Limit", -2},
        {0xFB, {0x1E}, "", "", 0},
        {0xDA, {0x6F}, "", "Flow Temperature", 0},
        {0x83, {0x7D}, "Wh", "Energy", 3},
    };
    for (const auto& c : cases) {
        const VifMeaning meaning = DescribeVif(c.vif, c.vifes);
        // Only labels a failure; back() on an empty vector is undefined, hence the 0.
        const int last = c.vifes.empty() ? 0 : c.vifes.back();
        // int{} is needed because a uint8_t would be streamed as a character.
        EXPECT_EQ(meaning.unit, c.unit) << std::hex << int{c.vif} << " " << last;
        EXPECT_EQ(meaning.description, c.description) << std::hex << int{c.vif} << " " << last;
        EXPECT_EQ(meaning.exponent, c.exponent) << std::hex << int{c.vif} << " " << last;
    }
}

// Before FF, 74 would mean 10^-2 and give -5; behind it the byte is the maker's own and the
// volume's -3 stands.
TEST(DescribeVif, MakersVifeEndsTheModifiers) {
    const std::vector<std::uint8_t> chain = {0xFF, 0x74};
    const VifMeaning meaning = DescribeVif(0x93, chain);
    EXPECT_TRUE(meaning.manufacturerSpecific);
    EXPECT_EQ(meaning.exponent, -3);
    EXPECT_FALSE(DescribeVif(0x13, {}).manufacturerSpecific);
}

// Exponent 0 leaves the text untouched, even "1e39". Otherwise the leading decimal is read as a
// float and printed with three decimals: 16777217 rounds to 16777216 and gives 167772160.000.
// Reading stops at the first character that does not fit, so "12.04.20" counts as 12.04 and "0x10"
// as 0, and text with no number counts as 0. Anything beyond the float range becomes inf with its
// sign.
TEST(ScaleByPowerOfTen, ReadsLeadingDecimalAndScalesInSinglePrecision) {
    const struct {
        const char* in;
        int exponent;
        const char* out;
    } cases[] = {
        {"12345", 0, "12345"},
        {"12345", -3, "12.345"},
        {"12345", 3, "12345000.000"},
        {"16777217", 0, "16777217"},
        {"16777217", 1, "167772160.000"},
        {"1.5e2", 1, "1500.000"},
        {"  7", 1, "70.000"},
        {"+7", -1, "0.700"},
        {".5", 1, "5.000"},
        {"abc", 2, "0.000"},
        {"", 1, "0.000"},
        {"-", 1, "0.000"},
        {"0x10", 1, "0.000"},
        {"inf", 1, "0.000"},
        {"12.04.20", -1, "1.204"},
        {"3e", 1, "30.000"},
        {"1e-999", 1, "0.000"},
        {"-0", 1, "-0.000"},
        {"1e39", 0, "1e39"},
        {"1e39", 1, "inf"},
        {"3e38", 1, "inf"},
        {"-1e40", -1, "-inf"},
    };
    for (const auto& c : cases) {
        // A fresh string for each case, as the call overwrites it.
        std::string value = c.in;
        ScaleByPowerOfTen(value, static_cast<std::int8_t>(c.exponent));
        // The quotes make leading spaces and the empty input visible in a failure.
        EXPECT_EQ(value, c.out) << '"' << c.in << "\" " << c.exponent;
    }
}

}  // namespace
}  // namespace qexconf
