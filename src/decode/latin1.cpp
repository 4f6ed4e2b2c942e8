#include "decode/latin1.h"

#include <cstdint>

namespace qexconf {

namespace {

constexpr char kReplacement = '?';

bool IsContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// Decodes the sequence at utf8[pos]; returns the code point and sets length to the bytes
// it takes, or returns -1 with length 1 for a byte that starts no well-formed sequence.
long DecodeAt(std::string_view utf8, std::size_t pos, std::size_t& length) {
    const auto lead = static_cast<unsigned char>(utf8[pos]);
    length = 1;
    std::size_t count = 0;
    long codePoint = 0;
    long minimum = 0;
    if (lead < 0x80) {
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        count = 2;
        codePoint = lead & 0x1F;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        count = 3;
        codePoint = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        count = 4;
        codePoint = lead & 0x07;
        minimum = 0x10000;
    } else {
        return -1;
    }
    if (utf8.size() - pos < count) {
        return -1;
    }
    for (std::size_t i = 1; i < count; ++i) {
        const auto byte = static_cast<unsigned char>(utf8[pos + i]);
        if (!IsContinuation(byte)) {
            return -1;
        }
        codePoint = (codePoint << 6) | (byte & 0x3F);
    }
    if (codePoint < minimum || codePoint > 0x10FFFF ||
        (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
        return -1;
    }
    length = count;
    return codePoint;
}

// The length of the plain ASCII at the start, which both encodings write alike: most texts
// are nothing else, and are copied as they stand.
std::size_t AsciiPrefix(std::string_view text) {
    std::size_t length = 0;
    while (length < text.size() && static_cast<unsigned char>(text[length]) < 0x80) {
        ++length;
    }
    return length;
}

}  // namespace

std::string Utf8ToLatin1(std::string_view utf8) {
    std::size_t pos = AsciiPrefix(utf8);
    std::string latin1(utf8.substr(0, pos));
    if (pos == utf8.size()) {
        return latin1;
    }
    latin1.reserve(utf8.size());
    while (pos < utf8.size()) {
        std::size_t length = 1;
        const long codePoint = DecodeAt(utf8, pos, length);
        if (codePoint < 0 || codePoint > 0xFF) {
            latin1.push_back(kReplacement);
        } else {
            latin1.push_back(static_cast<char>(codePoint));
        }
        pos += length;
    }
    return latin1;
}

std::string Latin1ToUtf8(std::string_view latin1) {
    const std::size_t ascii = AsciiPrefix(latin1);
    std::string utf8(latin1.substr(0, ascii));
    if (ascii == latin1.size()) {
        return utf8;
    }
    utf8.reserve(latin1.size() * 2);
    for (const char c : latin1.substr(ascii)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            utf8.push_back(c);
        } else {
            utf8.push_back(static_cast<char>(0xC0 | (byte >> 6)));
            utf8.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
        }
    }
    return utf8;
}

}  // namespace qexconf
