#pragma once

#include <ctime>

#include <cstdint>
#include <string_view>
#include <vector>

#include "decode/byte_view.h"

namespace qexconf::testing {

using Bytes = std::vector<std::uint8_t>;

// The manufacturer code of three letters, as EN 13757-3 packs them.
inline std::uint16_t ManufacturerCode(std::string_view letters) {
    return static_cast<std::uint16_t>(((letters[0] - 0x40) << 10) | ((letters[1] - 0x40) << 5) |
                                      (letters[2] - 0x40));
}

// The fixed header of an RSP_UD from C to the signature (frame bytes 4 … 18).
struct Header {
    std::uint8_t address = 1;
    std::uint32_t identification = 0x12345678;
    std::string_view manufacturer = "QEX";
    std::uint8_t version = 120;
    std::uint8_t medium = 2;
    std::uint8_t status = 0;
};

inline Bytes HeaderBytes(const Header& header) {
    const std::uint16_t code = ManufacturerCode(header.manufacturer);
    const std::uint32_t id = header.identification;
    return {0x08,
            header.address,
            0x72,
            static_cast<std::uint8_t>(id),
            static_cast<std::uint8_t>(id >> 8),
            static_cast<std::uint8_t>(id >> 16),
            static_cast<std::uint8_t>(id >> 24),
            static_cast<std::uint8_t>(code),
            static_cast<std::uint8_t>(code >> 8),
            header.version,
            header.medium,
            0x01,
            header.status,
            0x00,
            0x00};
}

// A long frame 68 L L 68 <body> CS 16 at the start of a receive buffer filled with 0xFA;
// body runs from C to the last data byte.
inline RxBuffer LongFrame(const Bytes& body) {
    RxBuffer rx;
    rx.fill(0xFA);
    const auto length = static_cast<std::uint8_t>(body.size());
    rx[0] = 0x68;
    rx[1] = length;
    rx[2] = length;
    rx[3] = 0x68;
    std::uint8_t checksum = 0;
    for (std::size_t i = 0; i < body.size() && 4 + i < rx.size(); ++i) {
        rx[4 + i] = body[i];
        checksum = static_cast<std::uint8_t>(checksum + body[i]);
    }
    if (body.size() + 5 < rx.size()) {
        rx[4 + body.size()] = checksum;
        rx[5 + body.size()] = 0x16;
    }
    return rx;
}

// A frame of the given header followed by the data records.
inline RxBuffer LongFrame(const Header& header, const Bytes& records) {
    Bytes body = HeaderBytes(header);
    body.insert(body.end(), records.begin(), records.end());
    return LongFrame(body);
}

inline void Append(Bytes& bytes, const Bytes& more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
}

inline Bytes LittleEndian(std::uint64_t value, std::size_t count) {
    Bytes bytes;
    for (std::size_t i = 0; i < count; ++i) {
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
    return bytes;
}

inline Bytes RealBytes(float value) {
    return LittleEndian(std::bit_cast<std::uint32_t>(value), 4);
}

// 5 March 2020, 14:07:09: the time of the measurement-log examples.
inline std::tm MarchFifth2020() {
    std::tm time{};
    time.tm_year = 120;
    time.tm_mon = 2;
    time.tm_mday = 5;
    time.tm_hour = 14;
    time.tm_min = 7;
    time.tm_sec = 9;
    return time;
}

}  // namespace qexconf::testing
