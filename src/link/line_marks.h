#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace qexconf {

// One piece of what the kernel delivered: received bytes, or a line error in their midst.
struct LineChunk {
    int commEvent = 0;               // kCommEventReceive, kCommEventBreak or kCommEventFrame
    std::vector<std::uint8_t> data;  // the bytes of a kCommEventReceive chunk
    bool operator==(const LineChunk&) const = default;
};

// Undoes the marking a terminal set to PARMRK puts into the byte stream: FF 00 00 is a
// break, FF 00 x a byte x received with a framing or parity error, FF FF a data byte FF.
// The kernel does not say which of the two errors it saw, so both are reported as a
// framing error; the damaged byte itself is dropped. A marker may be split across two
// reads: its start is kept until the next Feed().
class LineMarks {
public:
    // The chunks in the order they happened; consecutive data bytes form one chunk.
    std::vector<LineChunk> Feed(std::span<const std::uint8_t> bytes);
    // Forgets a marker begun in an earlier read (the port was closed in between).
    void Reset() { m_Pending.clear(); }

private:
    std::vector<std::uint8_t> m_Pending;
};

}  // namespace qexconf
