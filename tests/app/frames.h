/*
 * Builds complete M-Bus answers, byte by byte, for the tests to hand to the program. FrameBuilder
 * writes the header on construction, its Put methods place values at absolute frame indices, and
 * Build returns a finished copy. PulseCounterFrame and NoxaFrame use it for two fixed layouts. The
 * length is settled by the constructor, so lastDataIndex must cover everything placed later.
 */
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string_view>
#include <utility>

#include "decode/frame_builder.h"
#include "link/frame.h"

namespace qexconf::app_testing {

using testing::Header;
using testing::ManufacturerCode;

// An RSP_UD frame in a receive buffer: header bytes 4 … 18, data from 19 on (zero unless
// placed), L chosen so that the data reach up to lastDataIndex; L and the checksum filled.
class FrameBuilder {
public:
    // L counts the bytes from index 4 to lastDataIndex, so 28 gives 25. It has to fit into one
    // byte, which limits lastDataIndex to 258.
    FrameBuilder(const Header& header, int lastDataIndex) {
        // Behind the stop byte the buffer keeps kRxFill; only the frame's own bytes are zeroed
        // below.
        m_Rx.fill(kRxFill);
        const int length = lastDataIndex - 3;
        for (int i = 0; i <= lastDataIndex; ++i) {
            m_Rx[i] = 0;
        }
        m_Rx[0] = 0x68;
        m_Rx[1] = static_cast<std::uint8_t>(length);
        m_Rx[2] = static_cast<std::uint8_t>(length);
        m_Rx[3] = 0x68;
        m_Rx[4] = 0x08;
        m_Rx[5] = header.address;
        m_Rx[6] = 0x72;
        for (int i = 0; i < 4; ++i) {
            // Low byte first: 0x12345678 is stored as 78 56 34 12 in bytes 7 to 10.
            m_Rx[7 + i] = static_cast<std::uint8_t>(header.identification >> (8 * i));
        }
        const std::uint16_t code = ManufacturerCode(header.manufacturer);
        m_Rx[11] = static_cast<std::uint8_t>(code);
        m_Rx[12] = static_cast<std::uint8_t>(code >> 8);
        m_Rx[13] = header.version;
        m_Rx[14] = header.medium;
        m_Rx[15] = 0x01;
        m_Rx[16] = header.status;
        m_nLength = length;
    }

    // The index counts from the frame's first byte, not from the data. Later calls overwrite
    // earlier ones, and L does not change.
    FrameBuilder& Put(int index, std::initializer_list<std::uint8_t> bytes) {
        for (std::uint8_t byte : bytes) {
            m_Rx[index++] = byte;
        }
        return *this;
    }
    // Stores the low byte first and drops what exceeds the given width, at most 8 bytes. 1000007
    // in 6 bytes becomes 47 42 0F 00 00 00.
    FrameBuilder& PutUnsigned(int index, std::uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            m_Rx[index + i] = static_cast<std::uint8_t>(value >> (8 * i));
        }
        return *this;
    }
    FrameBuilder& PutReal(int index, float value) {
        std::uint32_t bits = 0;
        // Copying the bits avoids reading a float through an integer pointer, which C++ does not
        // allow.
        std::memcpy(&bits, &value, sizeof bits);
        return PutUnsigned(index, bits, 4);
    }

    // The frame with its checksum and stop byte.
    RxBuffer Build() const {
        RxBuffer rx = m_Rx;
        std::uint8_t sum = 0;
        // Sums bytes 4 to L + 3 modulo 256, leaving out the start bytes and both length bytes.
        // Working on a copy lets the builder be changed and built again.
        for (int i = 4; i < m_nLength + 4; ++i) {
            sum = static_cast<std::uint8_t>(sum + rx[i]);
        }
        rx[m_nLength + 4] = sum;
        rx[m_nLength + 5] = kStopByte;
        return rx;
    }

private:
    RxBuffer m_Rx{};
    int m_nLength = 0;
};

// A pulse counter's answer: n counters of 20 bytes from index 19, then the storage interval.
inline RxBuffer PulseCounterFrame(const Header& header, int counters,
                                  std::uint32_t storageInterval) {
    // The interval's three leading bytes start at 19 + 20 * counters, its value three further on:
    // for two counters at 59 and 62.
    const int intervalIndex = 22 + 20 * counters;
    FrameBuilder frame(header, intervalIndex + 2);
    for (int k = 0; k < counters; ++k) {
        const int base = 19 + 20 * k;
        frame.Put(base, {0x06, 0x7F});                               // reading, 48 bits
        // Values differ per counter so that a mix-up shows: the second one has reading 2000007,
        // momentary value 200 and pulse constant 1.0.
        frame.PutUnsigned(base + 2, 1000000ull * (k + 1) + 7, 6);    // 21 … 26
        frame.Put(base + 8, {0x03, 0x7F});                           // momentary, 24 bits
        frame.PutUnsigned(base + 10, 100u * (k + 1), 3);             // 29 … 31
        frame.Put(base + 13, {0x05, 0xFF, 0x01});                    // pulse constant
        frame.PutReal(base + 16, 0.5f * static_cast<float>(k + 1));  // 35 … 38
    }
    frame.Put(19 + 20 * counters, {0x03, 0xFD, 0x01});
    frame.PutUnsigned(intervalIndex, storageInterval, 3);
    return frame.Build();
}

// Raw values of one phase, written without scaling: 230 V must be given as 23000.
struct NoxaPhase {
    std::int32_t energy = 0;
    float activePower = 0;
    float reactivePower = 0;
    std::uint16_t voltage = 0;  // hundredths of a volt
    std::uint8_t currentVife = 0x59;
    float current = 0;
    std::int16_t angle = 0;
};

// Each text must fit before the next fixed position: 5 characters for costCentre, 12 for software,
// 11 for bootloader.
struct NoxaContent {
    std::array<NoxaPhase, 3> phases{};
    std::string_view costCentre = "KST1";
    std::string_view software = "V2.10";
    std::string_view bootloader = "B1.0";
    std::uint8_t hardwareVersion = 0x05;
    std::uint8_t temperature = 0xFB;  // -5 °C
    bool hasRatio = false;
    std::int16_t ratio = 0;
};

// A NOXA answer with its values at their fixed positions; the texts are stored last
// character first, as the meter sends them.
inline RxBuffer NoxaFrame(const Header& header, const NoxaContent& content) {
    FrameBuilder frame(header, 187);
    // One index per phase, because the blocks are not equally long: energy moves on by 37 bytes,
    // then by 43.
    constexpr int kEnergy[] = {21, 58, 101};
    constexpr int kActive[] = {27, 65, 109};
    constexpr int kReactive[] = {34, 73, 118};
    constexpr int kVoltage[] = {41, 81, 127};
    constexpr int kCurrentVife[] = {45, 86, 133};
    constexpr int kCurrent[] = {46, 87, 134};
    constexpr int kAngle[] = {53, 95, 143};
    for (int p = 0; p < 3; ++p) {
        const NoxaPhase& phase = content.phases[p];
        frame.PutUnsigned(kEnergy[p], static_cast<std::uint32_t>(phase.energy), 4);
        frame.PutReal(kActive[p], phase.activePower);
        frame.PutReal(kReactive[p], phase.reactivePower);
        frame.PutUnsigned(kVoltage[p], phase.voltage, 2);
        frame.Put(kCurrentVife[p], {phase.currentVife});
        frame.PutReal(kCurrent[p], phase.current);
        // The cast keeps the two's complement, so an angle of -120 is stored as 88 FF.
        frame.PutUnsigned(kAngle[p], static_cast<std::uint16_t>(phase.angle), 2);
    }
    // Writes the length, then the reversed text: "KST1" at 148 gives 4, followed by '1', 'T', 'S',
    // 'K' in 149 to 152.
    auto putText = [&frame](int lvarIndex, std::string_view text) {
        frame.Put(lvarIndex, {static_cast<std::uint8_t>(text.size())});
        for (std::size_t i = 0; i < text.size(); ++i) {
            frame.Put(lvarIndex + 1 + static_cast<int>(i),
                      {static_cast<std::uint8_t>(text[text.size() - 1 - i])});
        }
    };
    putText(148, content.costCentre);
    putText(154, content.software);
    putText(167, content.bootloader);
    frame.Put(179, {content.hardwareVersion});
    frame.Put(182, {content.temperature});
    // The frame has the same length either way; without a ratio, bytes 183 to 187 stay zero.
    if (content.hasRatio) {
        frame.Put(183, {0x02, 0xFF, 0x0A});
        frame.PutUnsigned(186, static_cast<std::uint16_t>(content.ratio), 2);
    }
    return frame.Build();
}

}  // namespace qexconf::app_testing
