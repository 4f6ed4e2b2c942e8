#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "decode/byte_view.h"

namespace qexconf {

// The printf formats of the meter values, written without the C locale: the Qt program sets
// the user's locale, and a German one would turn the decimal point of "%.03f" into a comma.

// "%d", "%ld", "%I64d"
std::string FormatInteger(std::int64_t value);
// "%.03f"
std::string FormatFixed3(double value);
// A whole number the meter sent, times 10^exponent, written exactly: three decimals as
// "%.03f" gives them, more where the exponent needs more (1 at 10^-6 is 0.000001).
// Exponent 0 gives the number as "%I64d".
std::string FormatScaledInteger(std::int64_t number, int exponent);
// A real the meter sent, times 10^exponent: the fewest decimal digits that give back the same
// single-precision value (about seven), shifted by the exponent and written exactly, with at
// least three decimals. NaN and the infinities are said in words: "not a number",
// "infinity", "-infinity".
std::string FormatScaledReal(float number, int exponent);
// The number a decimal value text stands for ("12.345", "-0.000707", "42"), in double
// precision; nothing for any other text (digits A–F, dates, words, NaN, infinities).
std::optional<double> NumberOfDecimalText(std::string_view text);
// "%02X" of a signed 32-bit value: negative values print as their eight hexadecimal digits.
std::string FormatUpperHex(std::int32_t value);
// BCD and raw fields: each byte "%02x", the last byte first.
std::string FormatHexBytesLastFirst(ByteView bytes, std::size_t index, std::size_t count);
// Texts that meters send last character first; each byte AND 0x7F. A character 0 ends a
// C string and so adds nothing.
std::string TextLastCharacterFirst(ByteView bytes, std::size_t index, std::size_t count);
// Texts of the data records, sent last character first in ISO 8859-1, as UTF-8: "Zähler".
// A character 0 adds nothing (meters pad with it). A text holding any other control character
// is no text: its bytes are shown as FormatHexBytesLastFirst shows them.
std::string Latin1TextLastCharacterFirst(ByteView bytes, std::size_t index, std::size_t count);
// Conversion of a real to an integer as the x86 instruction does it: toward zero, and
// -2147483648 for NaN and for values outside the 32-bit range.
std::int32_t TruncateToInt32(float value);

}  // namespace qexconf
