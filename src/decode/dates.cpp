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
    // The low three year bits land in bits 0–2 and the high four in bits 3–6. Values of 100 and
    // more wrap: FF FF holds year 127 and prints as 31.15.27.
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
    // Bit 4 of bytes[2] belongs to the day; it arrives in bit 0 and the final shift drops it. With
    // 3F 3C: 3 | 30h = 33h, shifted to 19h, year 25.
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

namespace {

struct CalendarFields {
    unsigned year = 0;  // the two digits of the field, 0 … 127
    unsigned month = 0;
    unsigned day = 0;
    unsigned hour = 0;
    unsigned minute = 0;
    unsigned second = 0;
};

constexpr unsigned kLastYearOfThisCentury = 80;

// The year is not wrapped here, so 100 … 127 fail. The day limit is 31 whatever the month.
bool InRange(const CalendarFields& at) {
    return at.year < kYearsOfACentury && at.month >= 1 && at.month <= 12 && at.day >= 1 &&
           at.day <= 31 && at.hour <= 23 && at.minute <= 59 && at.second <= 59;
}

std::string IsoDate(const CalendarFields& at) {
    // Two-digit years split at 80: 80 becomes 2080, 81 becomes 1981. Callers check InRange first,
    // so the sum stays within 1981 … 2080.
    const unsigned century = at.year <= kLastYearOfThisCentury ? 2000 : 1900;
    return std::to_string(century + at.year) + "-" + TwoDigits(at.month) + "-" + TwoDigits(at.day);
}

std::string IsoDateTime(const CalendarFields& at) {
    if (!InRange(at)) {
        return {};
    }
    return IsoDate(at) + "T" + TwoDigits(at.hour) + ":" + TwoDigits(at.minute) + ":" +
           TwoDigits(at.second);
}

// Day in bits 0–4 of the first byte, month in bits 0–3 of the second, the year's low three
// bits in bits 5–7 of the first and its high four in bits 4–7 of the second.
CalendarFields DateOf(std::uint8_t dayByte, std::uint8_t monthByte) {
    CalendarFields at;
    at.day = dayByte & 0x1Fu;
    at.month = monthByte & 0x0Fu;
    at.year = ((dayByte & 0xE0u) >> 5) | ((monthByte & 0xF0u) >> 1);
    return at;
}

}  // namespace

std::string IsoDateTypeG(const std::array<std::uint8_t, 2>& bytes) {
    const CalendarFields at = DateOf(bytes[0], bytes[1]);
    // The time fields keep their zero defaults and pass the check, so only the date decides.
    return InRange(at) ? IsoDate(at) : std::string();
}

std::string IsoDateTimeTypeF(const std::array<std::uint8_t, 4>& bytes) {
    if ((bytes[0] & kInvalidFlag) != 0) {
        return {};
    }
    // The date sits in the last two bytes, packed as in type G.
    CalendarFields at = DateOf(bytes[2], bytes[3]);
    at.minute = bytes[0] & 0x3Fu;
    at.hour = bytes[1] & 0x1Fu;
    return IsoDateTime(at);
}

std::string IsoDateTimeTypeI(const std::array<std::uint8_t, 6>& bytes) {
    CalendarFields at = DateOf(bytes[3], bytes[4]);
    at.second = bytes[0] & 0x3Fu;
    at.minute = bytes[1] & 0x3Fu;
    at.hour = bytes[2] & 0x1Fu;
    return IsoDateTime(at);
}

}  // namespace qexconf
