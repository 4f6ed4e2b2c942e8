#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The checks of the fields and their messages, without any control: the pages' field
// take-over and the meter commands (window and command line alike) word them the same.

namespace qexconf {

// The operator's texts are read the way the dialog framework read them: blanks and tabs
// around the number are allowed, anything else (letters, a second number, hexadecimal) is
// not an integer. A number outside the 32-bit range is not an integer either.
std::optional<int> ParseInteger(std::string_view text);
// A byte field takes 0 … 255 only; a sign or a larger number is refused as a whole.
std::optional<std::uint8_t> ParseByte(std::string_view text);
// Characters, not bytes: the texts are UTF-8 and "ä" counts as one.
std::size_t CharacterCount(std::string_view utf8);

inline constexpr const char* kMessageInteger = "Geben Sie eine ganze Zahl ein.";
inline constexpr const char* kMessageByte = "Geben Sie eine ganze Zahl zwischen 0 und 255 ein.";
std::string IntegerRangeMessage(int min,
                                int max);  // "Geben Sie eine ganze Zahl zwischen 1 und 60000 ein."
std::string MaxCharsMessage(int max);      // "Geben Sie höchstens 8 Zeichen ein."

}  // namespace qexconf
