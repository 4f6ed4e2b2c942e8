/*
 * Turns meter values into text and reads decimal text back. Scaled integers and scaled reals both
 * end in FormatDecimal, which moves the point within a string of decimal digits instead of
 * multiplying, so no binary rounding enters. The byte-field functions walk their slice from its
 * highest index down, and the Latin-1 one switches to the hexadecimal form when the bytes are not
 * text. No state is kept between calls.
 */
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
    // The largest double has 309 digits before the point; with sign, point and three decimals that
    // makes 314 characters, so to_chars cannot run out of room.
    char buffer[400];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 3);
    return std::string(buffer, result.ptr);
}

namespace {

constexpr int kDecimalsOfTheFormat = 3;

// A whole number times 10^exponent, written exactly, with at least three decimals.
std::string FormatDecimal(std::int64_t number, int exponent) {
    const bool negative = number < 0;
    // Subtracting in unsigned arithmetic also works for the smallest int64, whose magnitude 2^63
    // has no signed counterpart.
    const std::uint64_t magnitude =
        negative ? 0 - static_cast<std::uint64_t>(number) : static_cast<std::uint64_t>(number);
    std::string digits = std::to_string(magnitude);
    std::string fraction;
    if (exponent > 0) {
        // Zero stays a single digit; otherwise 0 at 10^3 would read "0000.000".
        if (magnitude != 0) {
            digits.append(static_cast<std::size_t>(exponent), '0');
        }
    } else {
        const auto places = static_cast<std::size_t>(-exponent);
        // Leaves at least one digit before the point: 5 at 10^-3 becomes "0005", which splits into
        // "0" and "005".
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

}  // namespace

std::string FormatScaledInteger(std::int64_t number, int exponent) {
    return exponent == 0 ? FormatInteger(number) : FormatDecimal(number, exponent);
}

std::string FormatScaledReal(float number, int exponent) {
    if (std::isnan(number)) {
        return "not a number";
    }
    if (std::isinf(number)) {
        return number < 0 ? "-infinity" : "infinity";
    }
    // The shortest scientific form, "d.ddde±x", holds at most nine significant digits.
    char buffer[32];
    const auto written =
        std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::scientific);
    const std::string_view text(buffer, static_cast<std::size_t>(written.ptr - buffer));
    const std::size_t e = text.find('e');
    std::int64_t digits = 0;
    int fractionDigits = 0;
    bool inFraction = false;
    for (char c : text.substr(0, e)) {
        if (c == '.') {
            inFraction = true;
        } else if (c >= '0' && c <= '9') {
            digits = digits * 10 + (c - '0');
            fractionDigits += inFraction ? 1 : 0;
        }
    }
    int tenths = 0;
    const std::string_view power = text.substr(e + 1);
    // from_chars accepts a minus sign but not a plus, so the plus of "e+01" is skipped.
    std::from_chars(power.data() + (power.front() == '+' ? 1 : 0), power.data() + power.size(),
                    tenths);
    // 12.5 is written "1.25e+01", which gives digits 125, fractionDigits 2 and tenths 1. With
    // exponent -3 the call is 125 at 10^-4, or "0.0125".
    return FormatDecimal(number < 0 ? -digits : digits, tenths - fractionDigits + exponent);
}

std::optional<double> NumberOfDecimalText(std::string_view text) {
    const bool digitsOnly = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || c == '.' || c == '-';
    });
    double number = 0;
    const auto read = std::from_chars(text.data(), text.data() + text.size(), number);
    // from_chars alone would take "1e5" or "inf", which the character test refuses. The
    // end-pointer test refuses a valid start with a rest, such as "1.2.3".
    if (!digitsOnly || read.ec != std::errc() || read.ptr != text.data() + text.size() ||
        !std::isfinite(number)) {
        return std::nullopt;
    }
    return number;
}

std::string FormatUpperHex(std::int32_t value) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::uint32_t bits = static_cast<std::uint32_t>(value);
    std::string text;
    // The body runs once even for 0, which then pads to "00". The shift is unsigned, so a negative
    // value ends after eight digits.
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

std::string Latin1TextLastCharacterFirst(ByteView bytes, std::size_t index, std::size_t count) {
    constexpr std::uint8_t kDelete = 0x7F;
    constexpr std::uint8_t kLastControl = 0x9F;
    std::string text;
    for (std::size_t i = count; i-- > 0;) {
        const std::uint8_t byte = bytes.At(index + i);
        if (byte == 0) {
            continue;
        }
        // One control character anywhere drops the text built so far and shows the whole field as
        // hexadecimal.
        if (byte < 0x20 || (byte >= kDelete && byte <= kLastControl)) {
            return FormatHexBytesLastFirst(bytes, index, count);
        }
        if (byte < 0x80) {
            text += static_cast<char>(byte);
        } else {
            // Two UTF-8 bytes suffice up to FF: E4 becomes C3 A4.
            text += static_cast<char>(0xC0 | (byte >> 6));
            text += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return text;
}

std::int32_t TruncateToInt32(float value) {
    constexpr float kLimit = 2147483648.0f;
    // 2^31 is exact in single precision, so the lower bound is included and the upper one is not.
    // The test must precede the cast, which is undefined outside the range.
    if (std::isnan(value) || value >= kLimit || value < -kLimit) {
        return std::numeric_limits<std::int32_t>::min();
    }
    return static_cast<std::int32_t>(value);
}

}  // namespace qexconf
