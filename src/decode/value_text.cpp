#include "decode/value_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace qexconf {

std::string FormatInteger(std::int64_t value) {
    return std::to_string(value);
}

std::string FormatFixed3(double value) {
    char buffer[400];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 3);
    return std::string(buffer, result.ptr);
}

namespace {

constexpr int kDecimalsOfTheFormat = 3;

std::string FormatFixed(double value, int decimals) {
    char buffer[400];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    return std::string(buffer, result.ptr);
}

}  // namespace

std::string FormatScaledInteger(std::int64_t number, int exponent) {
    if (exponent == 0) {
        return FormatInteger(number);
    }
    const bool negative = number < 0;
    const std::uint64_t magnitude =
        negative ? 0 - static_cast<std::uint64_t>(number) : static_cast<std::uint64_t>(number);
    std::string digits = std::to_string(magnitude);
    std::string fraction;
    if (exponent > 0) {
        if (magnitude != 0) {
            digits.append(static_cast<std::size_t>(exponent), '0');
        }
    } else {
        const auto places = static_cast<std::size_t>(-exponent);
        if (digits.size() <= places) {
            digits.insert(0, places + 1 - digits.size(), '0');
        }
        fraction = digits.substr(digits.size() - places);
        digits.erase(digits.size() - places);
    }
    if (fraction.size() < kDecimalsOfTheFormat) {
        fraction.append(kDecimalsOfTheFormat - fraction.size(), '0');
    }
    return (negative ? "-" : "") + digits + "." + fraction;
}

std::string FormatScaledReal(double number, int exponent) {
    const double scale = std::pow(10.0, std::abs(exponent));
    const double scaled = exponent < 0 ? number / scale : number * scale;
    return FormatFixed(scaled, std::max(kDecimalsOfTheFormat, -exponent));
}

std::string FormatUpperHex(std::int32_t value) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::uint32_t bits = static_cast<std::uint32_t>(value);
    std::string text;
    do {
        text.insert(text.begin(), kDigits[bits & 0x0F]);
        bits >>= 4;
    } while (bits != 0);
    if (text.size() < 2) {
        text.insert(text.begin(), '0');
    }
    return text;
}

std::string FormatHexBytesLastFirst(ByteView bytes, std::size_t index, std::size_t count) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = count; i-- > 0;) {
        const std::uint8_t byte = bytes.At(index + i);
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0F];
    }
    return text;
}

std::string TextLastCharacterFirst(ByteView bytes, std::size_t index, std::size_t count) {
    std::string text;
    for (std::size_t i = count; i-- > 0;) {
        const char character = static_cast<char>(bytes.At(index + i) & 0x7F);
        if (character != '\0') {
            text += character;
        }
    }
    return text;
}

std::int32_t TruncateToInt32(float value) {
    constexpr float kLimit = 2147483648.0f;
    if (std::isnan(value) || value >= kLimit || value < -kLimit) {
        return std::numeric_limits<std::int32_t>::min();
    }
    return static_cast<std::int32_t>(value);
}

}  // namespace qexconf
