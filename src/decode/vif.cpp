#include "decode/vif.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <optional>

#include "decode/value_text.h"

namespace qexconf {

namespace {

const char* TimeUnit(unsigned code) {
    static constexpr const char* kUnits[] = {"seconds", "minutes", "hours", "days"};
    return kUnits[code & 3u];
}

struct PrimaryMeaning {
    std::string description;
    std::string unit;
    std::optional<int> exponent;
};

struct PrimaryRange {
    std::uint8_t first;
    std::uint8_t last;
    const char* description;
    const char* unit;
    int exponentOffset;
};

// Ranges whose exponent is the VIF's low bits plus an offset; the mask picks n (7) or m (3).
struct ScaledRange {
    PrimaryRange range;
    std::uint8_t mask;
};

constexpr ScaledRange kScaledRanges[] = {
    {{0x00, 0x07, "Energy", "Wh", -3}, 7},
    {{0x08, 0x0F, "Energy", "J", 0}, 7},
    {{0x10, 0x17, "Volume", "m^3", -6}, 7},
    {{0x18, 0x1F, "Mass", "kg", -3}, 7},
    {{0x28, 0x2F, "Power", "W", -3}, 7},
    {{0x30, 0x37, "Power", "J/h", 0}, 7},
    {{0x38, 0x3F, "Volume Flow", "m^3/h", -6}, 7},
    {{0x40, 0x47, "Volume Flow ext.", "m^3/min", -7}, 7},
    {{0x48, 0x4F, "Volume Flow Ext", "m^3/s", -9}, 7},
    {{0x50, 0x57, "Mass Flow", "kg/h", -3}, 7},
    {{0x58, 0x5B, "Flow Temperature", "\u00B0C", -3}, 3},
    {{0x5C, 0x5F, "Return Temperature", "\u00B0C", -3}, 3},
    {{0x60, 0x63, "Temperature Difference", "K", -3}, 3},
    {{0x64, 0x67, "External Temperature", "\u00B0C", -3}, 3},
    {{0x68, 0x6B, "Pressure", "bar", -3}, 3},
};

struct DurationRange {
    std::uint8_t first;
    std::uint8_t last;
    const char* description;
};

constexpr DurationRange kDurationRanges[] = {
    {0x20, 0x23, "On Time"},
    {0x24, 0x27, "Operation Time"},
    {0x70, 0x73, "Averaging Duration"},
    {0x74, 0x77, "Actuality Duration"},
};

std::string HexUpper2(std::uint8_t value) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    return {kDigits[value >> 4], kDigits[value & 0x0F]};
}

PrimaryMeaning LookUpPrimary(std::uint8_t vif, std::uint8_t lastVife) {
    const std::uint8_t v = vif & 0x7F;
    if (v == 0x6E) {
        return {"H.C.A", "", std::nullopt};
    }
    if (v == 0x78) {
        return {"Fabrication", "", std::nullopt};
    }
    if (v == 0x7F) {
        return {"Manufacturer Specific $" + HexUpper2(lastVife), "", std::nullopt};
    }
    if (v == 0x6C || v == 0x6D) {
        return {"Time Point", "", std::nullopt};
    }
    for (const auto& [range, mask] : kScaledRanges) {
        if (v >= range.first && v <= range.last) {
            return {range.description, range.unit, (v & mask) + range.exponentOffset};
        }
    }
    for (const auto& range : kDurationRanges) {
        if (v >= range.first && v <= range.last) {
            return {range.description, TimeUnit(v), std::nullopt};
        }
    }
    return {};
}

// The VIF extension table that follows VIF 0xFD.
PrimaryMeaning LookUpExtension(std::uint8_t lastVife) {
    const std::uint8_t e = lastVife & 0x7F;
    switch (e) {
        case 0x0B:
            return {"Parameter set identification", "", std::nullopt};
        case 0x0C:
            return {"Model / Version", "", std::nullopt};
        case 0x0D:
            return {"Hardware version", "", std::nullopt};
        case 0x0E:
            return {"Firmware version", "", std::nullopt};
        case 0x0F:
            return {"Software version", "", std::nullopt};
        case 0x1A:
            return {"Digital Output", "", std::nullopt};
        case 0x1B:
            return {"Digital Input", "", std::nullopt};
        case 0x1E:
            return {"Retry", "", std::nullopt};
        case 0x28:
            return {"Storage interval month(s)", "", std::nullopt};
        case 0x29:
            return {"Storage interval year(s)", "", std::nullopt};
        case 0x60:
            return {"Reset counter", "", std::nullopt};
        case 0x62:
            return {"Control signal", "", std::nullopt};
        case 0x63:
            return {"Day of week", "", std::nullopt};
        case 0x64:
            return {"Week number", "", std::nullopt};
        default:
            break;
    }
    if (e >= 0x24 && e <= 0x27) {
        return {"Storage interval", TimeUnit(e), std::nullopt};
    }
    if (e >= 0x40 && e <= 0x4F) {
        return {"Voltage", "V", (e & 0x0F) - 9};
    }
    if (e >= 0x50 && e <= 0x5F) {
        return {"Current", "A", (e & 0x0F) - 12};
    }
    return {};
}

// Combinable VIFEs that name a time or quantity base; nothing when the VIFE is not one.
std::optional<std::string> LookUpCombinable(std::uint8_t lastVife) {
    static constexpr const char* kBases[] = {
        "per second", "per minute", "per hour", "per day",
        "per week",   "per month",  "per year", "per revolution / measurement"};
    const std::uint8_t e = lastVife & 0x7F;
    if (e >= 0x20 && e <= 0x27) {
        return kBases[e - 0x20];
    }
    if (e == 0x28 || e == 0x29) {
        return "increment per input pulse on input channel " + std::to_string(e & 1);
    }
    if (e == 0x2A || e == 0x2B) {
        return "increment per output pulse on output channel " + std::to_string(e & 1);
    }
    switch (e) {
        case 0x2C:
            return "per liter";
        case 0x2D:
            return "per m^3";
        case 0x2E:
            return "per kg";
        case 0x2F:
            return "per K(Kelvin)";
        case 0x30:
            return "per kWh";
        case 0x31:
            return "per GJ";
        default:
            return std::nullopt;
    }
}

// The leading part of a text that is a decimal floating-point literal, as atof reads it:
// blanks, sign, digits, point, digits, exponent; no hexadecimal, no "inf" or "nan".
// Held in single precision, as the value has always been.
float ParseLeadingDecimal(const std::string& text) {
    auto isDigit = [&](std::size_t at) {
        return at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]));
    };
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) {
        ++i;
    }
    const bool negative = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        ++i;
    }
    const std::size_t mantissaStart = i;
    std::size_t digitCount = 0;
    for (; isDigit(i); ++i) {
        ++digitCount;
    }
    if (i < text.size() && text[i] == '.') {
        for (++i; isDigit(i); ++i) {
            ++digitCount;
        }
    }
    if (digitCount == 0) {
        return 0.0f;
    }
    bool negativeExponent = false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t exponent = i + 1;
        const bool signedExponent =
            exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-');
        if (isDigit(exponent + (signedExponent ? 1 : 0))) {
            negativeExponent = signedExponent && text[exponent] == '-';
            exponent += signedExponent ? 1 : 0;
            while (isDigit(exponent)) {
                ++exponent;
            }
            i = exponent;
        }
    }
    double magnitude = 0.0;
    const auto result = std::from_chars(text.data() + mantissaStart, text.data() + i, magnitude);
    if (result.ec == std::errc::result_out_of_range) {
        magnitude = negativeExponent ? 0.0 : HUGE_VAL;
    }
    // Beyond half a step above the largest float the conversion rounds to infinity.
    constexpr double kFloatOverflow = 0x1.ffffffp127;
    const float single = magnitude >= kFloatOverflow ? HUGE_VALF : static_cast<float>(magnitude);
    return negative ? -single : single;
}

}  // namespace

void ScaleByPowerOfTen(std::string& value, std::int8_t exponent) {
    if (exponent == 0) {
        return;
    }
    float number = ParseLeadingDecimal(value);
    for (int step = 0; step < exponent; ++step) {
        number = number * 10.0f;
    }
    for (int step = 0; step > exponent; --step) {
        number = number / 10.0f;
    }
    value = FormatFixed3(number);
}

void DescribeVif(std::uint8_t vif, std::uint8_t lastVife, std::string& value, std::string& unit,
                 std::string& description) {
    if (value.empty() || value == " ") {
        return;
    }
    std::string scaled = value;
    const PrimaryMeaning primary = LookUpPrimary(vif, lastVife);
    unit = primary.unit;
    description = primary.description;
    if (primary.exponent) {
        ScaleByPowerOfTen(scaled, static_cast<std::int8_t>(*primary.exponent));
    }
    const bool extended = (vif & 0x80) != 0 && vif != 0xFB;
    if (extended && vif == 0xFD) {
        const PrimaryMeaning extension = LookUpExtension(lastVife);
        description = extension.description;
        if (!extension.unit.empty()) {
            unit = extension.unit;
        }
        if (extension.exponent) {
            ScaleByPowerOfTen(scaled, static_cast<std::int8_t>(*extension.exponent));
        }
    } else if (extended) {
        if (auto base = LookUpCombinable(lastVife)) {
            description = *base;
        }
    }
    value = scaled;
}

}  // namespace qexconf
