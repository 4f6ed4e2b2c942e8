#pragma once

#include <cstdint>
#include <string>

namespace qexconf {

// Gives a record its unit and description (English, as meters name them) and applies
// the power of ten of the VIF to the value text. The value " " marks
// the manufacturer-data row and an empty value no row: both are left as they are.
// lastVife is the last VIFE of the record, 0 when the VIF has no extension.
void DescribeVif(std::uint8_t vif, std::uint8_t lastVife, std::string& value, std::string& unit,
                 std::string& description);

// Rescales a value text by 10^exponent: the text is read as a decimal number (its leading
// part, 0 if none) into single precision, multiplied or divided by 10 one step at a time
// in single precision, and written back with three decimals. Exponent 0 leaves the text
// as it is. The single precision is what the meters' users have always seen: 99999999 m^3
// scaled by 10^-3 shows 100000.000.
void ScaleByPowerOfTen(std::string& value, std::int8_t exponent);

}  // namespace qexconf
