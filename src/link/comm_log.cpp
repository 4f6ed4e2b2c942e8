/*
 * Turns frames and event texts into log lines and tells the observer, if one is attached, of each
 * change. Both kinds go through Append, which makes room first, stores the line and then reports
 * it.
 */
#include "link/comm_log.h"

#include <cstdio>

namespace qexconf {

std::vector<std::string> FormatByteLines(std::span<const std::uint8_t> bytes) {
    std::vector<std::string> lines;
    std::string line;
    std::size_t inLine = 0;
    for (const std::uint8_t byte : bytes) {
        // Two digits, the blank and the terminating null fill it exactly.
        char text[4];
        std::snprintf(text, sizeof text, "%02X ", byte);
        line += text;
        if (++inLine == CCommLog::kBytesPerLine) {
            lines.push_back(std::move(line));
            // A moved-from string has no guaranteed content, so it is emptied before the next line
            // is built.
            line.clear();
            inLine = 0;
        }
    }
    lines.push_back(std::move(line));
    return lines;
}

void CCommLog::LogTx(std::span<const std::uint8_t> frame) {
    LogFrame("Tx Puffer:", frame);
}

void CCommLog::LogRx(std::span<const std::uint8_t> frame) {
    LogFrame("Rx Puffer:", frame);
}

void CCommLog::AddLine(const std::string& text, bool scroll) {
    Append(text);
    if (scroll) {
        Scroll();
    }
}

void CCommLog::Clear() {
    if (m_Lines.empty()) {
        return;
    }
    m_Lines.clear();
    m_bDropped = false;
    if (m_pObserver) {
        m_pObserver->Cleared();
    }
}

void CCommLog::LogFrame(const char* header, std::span<const std::uint8_t> frame) {
    Append(header);
    for (const std::string& line : FormatByteLines(frame)) {
        Append(line);
    }
    Scroll();
}

void CCommLog::Append(const std::string& line) {
    if (m_Lines.size() >= kMaxLines) {
        DropOldestLines();
    }
    m_Lines.push_back(line);
    if (m_pObserver) {
        m_pObserver->LineAdded(line);
    }
}

void CCommLog::DropOldestLines() {
    // Line 0 becomes (or stays) the note; the block after it goes.
    const std::size_t count = m_bDropped ? kDropBlock : kDropBlock - 1;
    m_Lines[0] = kDroppedNote;
    m_Lines.erase(m_Lines.begin() + 1, m_Lines.begin() + 1 + static_cast<std::ptrdiff_t>(count));
    m_bDropped = true;
    if (m_pObserver) {
        m_pObserver->OldestLinesDropped(count, m_Lines[0]);
    }
}

void CCommLog::Scroll() {
    if (m_pObserver) {
        m_pObserver->ScrollToLastLine();
    }
}

}  // namespace qexconf
