/*
 * Translates a VIF and its VIFE chain into description, unit, power of ten and flags through
 * tables and bit arithmetic. DescribeVif takes the quantity from the primary tables or, after FD
 * or FB, from the first VIFE, then walks the remaining modifiers in chain order and lets each
 * change the result. HasTimePointVife walks the same Modifiers span, so both agree on which VIFEs
 * count. Codes are looked up with their top bit cleared. ScaleByPowerOfTen stands apart: it
 * rescales a finished value text with a number parser of its own.
 */
#include "decode/vif.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <optional>

#include "decode/value_text.h"

namespace qexconf {

namespace {

// The low two bits choose the unit, so a whole code can be passed: 0x22 gives index 2, hours. The
// mask also keeps the index inside the table.
const char* TimeUnit(unsigned code) {
    static constexpr const char* kUnits[] = {"seconds", "minutes", "hours", "days"};
    return kUnits[code & 3u];
}

// An empty exponent marks a quantity without a scale, which DescribeVif turns into 0. A wholly
// empty meaning says that no table knew the code.
struct PrimaryMeaning {
    std::string description;
    std::string unit;
    std::optional<int> exponent;
};

// Both first and last belong to the range.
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

// VIF 0x13 gives (0x13 & 7) - 6 = -3, so the volume counts in 10^-3 m^3. The mask has to fit the
// width of the range: 0x5E & 3 is 2, which gives 10^-1 °C, while & 7 would give 6 and a wrong
// exponent.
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

// Each range starts at a multiple of four, which lets TimeUnit read the unit from the low bits of
// the code: 0x72 is an averaging duration in hours.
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

// FD and FB become 0x7D and 0x7B here and match no row, so without a VIFE behind them they yield
// an empty meaning. lastVife matters just for code 0x7F.
PrimaryMeaning LookUpPrimary(std::uint8_t vif, std::uint8_t lastVife) {
    const std::uint8_t v = vif & 0x7F;
    if (v == 0x6E) {
        return {"H.C.A", "", std::nullopt};
    }
    if (v == 0x78) {
        return {"Fabrication", "", std::nullopt};
    }
    if (v == 0x7F) {
        // With an empty chain DescribeVif passes 0 as lastVife, and the text ends in "$00".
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

// Time units of the codes that count from hours on.
const char* LongTimeUnit(unsigned code) {
    static constexpr const char* kUnits[] = {"hours", "days", "months", "years"};
    return kUnits[code & 3u];
}

struct ExtensionText {
    std::uint8_t code;
    const char* description;
    const char* unit;
};

// The quantities after VIF FD without a scale, by their code.
constexpr ExtensionText kExtensionTexts[] = {
    {0x08, "Access Number", ""},
    {0x09, "Medium", ""},
    {0x0A, "Manufacturer", ""},
    {0x0B, "Parameter set identification", ""},
    {0x0C, "Model / Version", ""},
    {0x0D, "Hardware version", ""},
    {0x0E, "Firmware version", ""},
    {0x0F, "Software version", ""},
    {0x10, "Customer location", ""},
    {0x11, "Customer", ""},
    {0x12, "Access code user", ""},
    {0x13, "Access code operator", ""},
    {0x14, "Access code system operator", ""},
    {0x15, "Access code developer", ""},
    {0x16, "Password", ""},
    {0x17, "Error flags", ""},
    {0x18, "Error mask", ""},
    {0x1A, "Digital Output", ""},
    {0x1B, "Digital Input", ""},
    {0x1C, "Baud rate", "baud"},
    {0x1D, "Response delay time", "bit times"},
    {0x1E, "Retry", ""},
    {0x20, "First storage number for cyclic storage", ""},
    {0x21, "Last storage number for cyclic storage", ""},
    {0x22, "Size of storage block", ""},
    {0x28, "Storage interval month(s)", ""},
    {0x29, "Storage interval year(s)", ""},
    {0x30, "Start of tariff", ""},
    {0x38, "Period of tariff", "months"},
    {0x39, "Period of tariff", "years"},
    {0x3A, "Dimensionless", ""},
    {0x60, "Reset counter", ""},
    {0x61, "Cumulation counter", ""},
    {0x62, "Control signal", ""},
    {0x63, "Day of week", ""},
    {0x64, "Week number", ""},
    {0x65, "Time point of day change", ""},
    {0x66, "State of parameter activation", ""},
    {0x67, "Special supplier information", ""},
    {0x70, "Date and time of battery change", ""},
};

// The quantity a VIFE names after VIF FD.
PrimaryMeaning LookUpExtension(std::uint8_t vife) {
    const std::uint8_t e = vife & 0x7F;
    for (const auto& text : kExtensionTexts) {
        if (text.code == e) {
            return {text.description, text.unit, std::nullopt};
        }
    }
    if (e <= 0x03) {
        // The low two bits run from 10^-3 to 10^0: code 0x01 gives 1 - 3 = -2, hundredths.
        return {"Credit", "", (e & 3) - 3};
    }
    // Codes up to 0x03 have already returned, so this test sees 0x04 to 0x07 and needs no lower
    // bound.
    if (e <= 0x07) {
        return {"Debit", "", (e & 3) - 3};
    }
    if (e >= 0x24 && e <= 0x27) {
        return {"Storage interval", TimeUnit(e), std::nullopt};
    }
    if (e >= 0x2C && e <= 0x2F) {
        return {"Duration since last readout", TimeUnit(e), std::nullopt};
    }
    // 0x30 is a row of the table above, so this range begins at the second unit: 0x31 is minutes,
    // 0x33 days.
    if (e >= 0x31 && e <= 0x33) {
        return {"Duration of tariff", TimeUnit(e), std::nullopt};
    }
    if (e >= 0x34 && e <= 0x37) {
        return {"Period of tariff", TimeUnit(e), std::nullopt};
    }
    if (e >= 0x40 && e <= 0x4F) {
        // Four low bits give sixteen steps: 0x48 is 8 - 9 = -1, tenths of a volt.
        return {"Voltage", "V", (e & 0x0F) - 9};
    }
    if (e >= 0x50 && e <= 0x5F) {
        // 0x59 is 9 - 12 = -3, so the data field counts milliamperes.
        return {"Current", "A", (e & 0x0F) - 12};
    }
    if (e >= 0x68 && e <= 0x6B) {
        return {"Duration since last cumulation", LongTimeUnit(e), std::nullopt};
    }
    if (e >= 0x6C && e <= 0x6F) {
        return {"Operating time battery", LongTimeUnit(e), std::nullopt};
    }
    return {};
}

// The quantity a VIFE names after VIF FB; each row is a range whose low bits n give the
// exponent n plus the offset.
struct SecondExtensionRange {
    std::uint8_t first;
    std::uint8_t last;
    const char* description;
    const char* unit;
    int exponentOffset;
};

// In a row of a single code n is 0 and the offset is the whole exponent: 0x21 counts tenths of a
// cubic foot. Rows must not overlap, since the first match wins.
constexpr SecondExtensionRange kSecondExtension[] = {
    {0x00, 0x01, "Energy", "MWh", -1},
    {0x02, 0x03, "Reactive Energy", "kVARh", 0},
    {0x04, 0x07, "Apparent Energy", "kVAh", 0},
    {0x08, 0x09, "Energy", "GJ", -1},
    {0x0C, 0x0F, "Energy", "MCal", -1},
    {0x10, 0x11, "Volume", "m^3", 2},
    {0x14, 0x17, "Reactive Power", "kVAR", -3},
    {0x18, 0x19, "Mass", "t", 2},
    {0x1A, 0x1B, "Relative Humidity", "%", -1},
    {0x20, 0x20, "Volume", "feet^3", 0},
    {0x21, 0x21, "Volume", "feet^3", -1},
    {0x22, 0x23, "Volume", "US gal", -1},
    {0x24, 0x24, "Volume Flow", "US gal/min", -3},
    {0x25, 0x25, "Volume Flow", "US gal/min", 0},
    {0x26, 0x26, "Volume Flow", "US gal/h", 0},
    {0x28, 0x29, "Power", "MW", -1},
    {0x2C, 0x2F, "Frequency", "Hz", -3},
    {0x30, 0x31, "Power", "GJ/h", -1},
    {0x34, 0x37, "Apparent Power", "kVA", -3},
    {0x58, 0x5B, "Flow Temperature", "\u00B0F", -3},
    {0x5C, 0x5F, "Return Temperature", "\u00B0F", -3},
    {0x60, 0x63, "Temperature Difference", "\u00B0F", -3},
    {0x64, 0x67, "External Temperature", "\u00B0F", -3},
    {0x70, 0x73, "Cold / Warm Temperature Limit", "\u00B0F", -3},
    {0x74, 0x77, "Cold / Warm Temperature Limit", "\u00B0C", -3},
    {0x78, 0x7F, "Cumulative count max power", "W", -3},
};

PrimaryMeaning LookUpSecondExtension(std::uint8_t vife) {
    const std::uint8_t e = vife & 0x7F;
    for (const auto& range : kSecondExtension) {
        if (e >= range.first && e <= range.last) {
            // The distance from first is used instead of the low bits because some rows start in
            // the middle of a block of eight: 0x1B is 1 past 0x1A, which gives 1 - 1 = 0, whole
            // percent.
            const int n = e - range.first;
            return {range.description, range.unit, n + range.exponentOffset};
        }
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
        // The lowest bit is the channel number: 0x28 is channel 0, 0x29 channel 1.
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
    // Texts such as "", "-" or "." end here. ".5" and "5." pass, as one digit on either side of
    // the point is enough.
    if (digitCount == 0) {
        return 0.0f;
    }
    bool negativeExponent = false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t exponent = i + 1;
        const bool signedExponent =
            exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-');
        // The exponent is taken only when a digit follows it. In "12e" or "12e+" i stays at the
        // letter and the text reads as 12.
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
    // from_chars leaves magnitude unchanged when the result is out of range, so the sign of the
    // exponent decides: "1e999" becomes infinity, "1e-999" becomes 0.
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
    // Returning early leaves the text unformatted: "12" stays "12" and does not become "12.000".
    if (exponent == 0) {
        return;
    }
    float number = ParseLeadingDecimal(value);
    // The sign of the exponent decides which of the two loops runs: "2.5" with -2 is divided twice
    // and gives "0.025". Each step rounds to single precision, so a single multiplication by a
    // power of ten could change the printed digits.
    for (int step = 0; step < exponent; ++step) {
        number = number * 10.0f;
    }
    for (int step = 0; step > exponent; --step) {
        number = number / 10.0f;
    }
    value = FormatFixed3(number);
}

namespace {

// The VIFEs of a chain that modify its quantity, up to a maker's VIFE 7F (included): after
// FD and FB the first VIFE is the quantity itself, after 7F/FF all are the maker's.
std::span<const std::uint8_t> Modifiers(std::uint8_t vif, std::span<const std::uint8_t> vifes) {
    if ((vif == 0xFD || vif == 0xFB) && !vifes.empty()) {
        // A VIF without its top bit announces no VIFEs, so whatever was passed is ignored. After
        // VIF 7F or FF nothing is returned either, and the manufacturerSpecific flag stays false.
        vifes = vifes.subspan(1);
    } else if ((vif & 0x80) == 0 || (vif & 0x7F) == 0x7F) {
        return {};
    }
    for (std::size_t i = 0; i < vifes.size(); ++i) {
        if ((vifes[i] & 0x7F) == 0x7F) {
            // The 7F itself stays in the span because DescribeVif sets manufacturerSpecific when
            // it meets it.
            return vifes.first(i + 1);
        }
    }
    return vifes;
}

// Date (and time) of the begin or end of a limit exceed or of a duration.
bool IsTimePointVife(std::uint8_t e) {
    return (e >= 0x40 && e <= 0x4F && (e & 0x02) != 0) || e == 0x6A || e == 0x6B || e == 0x6E ||
           e == 0x6F;
}

// These are compared with codes whose top bit is already cleared, so 0x7D matches a chain byte FD
// as well as 7D.
constexpr std::uint8_t kTimesThousand = 0x7D;
constexpr std::uint8_t kBackwardFlow = 0x3C;
constexpr std::uint8_t kFutureValue = 0x7E;

std::string LimitName(std::uint8_t e) {
    return (e & 0x08) != 0 ? "upper limit" : "lower limit";
}

std::string FirstOrLast(std::uint8_t e) {
    return (e & 0x04) != 0 ? "last" : "first";
}

// Limit values, their exceeds and durations (E100 u00x, E101 ufnn, E110 0fnn): the words for
// the description, for a duration the code of its time unit; a number of exceeds is a count.
struct LimitModifier {
    std::string words;
    std::optional<unsigned> durationUnit;
    bool count = false;
};

std::optional<LimitModifier> LookUpLimit(std::uint8_t e) {
    if (e == 0x40 || e == 0x48) {
        return LimitModifier{LimitName(e) + " value", std::nullopt};
    }
    if (e == 0x41 || e == 0x49) {
        return LimitModifier{"number of " + LimitName(e) + " exceeds", std::nullopt, true};
    }
    if (e >= 0x50 && e <= 0x5F) {
        // 0x5E has bits 0x04 and 0x08 set and 2 in its low two bits, so it reads "duration of last
        // upper limit exceed" and is counted in hours.
        return LimitModifier{"duration of " + FirstOrLast(e) + " " + LimitName(e) + " exceed",
                             e & 3u};
    }
    if (e >= 0x60 && e <= 0x67) {
        // Bit 0x08 is clear throughout this range, so no limit is named: 0x65 is the duration of
        // the last period, in minutes.
        return LimitModifier{"duration of " + FirstOrLast(e) + " period", e & 3u};
    }
    return std::nullopt;
}

// The VIFEs that leave the quantity's unit but say what of it the value is.
std::optional<std::string> LookUpMeaningModifier(std::uint8_t e) {
    if (e == kBackwardFlow) {
        return "backward flow";
    }
    if (e == kFutureValue) {
        return "future value";
    }
    // The same four codes also shift the exponent in ApplyScaleModifier, so a change to this range
    // has to be made in both places.
    if (e >= 0x78 && e <= 0x7B) {
        return "additive correction constant";
    }
    return std::nullopt;
}

// Adds to the exponent, so several scale VIFEs in one chain accumulate: 0x74 adds 4 - 6 = -2, 0x79
// adds 1 - 3 = -2, and 0x76 changes nothing. Other codes leave the exponent alone.
void ApplyScaleModifier(std::uint8_t e, VifMeaning& meaning) {
    if (e >= 0x70 && e <= 0x77) {
        meaning.exponent += (e & 7) - 6;
    } else if (e >= 0x78 && e <= 0x7B) {
        meaning.exponent += (e & 3) - 3;
    } else if (e == kTimesThousand) {
        meaning.exponent += 3;
    }
}

}  // namespace

bool HasTimePointVife(std::uint8_t vif, std::span<const std::uint8_t> vifes) {
    for (std::uint8_t modifier : Modifiers(vif, vifes)) {
        if (IsTimePointVife(modifier & 0x7F)) {
            return true;
        }
    }
    return false;
}

VifMeaning DescribeVif(std::uint8_t vif, std::span<const std::uint8_t> vifes) {
    const std::uint8_t lastVife = vifes.empty() ? 0 : vifes.back();
    PrimaryMeaning quantity = LookUpPrimary(vif, lastVife);
    // The first VIFE replaces the primary result completely. If the extension table does not know
    // it, the meaning is empty, but the modifiers behind it still apply.
    if ((vif == 0xFD || vif == 0xFB) && !vifes.empty()) {
        quantity =
            vif == 0xFD ? LookUpExtension(vifes.front()) : LookUpSecondExtension(vifes.front());
    }
    VifMeaning meaning;
    meaning.description = quantity.description;
    meaning.unit = quantity.unit;
    meaning.exponent = quantity.exponent.value_or(0);
    std::optional<unsigned> durationUnit;
    bool count = false;
    for (std::uint8_t modifier : Modifiers(vif, vifes)) {
        const std::uint8_t e = modifier & 0x7F;
        if (e == 0x7F) {
            meaning.manufacturerSpecific = true;
        } else if (auto base = LookUpCombinable(e)) {
            meaning.description = *base;
        } else if (IsTimePointVife(e)) {
            meaning.timePoint = true;
        } else if (auto limit = LookUpLimit(e)) {
            meaning.modifiers.push_back(limit->words);
            // A modifier without a time unit keeps the one found earlier; of several durations the
            // last decides.
            durationUnit = limit->durationUnit ? limit->durationUnit : durationUnit;
            count = count || limit->count;
        } else if (auto words = LookUpMeaningModifier(e)) {
            meaning.modifiers.push_back(*words);
        }
        // Runs for each modifier, whichever branch matched, because the codes 0x78 to 0x7B both
        // add words and change the scale.
        ApplyScaleModifier(e, meaning);
    }
    // Settled after the loop, so a scale VIFE has no effect here whether it stands before or after
    // the deciding one. VIF 0x93 alone is a volume at 10^-3 m^3; with VIFE 0x52 the unit becomes
    // hours and the exponent 0. A time point or a count takes precedence over a duration.
    if (meaning.timePoint || count) {
        meaning.unit.clear();
        meaning.exponent = 0;
    } else if (durationUnit) {
        meaning.unit = TimeUnit(*durationUnit);
        meaning.exponent = 0;
    }
    return meaning;
}

}  // namespace qexconf
