#include "decode/vif.h"

#include <gtest/gtest.h>

namespace qexconf {
namespace {

struct VifCase {
    std::uint8_t vif;
    std::uint8_t lastVife;
    const char* valueIn;
    const char* value;
    const char* unit;
    const char* description;
};

TEST(DescribeVif, GivesUnitDescriptionAndScaledValue) {
    const VifCase cases[] = {
        {0x13, 0x00, "12345", "12.345", "m^3", "Volume"},
        {0x03, 0x00, "12345", "12345", "Wh", "Energy"},
        {0x06, 0x00, "12345", "12345000.000", "Wh", "Energy"},
        {0x0E, 0x00, "2", "2000000.000", "J", "Energy"},
        {0x13, 0x00, "-1234", "-1.234", "m^3", "Volume"},
        {0x13, 0x00, "99999999", "100000.000", "m^3", "Volume"},
        {0x10, 0x00, "1", "0.000", "m^3", "Volume"},
        {0x13, 0x00, "5f", "0.005", "m^3", "Volume"},
        {0x1B, 0x00, "7", "7", "kg", "Mass"},
        {0x2B, 0x00, "1500", "1500", "W", "Power"},
        {0x33, 0x00, "1", "1000.000", "J/h", "Power"},
        {0x3B, 0x00, "12", "0.012", "m^3/h", "Volume Flow"},
        {0x47, 0x00, "1", "1", "m^3/min", "Volume Flow ext."},
        {0x4F, 0x00, "1000", "10.000", "m^3/s", "Volume Flow Ext"},
        {0x53, 0x00, "1", "1", "kg/h", "Mass Flow"},
        {0x59, 0x00, "2150", "21.500", "\u00B0C", "Flow Temperature"},
        {0x5D, 0x00, "2150", "21.500", "\u00B0C", "Return Temperature"},
        {0x61, 0x00, "350", "3.500", "K", "Temperature Difference"},
        {0x67, 0x00, "-5", "-5", "\u00B0C", "External Temperature"},
        {0x68, 0x00, "1", "0.001", "bar", "Pressure"},
        {0x22, 0x00, "5", "5", "hours", "On Time"},
        {0x27, 0x00, "5", "5", "days", "Operation Time"},
        {0x70, 0x00, "5", "5", "seconds", "Averaging Duration"},
        {0x75, 0x00, "5", "5", "minutes", "Actuality Duration"},
        {0x6C, 0x00, "12.04.20", "12.04.20", "", "Time Point"},
        {0x6D, 0x00, "12.04.20 14:30", "12.04.20 14:30", "", "Time Point"},
        {0x6E, 0x00, "3", "3", "", "H.C.A"},
        {0x6F, 0x00, "3", "3", "", ""},
        {0x78, 0x00, "12345678", "12345678", "", "Fabrication"},
        {0x7C, 0x00, "abc", "abc", "", ""},
        {0x7F, 0x00, "5", "5", "", "Manufacturer Specific $00"},
        {0xFF, 0x1A, "5", "5", "", "Manufacturer Specific $1A"},
        {0xFF, 0x22, "5", "5", "", "per hour"},
        {0xFB, 0x1A, "5", "5", "", ""},
        {0x93, 0x22, "12345", "12.345", "m^3", "per hour"},
        {0x93, 0x3B, "12345", "12.345", "m^3", "Volume"},
        {0x96, 0x28, "1", "1", "m^3", "increment per input pulse on input channel 0"},
        {0x96, 0x2B, "1", "1", "m^3", "increment per output pulse on output channel 1"},
        {0x83, 0x2F, "1", "1", "Wh", "per K(Kelvin)"},
        {0x83, 0x31, "1", "1", "Wh", "per GJ"},
        {0xFD, 0x48, "2305", "230.500", "V", "Voltage"},
        {0xFD, 0x59, "1234", "1.234", "A", "Current"},
        {0xFD, 0x5C, "1234", "1234", "A", "Current"},
        {0xFD, 0x0E, "1.2", "1.2", "", "Firmware version"},
        {0xFD, 0x8E, "1.2", "1.2", "", "Firmware version"},
        {0xFD, 0x26, "15", "15", "hours", "Storage interval"},
        {0xFD, 0x29, "1", "1", "", "Storage interval year(s)"},
        {0xFD, 0x64, "12", "12", "", "Week number"},
        {0xFD, 0x70, "12", "12", "", ""},
    };
    for (const auto& c : cases) {
        std::string value = c.valueIn;
        std::string unit;
        std::string description;
        DescribeVif(c.vif, c.lastVife, value, unit, description);
        EXPECT_EQ(value, c.value) << std::hex << int{c.vif} << " " << int{c.lastVife};
        EXPECT_EQ(unit, c.unit) << std::hex << int{c.vif} << " " << int{c.lastVife};
        EXPECT_EQ(description, c.description) << std::hex << int{c.vif} << " " << int{c.lastVife};
    }
}

TEST(DescribeVif, LeavesMarkerRowAndEmptyValueAlone) {
    std::string value = " ";
    std::string unit;
    std::string description = "Manufacturer specific data";
    DescribeVif(0x13, 0, value, unit, description);
    EXPECT_EQ(value, " ");
    EXPECT_EQ(unit, "");
    EXPECT_EQ(description, "Manufacturer specific data");

    std::string empty;
    DescribeVif(0x13, 0, empty, unit, description);
    EXPECT_EQ(empty, "");
    EXPECT_EQ(description, "Manufacturer specific data");
}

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
        std::string value = c.in;
        ScaleByPowerOfTen(value, static_cast<std::int8_t>(c.exponent));
        EXPECT_EQ(value, c.out) << '"' << c.in << "\" " << c.exponent;
    }
}

}  // namespace
}  // namespace qexconf
