#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace qexconf {

// EN 13757-3 compound dates as text. Day and month are not range-checked: meters send
// what they send, and the text says it. The year field counts 0 … 99 within its century,
// and the text shows those two digits only.

// Type G, bytes in frame order: "DD.MM.YY".
std::string FormatDateTypeG(const std::array<std::uint8_t, 2>& bytes);
// Type F, bytes in frame order: "DD.MM.YY HH:MM"; summer-time flag ignored. A field whose
// invalid flag is set says no time at all: "invalid".
std::string FormatDateTimeTypeF(const std::array<std::uint8_t, 4>& bytes);

// Type I, six bytes in frame order: "DD.MM.YY HH:MM:SS"; day of week and week ignored.
std::string FormatDateTimeTypeI(const std::array<std::uint8_t, 6>& bytes);

// The same dates in ISO 8601 for machines, the meter's local time without a zone:
// "2016-03-18", "2016-03-18T14:02:00". The two-digit year is 2000 … 2080 up to 80 and
// 1981 … 1999 above, as EN 13757-3 reads meters without the hundred-year bits. Empty when the
// invalid flag is set or a field lies outside its range (month 13, day 0, minute 60, year
// 100 and above).
std::string IsoDateTypeG(const std::array<std::uint8_t, 2>& bytes);
std::string IsoDateTimeTypeF(const std::array<std::uint8_t, 4>& bytes);
std::string IsoDateTimeTypeI(const std::array<std::uint8_t, 6>& bytes);

}  // namespace qexconf
