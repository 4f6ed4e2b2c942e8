#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace qexconf {

// EN 13757-3 compound dates as text. No field is range-checked and the year has no
// century (0 … 127, three digits from 100 on): meters send what they send, and the text
// says it.

// Type G, bytes in frame order: "DD.MM.YY".
std::string FormatDateTypeG(const std::array<std::uint8_t, 2>& bytes);
// Type F, bytes in frame order: "DD.MM.YY HH:MM"; invalid and summer-time flags ignored.
std::string FormatDateTimeTypeF(const std::array<std::uint8_t, 4>& bytes);

}  // namespace qexconf
