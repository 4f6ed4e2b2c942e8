/*
 * Turns the engine's reports about polling into at most one outcome per poll request, and measures
 * how far polling falls behind its set interval. PollRequestSent opens a request; the report
 * methods close it through Decide, which returns nothing once the request is closed. For a poll
 * telegram TelegramSent has to come before PollRequestSent, otherwise it would end the request
 * just opened as NoAnswer. The intervals gathered on the way feed StretchedIntervalMs.
 */
#include "network/poll_requests.h"

#include <numeric>

#include "decode/byte_view.h"

namespace qexconf {

namespace {

constexpr std::size_t kAddressField = 5;
// Identification number (4 bytes), manufacturer (2), version, medium: in the answer's
// header and in the selection's data alike.
constexpr std::size_t kHeaderStart = 7;
constexpr std::size_t kHeaderLength = 8;
constexpr std::size_t kIdentificationLength = 4;
// Every meter answers a REQ_UD2 to 254, each with its own address.
constexpr std::uint8_t kAddressAnyMeter = 0xFE;
constexpr std::uint8_t kWildcardDigit = 0x0F;
constexpr std::uint8_t kWildcard = 0xFF;

// Polling counts as slower than set from a tenth above the interval: the window's timers
// may fire a few per cent late by themselves.
constexpr std::int64_t kStretchedPercent = 110;
constexpr std::size_t kIntervalsAveraged = 8;

bool DigitFits(std::uint8_t selected, std::uint8_t answered) {
    return selected == kWildcardDigit || selected == answered;
}

// The identification bytes hold two digits each, so a wildcard covers half a byte: selected 0xF3
// fits an answered 0x73, but not 0x74. In the four bytes after them only a whole 0xFF is a
// wildcard.
bool HeaderByteFits(std::size_t index, std::uint8_t selected, std::uint8_t answered) {
    if (index < kIdentificationLength) {
        const auto high = [](std::uint8_t byte) { return static_cast<std::uint8_t>(byte >> 4); };
        const auto low = [](std::uint8_t byte) {
            return static_cast<std::uint8_t>(byte & kWildcardDigit);
        };
        return DigitFits(high(selected), high(answered)) && DigitFits(low(selected), low(answered));
    }
    return selected == kWildcard || selected == answered;
}

// Comparing with the selection telegram itself puts both sides in the byte order and coding of the
// line, so no field has to be decoded.
bool FitsSelection(const SecondaryAddress& selection, ByteView answer) {
    const Telegram selecting = BuildSelectSecondary(selection);
    const ByteView wanted(selecting);
    for (std::size_t i = 0; i < kHeaderLength; ++i) {
        if (!HeaderByteFits(i, wanted.At(kHeaderStart + i), answer.At(kHeaderStart + i))) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool IsAnswerOfPolledMeter(const PolledMeter& meter, std::span<const std::uint8_t> frame) {
    const ByteView answer(frame);
    if (meter.selection) {
        return FitsSelection(*meter.selection, answer);
    }
    return meter.primaryAddress == kAddressAnyMeter ||
           answer.At(kAddressField) == meter.primaryAddress;
}

// The open request and the last outcome stay, so a late answer to the earlier run is compared with
// the new meter. The old intervals go, as they belong to another setting.
void PollRequests::Start(const PolledMeter& meter, int intervalS) {
    m_Meter = meter;
    m_nIntervalS = intervalS;
    m_RecentIntervalsMs.clear();
}

std::optional<PollOutcome> PollRequests::Decide(PollOutcome outcome) {
    if (!m_bRequestOpen) {
        return std::nullopt;
    }
    m_bRequestOpen = false;
    m_LastOutcome = outcome;
    return outcome;
}

std::optional<PollOutcome> PollRequests::TelegramSent(bool readUnderWay) {
    if (readUnderWay) {
        return std::nullopt;  // the read's own telegram: the readout decides
    }
    m_bPollExchange = false;
    return Decide(PollOutcome::NoAnswer);
}

void PollRequests::PollRequestSent(std::int64_t sinceLastMs) {
    m_bRequestOpen = true;
    m_bPollExchange = true;
    // A negative value marks the first request, which has no interval before it.
    if (sinceLastMs < 0) {
        return;
    }
    m_RecentIntervalsMs.push_back(sinceLastMs);
    if (m_RecentIntervalsMs.size() > kIntervalsAveraged) {
        m_RecentIntervalsMs.pop_front();
    }
}

std::optional<PollOutcome> PollRequests::AnswerReceived(std::span<const std::uint8_t> frame) {
    return Decide(IsAnswerOfPolledMeter(m_Meter, frame) ? PollOutcome::Answered
                                                        : PollOutcome::OtherMeter);
}

std::optional<PollOutcome> PollRequests::FrameEvaluated(AnswerKind kind, bool readUnderWay) {
    if (readUnderWay) {
        return std::nullopt;
    }
    switch (kind) {
        case AnswerKind::Acknowledgement:
            return Decide(PollOutcome::NoAnswer);
        case AnswerKind::Garbled:
            return Decide(PollOutcome::Garbled);
        // The request stays open here, because AnswerReceived needs the frame's bytes to tell
        // whose answer it is.
        case AnswerKind::LongFrame:
            break;
    }
    return std::nullopt;
}

std::optional<PollOutcome> PollRequests::TimedOut() {
    return Decide(PollOutcome::NoAnswer);
}

std::optional<std::int64_t> PollRequests::StretchedIntervalMs() const {
    if (m_RecentIntervalsMs.empty()) {
        return std::nullopt;
    }
    const std::int64_t sum =
        std::accumulate(m_RecentIntervalsMs.begin(), m_RecentIntervalsMs.end(), std::int64_t{0});
    const auto count = static_cast<std::int64_t>(m_RecentIntervalsMs.size());
    // Adding half the count rounds to the nearest millisecond: 3800 ms over 3 intervals gives
    // 1267.
    const std::int64_t average = (sum + count / 2) / count;
    // Multiplying both sides avoids a rounding division. At 1 s set, an average of 1100 ms still
    // counts as on time and 1101 ms as stretched.
    if (average * 100 <= m_nIntervalS * std::int64_t{1000} * kStretchedPercent) {
        return std::nullopt;
    }
    return average;
}

std::string StretchedPollIntervalText(std::int64_t effectiveMs, int intervalS) {
    // Rounded to tenths in integers: 1267 ms becomes 13, shown as 1,3.
    const std::int64_t tenths = (effectiveMs + 50) / 100;
    return "Pollen alle " + std::to_string(tenths / 10) + "," + std::to_string(tenths % 10) +
           " s (eingestellt " + std::to_string(intervalS) + " s)";
}

}  // namespace qexconf
