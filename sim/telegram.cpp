/*
 * Converts between raw line bytes and the values the simulation works with. Frames are measured by
 * their first bytes and checked in full before their fields are taken out. Manufacturer codes,
 * identification numbers and little-endian fields each have a function for either direction. The
 * functions keep no state, and the parsers report bad input as nullopt.
 */
#include "telegram.h"

#include <bit>
#include <cstdio>

#include "link/frame.h"

namespace qexconf::sim {

std::optional<LinkTelegram> ParseTelegram(std::span<const std::uint8_t> bytes) {
    LinkTelegram telegram;
    if (bytes.size() == kShortFrameLength && bytes[0] == kShortFrameStart) {
        if (bytes[4] != kStopByte || ComputeChecksum(bytes) != bytes[3]) {
            return std::nullopt;
        }
        telegram.c = bytes[1];
        telegram.a = bytes[2];
        return telegram;
    }
    // The size test comes first, so that the header bytes may be read.
    if (bytes.size() < kControlFrameLength || bytes[0] != kLongFrameStart ||
        bytes[3] != kLongFrameStart || bytes[1] != bytes[2]) {
        return std::nullopt;
    }
    const std::size_t l = bytes[1];
    // L counts C, A, CI and the data, hence at least 3. The checksum follows at l + 4 and the stop
    // byte at l + 5; the exact size test before them keeps both reads in range.
    if (l < 3 || bytes.size() != l + kLongFrameOverhead || bytes[l + 5] != kStopByte ||
        ComputeChecksum(bytes) != bytes[l + 4]) {
        return std::nullopt;
    }
    telegram.isLong = true;
    telegram.c = bytes[4];
    telegram.a = bytes[5];
    telegram.ci = bytes[6];
    // Data runs from byte 7 up to the checksum: L = 3 gives an empty range, L = 5 gives bytes 7
    // and 8.
    telegram.data.assign(bytes.begin() + 7, bytes.begin() + 4 + static_cast<std::ptrdiff_t>(l));
    return telegram;
}

std::optional<std::size_t> ExpectedFrameLength(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) {
        return std::nullopt;
    }
    switch (bytes[0]) {
        case kAcknowledgement:
            return 1;
        case kShortFrameStart:
            return kShortFrameLength;
        case kLongFrameStart:
            if (bytes.size() < 2) {
                return std::nullopt;
            }
            // Only the first L byte is used; whether its repetition agrees is left to
            // ParseTelegram.
            return bytes[1] + static_cast<std::size_t>(kLongFrameOverhead);
        default:
            return std::nullopt;
    }
}

std::optional<std::uint16_t> ManufacturerTextToCode(std::string_view text) {
    if (text.size() != 3) {
        return std::nullopt;
    }
    std::uint16_t code = 0;
    for (char ch : text) {
        if (ch < 0x40 || ch > 0x5A) {
            return std::nullopt;
        }
        // Five bits per letter, the first one highest: "ABC" gives 1, 2, 3 and so 0x0443.
        code = static_cast<std::uint16_t>((code << 5) | (ch - 0x40));
    }
    return code;
}

// Bit 15 is ignored, and five-bit values above 26 come out as characters beyond 'Z'.
std::string ManufacturerCodeText(std::uint16_t code) {
    std::string text;
    for (int shift : {10, 5, 0}) {
        text += static_cast<char>(((code >> shift) & 0x1F) + 0x40);
    }
    return text;
}

std::optional<std::uint32_t> ParseIdentification(std::string_view text) {
    if (text.empty() || text.size() > 8) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') {
            return std::nullopt;
        }
        // One nibble per digit, so short numbers end up right-aligned: "123" becomes 0x123, which
        // IdentificationText shows as "00000123".
        value = (value << 4) | static_cast<std::uint32_t>(ch - '0');
    }
    return value;
}

std::string IdentificationText(std::uint32_t identification) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", identification);
    return text;
}

// Only an F in the pattern is a wildcard: 0x1234FFFF matches 0x12345678, but an F in the
// identification needs an F in the pattern.
bool IdentificationMatches(std::uint32_t identification, std::uint32_t pattern) {
    for (int shift = 0; shift < 32; shift += 4) {
        const std::uint32_t want = (pattern >> shift) & 0xF;
        if (want != 0xF && want != ((identification >> shift) & 0xF)) {
            return false;
        }
    }
    return true;
}

std::string HexText(std::span<const std::uint8_t> bytes) {
    std::string text;
    char byte[4];
    for (std::uint8_t b : bytes) {
        std::snprintf(byte, sizeof byte, text.empty() ? "%02X" : " %02X", b);
        text += byte;
    }
    return text;
}

// The count must not exceed 8, the width of the value. 0x1234 with 2 bytes appends 34 12; higher
// bytes are cut off.
void AppendLittleEndian(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

void AppendFloat(std::vector<std::uint8_t>& out, float value) {
    AppendLittleEndian(out, std::bit_cast<std::uint32_t>(value), 4);
}

// Starts at the last byte, the most significant: 34 12 gives 0x1234, and an empty span gives 0.
std::uint64_t ReadLittleEndian(std::span<const std::uint8_t> bytes) {
    std::uint64_t value = 0;
    for (std::size_t i = bytes.size(); i > 0; --i) {
        value = (value << 8) | bytes[i - 1];
    }
    return value;
}

// Fewer than four bytes read as 0.0, which a caller cannot tell from a real zero; bytes after the
// fourth are ignored.
float ReadFloat(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 4) {
        return 0.0f;
    }
    return std::bit_cast<float>(static_cast<std::uint32_t>(ReadLittleEndian(bytes.first(4))));
}

}  // namespace qexconf::sim
