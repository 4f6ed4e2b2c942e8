#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace qexconf::sim {

// Cuts the byte stream of a line without timing of its own (a pseudo-terminal) into
// telegrams: a frame ends as soon as its length is in, anything else at a quiet gap.
class TelegramAssembler {
public:
    explicit TelegramAssembler(int baud) { SetBaud(baud); }

    void SetBaud(int baud) { m_nBaud = baud > 0 ? baud : 2400; }
    // The quiet time after which the bytes waiting count as one telegram: three byte times,
    // at least 20 ms, since a sender may pause between bytes.
    int QuietGapMs() const;

    // Bytes that came in; returns the telegrams they complete by their length.
    std::vector<std::vector<std::uint8_t>> Feed(std::span<const std::uint8_t> bytes);
    // The line has been quiet for QuietGapMs(): returns what is waiting (maybe nothing).
    std::vector<std::uint8_t> Flush();
    bool HasPending() const { return !m_Pending.empty(); }

private:
    int m_nBaud = 2400;
    std::vector<std::uint8_t> m_Pending;
};

}  // namespace qexconf::sim
