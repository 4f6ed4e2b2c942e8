/*
 * Turns a byte stream into telegrams: Feed queues incoming bytes and cuts off whatever is complete
 * by its length, and Flush hands out the remainder. The caller has to time the quiet gap itself
 * and call Flush after it.
 */
#include "assembler.h"

#include <algorithm>

#include "telegram.h"

namespace qexconf::sim {

int TelegramAssembler::QuietGapMs() const {
    // Rounded up to whole milliseconds: 300 baud gives 110, while 2400 baud gives 14 and is raised
    // to 20.
    constexpr int kBitsOfThreeBytes = 3 * 11;
    return std::max(20, (kBitsOfThreeBytes * 1000 + m_nBaud - 1) / m_nBaud);
}

std::vector<std::vector<std::uint8_t>> TelegramAssembler::Feed(
    std::span<const std::uint8_t> bytes) {
    m_Pending.insert(m_Pending.end(), bytes.begin(), bytes.end());
    std::vector<std::vector<std::uint8_t>> telegrams;
    while (!m_Pending.empty()) {
        // Noise before a start byte goes on its own, so that the frame after it still counts.
        if (!ExpectedFrameLength(std::span(m_Pending).first(1)) && m_Pending[0] != 0x68) {
            const auto start = std::find_if(m_Pending.begin(), m_Pending.end(), [](std::uint8_t b) {
                return b == 0x10 || b == 0x68 || b == 0xE5;
            });
            // Noise alone stays pending until a start byte arrives behind it or Flush takes it.
            if (start == m_Pending.end()) {
                break;
            }
            telegrams.emplace_back(m_Pending.begin(), start);
            m_Pending.erase(m_Pending.begin(), start);
            continue;
        }
        const auto length = ExpectedFrameLength(m_Pending);
        // An unfinished frame waits for more bytes; one that never completes leaves with Flush.
        if (!length || m_Pending.size() < *length) {
            break;
        }
        const auto end = m_Pending.begin() + static_cast<std::ptrdiff_t>(*length);
        telegrams.emplace_back(m_Pending.begin(), end);
        m_Pending.erase(m_Pending.begin(), end);
    }
    return telegrams;
}

std::vector<std::uint8_t> TelegramAssembler::Flush() {
    std::vector<std::uint8_t> rest;
    rest.swap(m_Pending);
    return rest;
}

}  // namespace qexconf::sim
