/*
 * Pins down how long the line is waited on. ExchangeWaits turns a baud rate and its time T into
 * waits: standard timing keeps to T, fast timing computes from bit times. AnswerDecided tells from
 * the received bytes alone whether waiting longer could still change the outcome.
 */
#include "link/timing.h"

#include <gtest/gtest.h>

#include <vector>

namespace qexconf {
namespace {

constexpr AnswerTiming kStandard{};
constexpr AnswerTiming kFast{.fast = true};

TEST(ExchangeWaits, StandardTimingKeepsTheTimeOutsOfTheBaudTable) {
    const ExchangeWaits waits(kStandard, 2400, 2000);
    EXPECT_EQ(waits.NoAnswerMs(5), 2000);
    EXPECT_EQ(waits.NoAnswerMs(17), 2000);
    EXPECT_EQ(waits.FrameEndMs(std::vector<std::uint8_t>{0xE5}), 200);
    EXPECT_EQ(waits.PauseMs(400), 400);
}

TEST(ExchangeWaits, FastTimingFollowsTheWireAtEachRate) {
    struct Case {
        int baud;
        int t;
        int noAnswerSelection;  // (17 + 1) * 11 + 330 bit times rounded up, + 50 + 30 ms
        int frameEnd;           // 22 bit times, at least 5 ms
        int settle;             // T/5 scaled by the no-answer of REQ_UD2 over T
    };
    // At 2400 baud (17 + 1) * 11 + 330 = 528 bit times take 220 ms, 22 bit times take 9.2 ms and
    // round up to 10, and the pause of 400 ms shrinks to 400 * 245 / 2000 = 49. At 9600 baud 22
    // bit times are under 3 ms, so the floor of 5 applies.
    const Case cases[] = {
        {300, 10000, 1760 + 80, 74, 280},  // 396 bit times: 1320 + 80 = 1400 for REQ_UD2
        {2400, 2000, 220 + 80, 10, 49},    // 165 + 80 = 245
        {9600, 1000, 55 + 80, 5, 25},      // 42 + 80 = 122
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.baud);
        const ExchangeWaits waits(kFast, c.baud, c.t);
        EXPECT_EQ(waits.NoAnswerMs(17), c.noAnswerSelection);
        EXPECT_EQ(waits.FrameEndMs(std::vector<std::uint8_t>{0xE5}), c.frameEnd);
        EXPECT_EQ(waits.FrameEndMs(std::vector<std::uint8_t>{0x60, 0x0B}), c.frameEnd + 30)
            << "a collision may go on in the converter's next burst";
        EXPECT_EQ(waits.FrameEndMs(std::vector<std::uint8_t>{0x68, 0x0B, 0x0B, 0x68}), c.t / 10)
            << "an incomplete frame keeps the long quiet time";
        EXPECT_EQ(waits.PauseMs(c.t / 5), c.settle);
    }
}

// Decided does not mean valid: a wrong checksum or differing length fields also end the wait,
// since no later byte can repair them. In the complete long frame 08 + 01 + 72 = 7B matches.
TEST(AnswerDecided, OnlyCompleteFramesAndBytesThatCannotBecomeValidAreDecided) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        bool decided;
    };
    const Case cases[] = {
        {{}, false},
        {{0xE5}, true},
        {{0x68, 0x03}, false},
        {{0x68, 0x03, 0x03, 0x68, 0x08, 0x01, 0x72, 0x7B}, false},  // stop byte missing
        {{0x68, 0x03, 0x03, 0x68, 0x08, 0x01, 0x72, 0x7B, 0x16}, true},
        {{0x68, 0x03, 0x03, 0x68, 0x08, 0x01, 0x72, 0x00, 0x16}, true},  // checksum wrong
        {{0x68, 0x03, 0x02, 0x68}, true},                                // L fields differ
        {{0x68, 0x03, 0x03, 0x60}, true},  // second start byte garbled
        {{0x10, 0x7B, 0x01}, false},
        {{0x10, 0x7B, 0x01, 0x7C, 0x16}, true},
        {{0x60, 0x0B}, true},  // no answer starts so: a collision of E5 and 68
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AnswerDecided(c.bytes), c.decided) << ::testing::PrintToString(c.bytes);
    }
}

}  // namespace
}  // namespace qexconf
