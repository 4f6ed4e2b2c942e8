/*
 * Checks how frames get their checksum and how a receive buffer is judged. Received() lays the
 * given bytes at the front of an RxBuffer and leaves the fill value behind them, so an answer cut
 * short still has something at its checksum and stop positions. FillChecksum is tried on a vector
 * that is exactly the frame and on a TxBuffer with a separate length. ClassifyAnswer then gets
 * whole, damaged and cut answers, and the last two tests look at the checksum test by itself.
 */
#include "link/frame.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace qexconf {
namespace {

// The copy has no bound of its own: the list must fit into RxBuffer.
RxBuffer Received(std::initializer_list<std::uint8_t> bytes) {
    RxBuffer rx;
    rx.fill(kRxFill);
    std::copy(bytes.begin(), bytes.end(), rx.begin());
    return rx;
}

TEST(Frame, ChecksumOfShortFrameIsCPlusAAndOfLongFrameTheSumFromC) {
    std::vector<std::uint8_t> shortFrame{0x10, 0x7B, 0x05, 0x00, 0x16};
    ASSERT_TRUE(FillChecksum(shortFrame));
    EXPECT_EQ(shortFrame, (std::vector<std::uint8_t>{0x10, 0x7B, 0x05, 0x80, 0x16}));

    // L = 3, so bytes 4 to 6 are summed: 73 + FD + BD = 22D. The low byte 2D replaces the 99 at
    // byte 7.
    std::vector<std::uint8_t> controlFrame{0x68, 0x03, 0x03, 0x68, 0x73, 0xFD, 0xBD, 0x99, 0x16};
    ASSERT_TRUE(FillChecksum(controlFrame));
    EXPECT_EQ(controlFrame[7], 0x2D);
    EXPECT_EQ(controlFrame[8], 0x16);
}

TEST(Frame, FillChecksumWritesOnlyTheSlotOfTheFrameInsideTheBuffer) {
    TxBuffer tx;
    tx.fill(0xAA);
    tx[0] = 0x10;
    tx[1] = 0x40;
    tx[2] = 0xFF;
    // Length 5 puts the slot at byte 3: 40 + FF = 13F, kept as 3F. Byte 4, the stop position,
    // stays AA because FillChecksum does not supply the stop byte.
    ASSERT_TRUE(FillChecksum(tx, 5));
    EXPECT_EQ(tx[3], 0x3F);
    EXPECT_EQ(tx[4], 0xAA);

    // Comparing the whole buffer shows that a refused length has written nowhere, not just that
    // the slot is unchanged.
    const TxBuffer before = tx;
    EXPECT_FALSE(FillChecksum(tx, 1));
    EXPECT_FALSE(FillChecksum(tx, 0));
    EXPECT_FALSE(FillChecksum(tx, -3));
    EXPECT_FALSE(FillChecksum(tx, 256));
    EXPECT_EQ(tx, before);

    // The longest frame: the slot is the buffer's byte 253.
    EXPECT_TRUE(FillChecksum(tx, 255));
}

TEST(Frame, AnswersAreClassifiedAsTheEngineTakesThem) {
    struct Case {
        const char* name;
        RxBuffer rx;
        AnswerKind kind;
    };
    // With L = 3 the checksum 08 + 05 + 72 = 7F belongs at byte 7 and the stop byte at byte 8.
    // With L = 0 nothing is summed, so byte 4 must be 0.
    const Case cases[] = {
        {"single character", Received({0xE5}), AnswerKind::Acknowledgement},
        {"E5 with further bytes", Received({0xE5, 0x68, 0x00}), AnswerKind::Acknowledgement},
        {"long frame", Received({0x68, 0x03, 0x03, 0x68, 0x08, 0x05, 0x72, 0x7F, 0x16}),
         AnswerKind::LongFrame},
        {"stop byte 00", Received({0x68, 0x03, 0x03, 0x68, 0x08, 0x05, 0x72, 0x7F, 0x00}),
         AnswerKind::Garbled},
        {"stop byte 55", Received({0x68, 0x03, 0x03, 0x68, 0x08, 0x05, 0x72, 0x7F, 0x55}),
         AnswerKind::Garbled},
        {"ends after checksum", Received({0x68, 0x03, 0x03, 0x68, 0x08, 0x05, 0x72, 0x7F}),
         AnswerKind::Garbled},
        {"L = 0", Received({0x68, 0x00, 0x00, 0x68, 0x00, 0x16}), AnswerKind::LongFrame},
        {"L = 0, byte 4 not 0", Received({0x68, 0x00, 0x00, 0x68, 0x01}), AnswerKind::Garbled},
        {"L bytes differ", Received({0x68, 0x03, 0x04, 0x68, 0x08, 0x05, 0x72, 0x7F, 0x16}),
         AnswerKind::Garbled},
        {"fourth byte not 68", Received({0x68, 0x03, 0x03, 0x69, 0x08, 0x05, 0x72, 0x7F, 0x16}),
         AnswerKind::Garbled},
        {"wrong checksum", Received({0x68, 0x03, 0x03, 0x68, 0x08, 0x05, 0x72, 0x80, 0x16}),
         AnswerKind::Garbled},
        {"truncated before checksum", Received({0x68, 0x03, 0x03, 0x68, 0x08, 0x05, 0x72}),
         AnswerKind::Garbled},
        {"short frame", Received({0x10, 0x7B, 0x05, 0x80, 0x16}), AnswerKind::Garbled},
        {"nothing received", Received({}), AnswerKind::Garbled},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ClassifyAnswer(c.rx), c.kind) << c.name;
    }
}

TEST(Frame, TruncatedFrameWhoseSumHappensToBeFillValueIsStillGarbled) {
    // 08 + 05 + ED = FA: the checksum position holds the fill and matches, the stop byte
    // position holds the fill as well.
    const RxBuffer rx = Received({0x68, 0x03, 0x03, 0x68, 0x08, 0x05, 0xED});
    EXPECT_TRUE(IsRxChecksumValid(rx));
    EXPECT_EQ(ClassifyAnswer(rx), AnswerKind::Garbled);
}

TEST(Frame, ChecksumTestWithLargestLengthStaysInsideTheBuffer) {
    RxBuffer rx;
    rx.fill(0);
    rx[0] = rx[3] = 0x68;
    rx[1] = rx[2] = 0xFF;
    // L = FF sums bytes 4 to 258, here 12 and zeros, so the checksum is 12 at byte 259. With the
    // stop byte at 260 the frame is 261 bytes long.
    rx[4] = 0x12;
    rx[259] = 0x12;
    EXPECT_TRUE(IsRxChecksumValid(rx));
    EXPECT_EQ(LongFrameLength(rx), 261);
}

}  // namespace
}  // namespace qexconf
