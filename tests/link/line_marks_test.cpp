/*
 * Checks how LineMarks turns a byte stream with FF markers into data chunks and line events. FF FF
 * stands for one data byte FF, FF 00 00 for a break, and FF 00 with another byte for a damaged
 * byte. Feed() keeps an unfinished marker for its next call, so the tests also cut markers between
 * two calls and drop one with Reset().
 */
#include "link/line_marks.h"

#include <gtest/gtest.h>

#include "link/serial_line.h"

namespace qexconf {
namespace {

using Bytes = std::vector<std::uint8_t>;

LineChunk Data(Bytes bytes) {
    return {kCommEventReceive, std::move(bytes)};
}
// An event carries no bytes, so the value of a damaged byte is not handed on.
LineChunk Event(int kind) {
    return {kind, {}};
}

TEST(LineMarks, UnmarksBreaksDamagedBytesAndDoubledFF) {
    struct Case {
        const char* what;
        Bytes marked;
        std::vector<LineChunk> expected;
    };
    const Case cases[] = {
        {"plain bytes", {0x10, 0x7B, 0x01}, {Data({0x10, 0x7B, 0x01})}},
        {"data byte FF", {0x68, 0xFF, 0xFF, 0x16}, {Data({0x68, 0xFF, 0x16})}},
        {"two data bytes FF", {0xFF, 0xFF, 0xFF, 0xFF}, {Data({0xFF, 0xFF})}},
        {"break",
         {0xE5, 0xFF, 0x00, 0x00, 0xE5},
         {Data({0xE5}), Event(kCommEventBreak), Data({0xE5})}},
        {"damaged byte is a framing error and is dropped",
         {0xFF, 0x00, 0xE5, 0x16},
         {Event(kCommEventFrame), Data({0x16})}},
        {"damaged FF", {0xFF, 0x00, 0xFF}, {Event(kCommEventFrame)}},
        {"errors in a row",
         {0xFF, 0x00, 0x45, 0xFF, 0x00, 0x00},
         {Event(kCommEventFrame), Event(kCommEventBreak)}},
        {"FF before another byte is kept", {0xFF, 0x12}, {Data({0xFF, 0x12})}},
        {"nothing", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new object for each case, as a marker left open would run into the next one.
        LineMarks marks;
        EXPECT_EQ(marks.Feed(c.marked), c.expected);
    }
}

TEST(LineMarks, MarkerSplitAcrossReadsIsJoined) {
    struct Case {
        const char* what;
        Bytes first;
        Bytes second;
        std::vector<LineChunk> firstExpected;
        std::vector<LineChunk> secondExpected;
    };
    // A trailing FF or FF 00 is held back, since only the next byte tells what it means. The data
    // before it is delivered at once.
    const Case cases[] = {
        {"FF | FF", {0x01, 0xFF}, {0xFF, 0x02}, {Data({0x01})}, {Data({0xFF, 0x02})}},
        {"FF | 00 x", {0xFF}, {0x00, 0x33}, {}, {Event(kCommEventFrame)}},
        {"FF 00 | 00", {0x01, 0xFF, 0x00}, {0x00}, {Data({0x01})}, {Event(kCommEventBreak)}},
        {"FF 00 | x y", {0xFF, 0x00}, {0x44, 0x16}, {}, {Event(kCommEventFrame), Data({0x16})}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LineMarks marks;
        EXPECT_EQ(marks.Feed(c.first), c.firstExpected);
        EXPECT_EQ(marks.Feed(c.second), c.secondExpected);
    }
}

TEST(LineMarks, ResetForgetsAMarkerBegunBeforeThePortWasReopened) {
    LineMarks marks;
    EXPECT_TRUE(marks.Feed(Bytes{0xFF}).empty());
    marks.Reset();
    // Without the Reset() the held FF would meet E5 and, by the rule that FF before another byte
    // is kept, come out as data too.
    EXPECT_EQ(marks.Feed(Bytes{0xE5}), (std::vector<LineChunk>{Data({0xE5})}));
}

}  // namespace
}  // namespace qexconf
