/*
 * Splits a marked byte stream into runs of data and line errors, in the order they came. Feed puts
 * the kept start of a marker before the new bytes, so a marker cut in two is read as one; Reset
 * has to drop that start when the stream begins anew.
 */
#include "line_marks.h"

#include "serial_line.h"

namespace qexconf {

namespace {

constexpr std::uint8_t kMark = 0xFF;

void AddData(std::vector<LineChunk>& chunks, std::uint8_t byte) {
    if (chunks.empty() || chunks.back().commEvent != kCommEventReceive) {
        chunks.push_back({kCommEventReceive, {}});
    }
    chunks.back().data.push_back(byte);
}

}  // namespace

std::vector<LineChunk> LineMarks::Feed(std::span<const std::uint8_t> bytes) {
    std::vector<std::uint8_t> stream = std::move(m_Pending);
    m_Pending.clear();
    stream.insert(stream.end(), bytes.begin(), bytes.end());

    std::vector<LineChunk> chunks;
    std::size_t i = 0;
    while (i < stream.size()) {
        const std::size_t left = stream.size() - i;
        if (stream[i] != kMark) {
            AddData(chunks, stream[i]);
            // FF alone, or FF 00 without its third byte, cannot be decided yet: FF, then 00, then
            // 41 in three reads gives one framing error, in the third.
            i += 1;
        } else if (left < 2 || (stream[i + 1] == 0x00 && left < 3)) {
            // The rest of the marker comes with the next read.
            m_Pending.assign(stream.begin() + static_cast<std::ptrdiff_t>(i), stream.end());
            break;
        } else if (stream[i + 1] == kMark) {
            AddData(chunks, kMark);
            i += 2;
        } else if (stream[i + 1] == 0x00) {
            chunks.push_back({stream[i + 2] == 0x00 ? kCommEventBreak : kCommEventFrame, {}});
            i += 3;
        } else {
            // Not a marker the kernel makes: keep the byte as it came.
            AddData(chunks, kMark);
            // Only the FF is consumed, so the byte after it is judged on its own: FF 41 yields the
            // data bytes FF and 41.
            i += 1;
        }
    }
    return chunks;
}

}  // namespace qexconf
