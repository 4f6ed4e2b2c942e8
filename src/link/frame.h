#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace qexconf {

// Buffer sizes and the fill of the receive side. The fill value lets every test that reads
// beyond the bytes actually received see 0xFA instead of an earlier answer.
inline constexpr std::size_t kRxBufferSize = 512;
inline constexpr std::size_t kTxBufferSize = 255;
inline constexpr std::uint8_t kRxFill = 0xFA;

using RxBuffer = std::array<std::uint8_t, kRxBufferSize>;
using TxBuffer = std::array<std::uint8_t, kTxBufferSize>;

// Start, stop and single-character bytes of EN 13757-2.
inline constexpr std::uint8_t kShortFrameStart = 0x10;
inline constexpr std::uint8_t kLongFrameStart = 0x68;
inline constexpr std::uint8_t kStopByte = 0x16;
inline constexpr std::uint8_t kAcknowledgement = 0xE5;

// Frame sizes: short frame, control frame, and the bytes of a long frame besides its L bytes.
inline constexpr int kShortFrameLength = 5;
inline constexpr int kControlFrameLength = 9;
inline constexpr int kLongFrameOverhead = 6;

// Addresses with a fixed meaning on the bus.
inline constexpr std::uint8_t kAddressSelected = 0xFD;   // the meter chosen by a select
inline constexpr std::uint8_t kAddressProtect = 0xFE;    // write protection in primary mode
inline constexpr std::uint8_t kAddressBroadcast = 0xFF;  // every meter, none answers

// C field values.
inline constexpr std::uint8_t kCSndNke = 0x40;
inline constexpr std::uint8_t kCReqUd1 = 0x7A;      // frame count bit set
inline constexpr std::uint8_t kCReqUd2 = 0x7B;      // frame count bit set
inline constexpr std::uint8_t kCSndUd = 0x73;       // frame count bit set
inline constexpr std::uint8_t kCSndUdNoFcb = 0x53;  // only the NOXA transformer ratio

// CI field values.
inline constexpr std::uint8_t kCiApplicationReset = 0x50;
inline constexpr std::uint8_t kCiDataSend = 0x51;
inline constexpr std::uint8_t kCiSelectSecondary = 0x52;
inline constexpr std::uint8_t kCiBaudRate300 = 0xB8;  // B8 ... BF: 300 ... 38400 baud

// The sender's checksum of a frame of frame.size() bytes: the sum modulo 256 of the bytes
// from index 4 (long and control frames, first byte 68) or index 1 (every other first byte)
// up to the third-last byte. Frames too short to hold a byte in that range sum to 0.
std::uint8_t ComputeChecksum(std::span<const std::uint8_t> frame);

// Stores the checksum of the frame buffer[0 ... n-1] at buffer[n-2], overwriting whatever
// the slot held. Returns false and writes nothing when n is below 2 or beyond the buffer,
// because then the slot would lie outside it.
bool FillChecksum(std::span<std::uint8_t> buffer, int n);
// The same for a frame that fills the whole span.
bool FillChecksum(std::span<std::uint8_t> frame);

// The receiver's checksum test over the long frame at the start of the buffer, L = rx[1].
// Reads at most index 259, whatever L claims.
bool IsRxChecksumValid(const RxBuffer& rx);

enum class AnswerKind { Acknowledgement, LongFrame, Garbled };

// How a completed answer is taken. A long frame needs its checksum and its stop byte 16:
// bytes whose sum happens to fit (two answers ANDed on the line) end anywhere else. The
// count of bytes received and the C, A and CI values are not examined: meters that get
// them wrong are still read.
AnswerKind ClassifyAnswer(const RxBuffer& rx);

// A telegram of a master complete at the start of the bytes: a short, control or long
// frame with a valid checksum whose C field has the direction bit of the master (SND_NKE,
// SND_UD, REQ_UD1, REQ_UD2). Its length, or 0 when the bytes do not start with one. Meters
// never send such a frame, so it is an echo, however it came.
inline constexpr std::uint8_t kCFromMaster = 0x40;
std::size_t MasterFrameLength(std::span<const std::uint8_t> received);

// Length of the valid long frame in the buffer (L + 6), as it is logged and handed on.
inline int LongFrameLength(const RxBuffer& rx) {
    return rx[1] + kLongFrameOverhead;
}

// The bytes of a frame handed on, in a receive buffer of their own as the decoder and the
// meter list take it: 0xFA after the frame, anything beyond 512 bytes dropped.
inline RxBuffer RxBufferOf(std::span<const std::uint8_t> frame) {
    RxBuffer rx;
    rx.fill(kRxFill);
    std::copy_n(frame.begin(), std::min(frame.size(), rx.size()), rx.begin());
    return rx;
}

}  // namespace qexconf
