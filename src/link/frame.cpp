/*
 * Computes and tests the checksums of telegrams and sorts received bytes into kinds. Outgoing
 * telegrams get their checksum through FillChecksum, which relies on ComputeChecksum; an answer is
 * tested over the whole receive buffer, led by its L byte. MasterFrameLength finds a master's
 * telegram at the start of the received bytes, and ClassifyAnswer decides what a completed answer
 * is. No state is kept between calls.
 */
#include "link/frame.h"

namespace qexconf {

std::uint8_t ComputeChecksum(std::span<const std::uint8_t> frame) {
    if (frame.empty()) {
        return 0;
    }
    // The short frame 10 7B FE cs 16 has 5 bytes, so indexes 1 and 2 are summed: 7B + FE = 179
    // hex, kept as 79.
    const std::size_t start = frame[0] == kLongFrameStart ? 4 : 1;
    std::uint8_t sum = 0;
    // The checksum covers everything up to the byte before the slot at size - 2.
    for (std::size_t i = start; i + 2 < frame.size(); ++i) {
        sum = static_cast<std::uint8_t>(sum + frame[i]);
    }
    return sum;
}

bool FillChecksum(std::span<std::uint8_t> buffer, int n) {
    if (n < 2 || static_cast<std::size_t>(n) > buffer.size()) {
        return false;
    }
    const auto frame = buffer.first(static_cast<std::size_t>(n));
    frame[frame.size() - 2] = ComputeChecksum(frame);
    return true;
}

bool FillChecksum(std::span<std::uint8_t> frame) {
    if (frame.size() < 2) {
        return false;
    }
    frame[frame.size() - 2] = ComputeChecksum(frame);
    return true;
}

bool IsRxChecksumValid(const RxBuffer& rx) {
    const std::size_t length = rx[1];
    // With L = 0 there is nothing to sum, so the checksum slot moves up to index 4 and must hold
    // 0.
    if (length == 0) {
        return rx[4] == 0;
    }
    std::uint8_t sum = 0;
    for (std::size_t i = 4; i <= length + 3; ++i) {
        sum = static_cast<std::uint8_t>(sum + rx[i]);
    }
    return sum == rx[length + 4];
}

std::size_t MasterFrameLength(std::span<const std::uint8_t> received) {
    std::size_t length = 0;
    std::size_t cField = 0;
    if (received.size() >= static_cast<std::size_t>(kShortFrameLength) &&
        received[0] == kShortFrameStart) {
        length = kShortFrameLength;
        cField = 1;
    } else if (received.size() >= static_cast<std::size_t>(kControlFrameLength) &&
               received[0] == kLongFrameStart && received[3] == kLongFrameStart &&
               received[1] == received[2] && received[1] >= 3) {
        length = static_cast<std::size_t>(received[1]) + kLongFrameOverhead;
        cField = 4;
    }
    // The size test has to come before the C field is read and before first(length), since L may
    // promise more bytes than have arrived.
    if (length == 0 || received.size() < length || (received[cField] & kCFromMaster) == 0) {
        return 0;
    }
    const auto frame = received.first(length);
    if (frame[length - 1] != kStopByte || frame[length - 2] != ComputeChecksum(frame)) {
        return 0;
    }
    return length;
}

AnswerKind ClassifyAnswer(const RxBuffer& rx) {
    if (rx[0] == kAcknowledgement) {
        return AnswerKind::Acknowledgement;
    }
    const bool checksumValid = IsRxChecksumValid(rx);
    // L is at most 255, so this reads index 260 at the furthest and stays inside the buffer even
    // when the start bytes are wrong.
    const bool stopped = rx[static_cast<std::size_t>(LongFrameLength(rx)) - 1] == kStopByte;
    if (checksumValid && stopped && rx[0] == kLongFrameStart && rx[3] == kLongFrameStart &&
        rx[1] == rx[2]) {
        return AnswerKind::LongFrame;
    }
    return AnswerKind::Garbled;
}

}  // namespace qexconf
