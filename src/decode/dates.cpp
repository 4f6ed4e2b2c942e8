#include "decode/dates.h"

namespace qexconf {

namespace {

// "%02u"
std::string TwoDigits(unsigned value) {
    std::string text = std::to_string(value);
    if (text.size() < 2) {
        text.insert(text.begin(), '0');
    }
    return text;
}

// The seven year bits hold 0 … 99; the century is not part of the text.
constexpr unsigned kYearsOfACentury = 100;
constexpr std::uint8_t kInvalidFlag = 0x80;

}  // namespace

std::string FormatDateTypeG(const std::array<std::uint8_t, 2>& bytes) {
    const unsigned day = bytes[0] & 0x1Fu;
    const unsigned month = bytes[1] & 0x0Fu;
    const unsigned year =
        (((bytes[0] & 0xE0u) >> 5) | ((bytes[1] & 0xF0u) >> 1)) % kYearsOfACentury;
    return TwoDigits(day) + "." + TwoDigits(month) + "." + TwoDigits(year);
}

std::string FormatDateTimeTypeF(const std::array<std::uint8_t, 4>& bytes) {
    if ((bytes[0] & kInvalidFlag) != 0) {
        return "invalid";
    }
    const unsigned minute = bytes[0] & 0x3Fu;
    const unsigned hour = bytes[1] & 0x1Fu;
    const unsigned day = bytes[2] & 0x1Fu;
    const unsigned month = bytes[3] & 0x0Fu;
    const unsigned year = (((bytes[2] >> 4) | (bytes[3] & 0xF0u)) >> 1) % kYearsOfACentury;
    return TwoDigits(day) + "." + TwoDigits(month) + "." + TwoDigits(year) + " " + TwoDigits(hour) +
           ":" + TwoDigits(minute);
}

std::string FormatDateTimeTypeI(const std::array<std::uint8_t, 6>& bytes) {
    const unsigned second = bytes[0] & 0x3Fu;
    const unsigned minute = bytes[1] & 0x3Fu;
    const unsigned hour = bytes[2] & 0x1Fu;
    const unsigned day = bytes[3] & 0x1Fu;
    const unsigned month = bytes[4] & 0x0Fu;
    const unsigned year =
        (((bytes[3] & 0xE0u) >> 5) | ((bytes[4] & 0xF0u) >> 1)) % kYearsOfACentury;
    return TwoDigits(day) + "." + TwoDigits(month) + "." + TwoDigits(year) + " " + TwoDigits(hour) +
           ":" + TwoDigits(minute) + ":" + TwoDigits(second);
}

}  // namespace qexconf
