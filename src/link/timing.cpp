#include "timing.h"

#include <algorithm>

#include "frame.h"

namespace qexconf {

namespace {
// REQ_UD2, the telegram the pauses of the scan are scaled by.
constexpr std::size_t kShortTelegram = kShortFrameLength;
constexpr std::size_t kLongFrameHeader = 4;  // 68 L L 68
}  // namespace

ExchangeWaits::ExchangeWaits(const AnswerTiming& timing, int baud, int responseTimeoutMs)
    : m_Timing(timing), m_nBaud(baud > 0 ? baud : 2400), m_nT(responseTimeoutMs) {}

int ExchangeWaits::BitsMs(std::int64_t bits) const {
    return static_cast<int>((bits * 1000 + m_nBaud - 1) / m_nBaud);
}

int ExchangeWaits::WireMs(std::size_t bytes) const {
    return BitsMs(static_cast<std::int64_t>(bytes) * kBitsPerCharacter);
}

int ExchangeWaits::NoAnswerMs(std::size_t telegramBytes) const {
    if (!m_Timing.fast) {
        return m_nT;
    }
    // The answer may begin at the window's end; its first character must be in as well.
    const std::int64_t bits =
        static_cast<std::int64_t>(telegramBytes + 1) * kBitsPerCharacter + kAnswerWindowBits;
    return BitsMs(bits) + kAnswerWindowExtraMs + std::max(m_Timing.answerMarginMs, 0);
}

int ExchangeWaits::FrameEndMs(std::span<const std::uint8_t> received) const {
    if (!m_Timing.fast || !AnswerDecided(received)) {
        return m_nT / 10;
    }
    const int frameEnd = std::max(BitsMs(kFrameEndBits), kFrameEndMinMs);
    if (AnswerComplete(received)) {
        return frameEnd;
    }
    // Colliding answers go on after their bytes stopped making sense: a converter that
    // hands bytes on in bursts must not cut them into one garbled frame a burst.
    return frameEnd + std::max(m_Timing.answerMarginMs, 0);
}

int ExchangeWaits::PauseMs(int standardMs) const {
    if (!m_Timing.fast || m_nT <= 0) {
        return standardMs;
    }
    const std::int64_t scaled =
        (static_cast<std::int64_t>(standardMs) * NoAnswerMs(kShortTelegram) + m_nT - 1) / m_nT;
    return std::max(static_cast<int>(scaled), std::max(BitsMs(kFrameEndBits), kFrameEndMinMs));
}

bool AnswerComplete(std::span<const std::uint8_t> received) {
    if (received.empty()) {
        return false;
    }
    if (received[0] == kAcknowledgement) {
        return received.size() == 1;
    }
    const bool wholeFrame =
        received.size() >= kLongFrameHeader && received[0] == kLongFrameStart &&
        received[1] == received[2] && received[3] == kLongFrameStart &&
        received.size() == static_cast<std::size_t>(received[1]) + kLongFrameOverhead;
    return wholeFrame && received.back() == kStopByte &&
           received[received.size() - 2] == ComputeChecksum(received);
}

bool AnswerDecided(std::span<const std::uint8_t> received) {
    if (received.empty()) {
        return false;
    }
    switch (received[0]) {
        case kAcknowledgement:
            return true;
        case kShortFrameStart:
            return received.size() >= static_cast<std::size_t>(kShortFrameLength);
        case kLongFrameStart:
            break;
        default:
            return true;  // no answer starts so: garbled already
    }
    if (received.size() < kLongFrameHeader) {
        return false;
    }
    if (received[1] != received[2] || received[3] != kLongFrameStart) {
        return true;
    }
    return received.size() >= static_cast<std::size_t>(received[1]) + kLongFrameOverhead;
}

}  // namespace qexconf
