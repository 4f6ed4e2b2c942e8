/*
 * Turns the operator's typed text into numbers and words the German refusals. The parsers share
 * one path: blanks are trimmed, a sign is taken off by hand, the rest must be digits to its end,
 * and the range is checked last; a failed step gives nullopt. ParseByte builds on ParseInteger and
 * narrows its range.
 */
#include "commands/field_checks.h"

#include <charconv>
#include <limits>

namespace qexconf {

namespace {

std::string_view TrimBlanks(std::string_view text) {
    const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace

std::optional<int> ParseInteger(std::string_view text) {
    text = TrimBlanks(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    // Digits only from here on, so from_chars cannot take a sign of its own.
    long long magnitude = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, magnitude);
    // from_chars takes a minus itself, so without the look at the first character "+-5" would pass
    // as -5.
    if (error != std::errc{} || stop != end || text.front() == '-' || text.front() == '+') {
        return std::nullopt;
    }
    // Negated in 64 bits, so that -2147483648 passes although its magnitude does not fit a 32-bit
    // int.
    const long long value = negative ? -magnitude : magnitude;
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

std::optional<std::uint8_t> ParseByte(std::string_view text) {
    text = TrimBlanks(text);
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    const std::optional<int> value = ParseInteger(text);
    // "-0" has the value 0 and is refused by its minus alone.
    if (!value || text.empty() || text.front() == '-' || *value < 0 || *value > 255) {
        return std::nullopt;
    }
    return static_cast<std::uint8_t>(*value);
}

std::size_t CharacterCount(std::string_view utf8) {
    std::size_t count = 0;
    for (const char c : utf8) {
        // Continuation bytes 10xxxxxx belong to the character before them.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++count;
        }
    }
    return count;
}

std::string IntegerRangeMessage(int min, int max) {
    return "Geben Sie eine ganze Zahl zwischen " + std::to_string(min) + " und " +
           std::to_string(max) + " ein.";
}

std::string MaxCharsMessage(int max) {
    // The literal is split after \xB6, since the escape would otherwise take the "c" of "chstens"
    // as a further hex digit.
    return "Geben Sie h\xC3\xB6"
           "chstens " +
           std::to_string(max) + " Zeichen ein.";
}

}  // namespace qexconf
