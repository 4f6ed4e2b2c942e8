// Answers no meter should send: each ends as a garbled answer ("Rx Puffer: CS Error",
// "Kollision"), is never decoded, and the next request is answered as usual.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "link/engine.h"
#include "link/telegrams.h"
#include "scripted_line.h"

namespace qexconf {
namespace {

using Bytes = std::vector<std::uint8_t>;

class CountingHost : public IEngineHost {
public:
    void FrameReceived(std::span<const std::uint8_t>, bool) override { ++decoded; }
    void FrameEvaluated(AnswerKind kind) override {
        if (kind == AnswerKind::Garbled) {
            status = "Kollision";
        }
    }

    std::string status;
    int decoded = 0;
};

Bytes ValidFrame() {
    // The data bytes do not sum to 0, so that the fill byte 0xFA in the place of a missing
    // byte cannot happen to make a truncated copy's checksum right.
    Bytes frame = {0x68, 0x0F, 0x0F, 0x68, 0x08, 0x05, 0x72, 0x78, 0x56, 0x34, 0x12,
                   0x24, 0x40, 0x01, 0x07, 0x01, 0x00, 0x2A, 0x00, 0x00, 0x16};
    FillChecksum(frame);
    return frame;
}

Bytes Join(Bytes first, const Bytes& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

TEST(AnswerFaults, GarbledAnswersAreNeverDecodedAndTheNextRequestIsAnsweredAsUsual) {
    struct Chunk {
        Bytes bytes;
        int atMs;
    };
    struct Case {
        const char* name;
        std::vector<Chunk> chunks;
        int csErrors;
    };
    const Bytes frame = ValidFrame();
    // 600 bytes in chunks 20 ms apart: the line never goes quiet before the frame's end.
    std::vector<Chunk> flood;
    for (int i = 0; i < 10; ++i) {
        flood.push_back({Bytes(60, 0x68), 10 + 20 * i});
    }
    flood.push_back({frame, 210});
    const Case cases[] = {
        {"more than 512 bytes before a frame end", flood, 1},
        {"stray bytes before a frame", {{Join({0xFF, 0x00}, frame), 30}}, 1},
        // The stray byte's frame end keeps its bytes; the frame lands behind it.
        {"stray byte a quiet time before the frame", {{{0x00}, 10}, {frame, 400}}, 2},
        {"truncated frame", {{Bytes(frame.begin(), frame.end() - 3), 30}}, 1},
        {"acknowledgement behind a stray byte", {{{0x00, 0xE5}, 30}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualClock clock;
        testing::ScriptedLine line(clock);
        CCommLog log;
        CountingHost host;
        CEngine engine(clock, line, log, host);

        ASSERT_TRUE(engine.SendReqUd2(5));
        for (const Chunk& chunk : c.chunks) {
            line.Deliver(chunk.bytes, chunk.atMs);
        }
        clock.RunFor(5000);
        EXPECT_EQ(host.decoded, 0);
        EXPECT_LE(engine.Received().size(), 512u);
        EXPECT_EQ(std::count(log.Lines().begin(), log.Lines().end(), "Rx Puffer: CS Error"),
                  c.csErrors);
        EXPECT_EQ(std::count(log.Lines().begin(), log.Lines().end(), "TimeOut"), 0)
            << "an answer came, garbled";
        EXPECT_EQ(host.status, "Kollision");
        EXPECT_TRUE(engine.m_bCollision);

        ASSERT_TRUE(engine.SendReqUd2(5));
        line.Deliver(frame, 30);
        clock.RunFor(5000);
        EXPECT_EQ(host.decoded, 1);
        ASSERT_GE(log.Lines().size(), 2u);
        EXPECT_EQ(log.Lines()[log.Lines().size() - 2], "Rx Puffer:");
        EXPECT_EQ(log.Lines().back(), FormatByteLines(frame).back());
    }
}

}  // namespace
}  // namespace qexconf
