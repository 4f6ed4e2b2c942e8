#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qexconf::sim {

// A telegram of the master as a meter takes it off the line. A meter only acts on a frame
// that is complete and whose checksum and stop byte are right; anything else it ignores.
struct LinkTelegram {
    bool isLong = false;
    std::uint8_t c = 0;
    std::uint8_t a = 0;
    std::uint8_t ci = 0;             // long frames only
    std::vector<std::uint8_t> data;  // the bytes after CI, long frames only
};

std::optional<LinkTelegram> ParseTelegram(std::span<const std::uint8_t> bytes);

// Number of bytes of the frame that starts with these bytes, as far as its first bytes
// tell: 1 for E5, 5 for a short frame, L + 6 for a long frame once L is in; nullopt while
// the length is not known yet or the first byte starts no frame.
std::optional<std::size_t> ExpectedFrameLength(std::span<const std::uint8_t> bytes);

// The 16-bit manufacturer code of EN 13757-3 for three letters 'A' ... 'Z' (or '@'),
// nullopt for any other text.
std::optional<std::uint16_t> ManufacturerTextToCode(std::string_view text);
std::string ManufacturerCodeText(std::uint16_t code);

// Identification numbers are kept as they go on the line: eight BCD digits in 32 bits,
// most significant digit in the top nibble (12345678 is 0x12345678).
// nullopt unless the text is 1 ... 8 decimal digits.
std::optional<std::uint32_t> ParseIdentification(std::string_view text);
std::string IdentificationText(std::uint32_t identification);
// A selection pattern matches when every nibble is equal or F (the wildcard digit).
bool IdentificationMatches(std::uint32_t identification, std::uint32_t pattern);

// Hexadecimal text of bytes, "10 7B 05 80 16".
std::string HexText(std::span<const std::uint8_t> bytes);

// Little-endian appenders for building records.
void AppendLittleEndian(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes);
void AppendFloat(std::vector<std::uint8_t>& out, float value);
std::uint64_t ReadLittleEndian(std::span<const std::uint8_t> bytes);
float ReadFloat(std::span<const std::uint8_t> bytes);

}  // namespace qexconf::sim
