/*
 * Checks the log's contents and what it tells its observer. Telegram bytes go in through LogTx or
 * LogRx and single texts through AddLine; the results are read back through Lines(), while
 * RecordingObserver turns each callback into a string, so one vector comparison checks kind, text
 * and order together. The later tests fill the log to its limit and pin down how a block of old
 * lines makes way for one note. Events left over from a test's setup are cleared before the step
 * under test.
 */
#include "link/comm_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qexconf {
namespace {

class RecordingObserver : public ICommLogObserver {
public:
    void LineAdded(const std::string& line) override { events.push_back("add:" + line); }
    void ScrollToLastLine() override { events.push_back("scroll"); }
    void Cleared() override { events.push_back("clear"); }
    // The count and the new top line go into the event text, so a wrong number or a missing note
    // fails the comparison as well.
    void OldestLinesDropped(std::size_t count, const std::string& topLine) override {
        events.push_back("drop:" + std::to_string(count) + ":" + topLine);
    }
    std::vector<std::string> events;
};

std::vector<std::uint8_t> Counting(std::size_t n) {
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i);
    }
    return bytes;
}

// The buffer holds two hex digits, the blank and the terminating NUL. The values must therefore
// stay below 256: from there on the blank would be cut off, and Counting() would have wrapped to
// 0.
std::string CountingLine(std::size_t from, std::size_t count) {
    std::string line;
    for (std::size_t i = from; i < from + count; ++i) {
        char text[4];
        std::snprintf(text, sizeof text, "%02X ", static_cast<unsigned>(i));
        line += text;
    }
    return line;
}

TEST(CommLog, ReqUd2IsLoggedAsHeaderAndOneLineWithABlankAfterEachByte) {
    CCommLog log;
    const std::uint8_t reqUd2[] = {0x10, 0x7B, 0x01, 0x7C, 0x16};
    log.LogTx(reqUd2);
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"Tx Puffer:", "10 7B 01 7C 16 "}));
}

TEST(CommLog, ByteLinesHoldThirtyTwoBytesAndTheLastLineIsAlwaysAdded) {
    struct Case {
        std::size_t bytes;
        std::vector<std::string> lines;
    };
    // A full line is closed at its 32nd byte and the remainder follows as a line of its own, even
    // when nothing remains. The number of byte lines is thus n / 32 + 1: 40 bytes give 2, 64 bytes
    // give 3 with an empty last one, and 0 bytes give one empty line.
    const Case cases[] = {
        {5, {"Rx Puffer:", CountingLine(0, 5)}},
        {32, {"Rx Puffer:", CountingLine(0, 32), ""}},
        {40, {"Rx Puffer:", CountingLine(0, 32), CountingLine(32, 8)}},
        {64, {"Rx Puffer:", CountingLine(0, 32), CountingLine(32, 32), ""}},
        {0, {"Rx Puffer:", ""}},
    };
    for (const auto& c : cases) {
        CCommLog log;
        log.LogRx(Counting(c.bytes));
        EXPECT_EQ(log.Lines(), c.lines) << c.bytes << " bytes";
    }
}

TEST(CommLog, ObserverSeesEveryLineAndAScrollOnlyWhereTheLineAsksForIt) {
    CCommLog log;
    RecordingObserver observer;
    log.SetObserver(&observer);
    const std::uint8_t ack[] = {0xE5};
    log.LogRx(ack);
    log.AddLine("Rx Puffer: CS Error", false);
    log.AddLine("TimeOut", true);
    // LogRx scrolls once, after its last line, and not after the header.
    EXPECT_EQ(observer.events,
              (std::vector<std::string>{"add:Rx Puffer:", "add:E5 ", "scroll",
                                        "add:Rx Puffer: CS Error", "add:TimeOut", "scroll"}));
}

TEST(CommLog, ClearEmptiesTheLogAndClearingAnEmptyLogDoesNothingVisible) {
    CCommLog log;
    RecordingObserver observer;
    log.SetObserver(&observer);
    log.Clear();
    EXPECT_TRUE(observer.events.empty());

    log.AddLine("TimeOut", true);
    // Forget the add and scroll of the setup line, so that the comparison below sees the clear
    // alone.
    observer.events.clear();
    log.Clear();
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_EQ(observer.events, (std::vector<std::string>{"clear"}));
}

TEST(CommLog, KeepsTheLastHundredThousandLinesDroppingTheOldestInBlocksBelowOneNote) {
    CCommLog log;
    RecordingObserver observer;
    log.SetObserver(&observer);
    const std::string note = "… ältere Zeilen entfernt";
    for (int i = 0; i < 100000; ++i) {
        log.AddLine("Zeile " + std::to_string(i), false);
    }
    EXPECT_EQ(log.Lines().size(), 100000u);
    EXPECT_EQ(log.Lines().front(), "Zeile 0") << "nothing dropped while the log is not full";

    observer.events.clear();
    log.AddLine("Zeile 100000", false);
    // Lines 0 … 9999 are gone, the note stands in the place of the first of them.
    ASSERT_EQ(log.Lines().size(), 90002u);
    EXPECT_EQ(log.Lines()[0], note);
    EXPECT_EQ(log.Lines()[1], "Zeile 10000");
    EXPECT_EQ(log.Lines().back(), "Zeile 100000");
    // The count is the net loss: 10000 lines go, but the note takes the place of one, hence 9999.
    // The drop is reported before the new line is added.
    EXPECT_EQ(observer.events, (std::vector<std::string>{"drop:9999:" + note, "add:Zeile 100000"}));

    int next = 100001;
    while (log.Lines().size() < CCommLog::kMaxLines) {
        log.AddLine("Zeile " + std::to_string(next++), false);
    }
    observer.events.clear();
    log.AddLine("Zeile " + std::to_string(next), false);
    // The full log was the note and 99999 lines, 10000 to 109998. The note stays, 10000 lines
    // below it go and one is added: 1 + 89999 + 1 = 90001. As the note needs no new place, the
    // reported count is now 10000.
    ASSERT_EQ(log.Lines().size(), 90001u);
    EXPECT_EQ(log.Lines()[0], note) << "the note is written once";
    EXPECT_EQ(log.Lines()[1], "Zeile 20000");
    EXPECT_EQ(observer.events.front(), "drop:10000:" + note);

    log.Clear();
    EXPECT_TRUE(log.Lines().empty()) << "\"Log löschen\" removes the note with the lines";
    log.LogTx(std::vector<std::uint8_t>{0x10, 0x40, 0x01, 0x41, 0x16});
    EXPECT_EQ(log.Lines().front(), "Tx Puffer:");
}

TEST(CommLog, AFrameThatFillsTheLogIsKeptWhole) {
    CCommLog log;
    for (std::size_t i = 0; i < CCommLog::kMaxLines - 2; ++i) {
        log.AddLine("TimeOut", true);
    }
    log.LogRx(Counting(40));  // header and two byte lines: the first one fills the log
    // The second byte line finds the log full: 100000 - 10000, plus the note and the line itself,
    // gives 90002. The drop takes the oldest lines, so the header and first byte line at the end
    // survive.
    EXPECT_EQ(log.Lines().size(), CCommLog::kMaxLines - CCommLog::kDropBlock + 2);
    // Both iterators must belong to the same vector, so this relies on Lines() returning a
    // reference.
    const std::vector<std::string> tail(log.Lines().end() - 3, log.Lines().end());
    EXPECT_EQ(tail,
              (std::vector<std::string>{"Rx Puffer:", CountingLine(0, 32), CountingLine(32, 8)}));
}

}  // namespace
}  // namespace qexconf
