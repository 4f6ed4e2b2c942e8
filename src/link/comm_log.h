#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qexconf {

// A list box that shows the communication log follows the model through this interface.
class ICommLogObserver {
public:
    virtual ~ICommLogObserver() = default;
    virtual void LineAdded(const std::string& line) = 0;
    // Make the last line the caret line and scroll it into view.
    virtual void ScrollToLastLine() = 0;
    virtual void Cleared() = 0;
    // The log dropped its oldest lines: lines 1 … count are gone and line 0 now reads
    // topLine (the note that older lines were removed). Observers that keep no lines
    // ignore it.
    virtual void OldestLinesDropped(std::size_t /*count*/, const std::string& /*topLine*/) {}
};

// The byte lines of a frame as the log shows them: up to 32 bytes a line, each "%02X "
// (so a line ends with a blank). The line being built is always added, so a frame of a
// multiple of 32 bytes, or of none, ends with an empty line.
std::vector<std::string> FormatByteLines(std::span<const std::uint8_t> bytes);

// The communication log: every frame sent and accepted, and the engine's event lines.
// It keeps the last kMaxLines lines: a day of polling at 1 s writes more than half a
// million, which the window's list would have to hold. Used from the event loop's thread
// only (the workers that send are coroutines on that thread).
class CCommLog {
public:
    static constexpr std::size_t kBytesPerLine = 32;
    static constexpr std::size_t kMaxLines = 100000;
    // The oldest lines go in blocks, so that the list is not shifted for every new line.
    static constexpr std::size_t kDropBlock = 10000;
    static constexpr const char* kDroppedNote = "… ältere Zeilen entfernt";

    // The observer is not owned; nullptr detaches it.
    void SetObserver(ICommLogObserver* observer) { m_pObserver = observer; }

    const std::vector<std::string>& Lines() const { return m_Lines; }

    // "Tx Puffer:" / "Rx Puffer:" and the byte lines; scrolls to the last line.
    void LogTx(std::span<const std::uint8_t> frame);
    void LogRx(std::span<const std::uint8_t> frame);
    void AddLine(const std::string& text, bool scroll);
    // "Log löschen".
    void Clear();

private:
    void LogFrame(const char* header, std::span<const std::uint8_t> frame);
    void Append(const std::string& line);
    void DropOldestLines();
    void Scroll();

    std::vector<std::string> m_Lines;
    // Line 0 is kDroppedNote since older lines were dropped (until the log is cleared).
    bool m_bDropped = false;
    ICommLogObserver* m_pObserver = nullptr;
};

}  // namespace qexconf
