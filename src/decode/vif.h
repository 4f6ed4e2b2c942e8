#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qexconf {

// What a record's VIF and VIFE chain say: the description (English, as meters name
// them), the unit and the power of ten the data field is scaled by.
struct VifMeaning {
    std::string description;
    std::string unit;
    int exponent = 0;
    // A VIFE 7F/FF in the chain: whatever follows it is the maker's own.
    bool manufacturerSpecific = false;
    // A VIFE that makes the record the date (and time) of a limit exceed or of a duration's
    // begin or end: the data field is a date, without the quantity's unit.
    bool timePoint = false;
    // What other VIFEs make of the quantity, in chain order: "backward flow", "future value",
    // "additive correction constant", "lower limit value", "number of upper limit exceeds",
    // "duration of first lower limit exceed", "duration of last period". A duration takes the
    // unit of its time (seconds … days) instead of the quantity's, and no power of ten.
    std::vector<std::string> modifiers;
};

// vifes is the record's whole VIFE chain in frame order. After VIF FD and FB the first VIFE
// names the quantity; every other VIFE only modifies it (a time or quantity base, a power
// of ten), so a chain such as FD C8 FF 01 stays a voltage.
VifMeaning DescribeVif(std::uint8_t vif, std::span<const std::uint8_t> vifes);

// True when a VIFE of the chain makes the record a date (and time); the quantity VIFE
// after FD and FB does not count.
bool HasTimePointVife(std::uint8_t vif, std::span<const std::uint8_t> vifes);

// Rescales a value text by 10^exponent: the text is read as a decimal number (its leading
// part, 0 if none) into single precision, multiplied or divided by 10 one step at a time
// in single precision, and written back with three decimals. Exponent 0 leaves the text
// as it is. The NOXA page shows its currents this way, and its users compare them with
// the values they have always seen.
void ScaleByPowerOfTen(std::string& value, std::int8_t exponent);

}  // namespace qexconf
