// Fast exchanges through the converters technicians own: ones that echo the master's
// bytes, USB chips that hand bytes on in bursts, and meters that start late.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/engine.h"
#include "link/telegrams.h"
#include "scripted_line.h"

namespace qexconf {
namespace {

using testing::ScriptedLine;
using Bytes = std::vector<std::uint8_t>;

// The counters run on over all exchanges of one engine, so a test has to reset them or compare
// with the running total.
class CountingHost : public IEngineHost {
public:
    void FrameReceived(std::span<const std::uint8_t> frame, bool) override {
        frames.emplace_back(frame.begin(), frame.end());
    }
    void FrameEvaluated(AnswerKind kind) override {
        garbled += kind == AnswerKind::Garbled ? 1 : 0;
        acknowledgements += kind == AnswerKind::Acknowledgement ? 1 : 0;
    }
    void ResponseTimedOut() override { ++timeOuts; }

    // The tests that leave baudIndex alone rely on these values meaning 2400 baud: one expects the
    // exchange to end at 245 ms, the other a character time of 4.58 ms.
    LineSettings settings{0, 3, 0};
    std::vector<Bytes> frames;
    int garbled = 0;
    int acknowledgements = 0;
    int timeOuts = 0;
};

// A valid RSP_UD of a meter at the address.
Bytes Answer(std::uint8_t address) {
    // The length byte 0x11 counts the 17 bytes from 0x08 up to the checksum; with the four start
    // bytes, checksum and stop byte the frame has 23. The 0x00 before 0x16 holds the place for
    // FillChecksum, so a change of the number of data bytes must also change both length bytes.
    Bytes frame = {0x68, 0x11, 0x11, 0x68, 0x08, address, 0x72, 0x78, 0x56, 0x34, 0x12, 0x24,
                   0x40, 0x01, 0x07, 0x01, 0x00, 0x00,    0x00, 0x01, 0xFD, 0x00, 0x16};
    FillChecksum(frame);
    return frame;
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// Takes the bytes from "from" up to but not including "to". An end beyond the vector is cut back,
// so Slice(answer, 20, 25) gives the last 3 of 23 bytes; "from" is not checked and must not exceed
// the size.
Bytes Slice(const Bytes& bytes, std::size_t from, std::size_t to) {
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                 bytes.begin() + static_cast<std::ptrdiff_t>(std::min(to, bytes.size())));
}

struct Delivery {
    int atMs;
    Bytes bytes;
};

struct Case {
    const char* name;
    int baudIndex;
    Bytes telegram;
    std::vector<Delivery> deliveries;
    int frames;  // valid answers handed on
    int acknowledgements;
    int garbled;
    int timeOuts;       // nobody answered
    int exchangeEndMs;  // when the fast exchange is over
};

TEST(FastExchange, EchoBurstsAndLateAnswersNeverSpoilTheAnswerNorLeakIntoTheNextExchange) {
    const Bytes request = BuildReqUd2(1);
    const Bytes selection = BuildSelectSecondary("12345678");
    const Bytes answer = Answer(1);
    const Bytes ack = {kAcknowledgement};
    // REQ_UD2 at 2400 baud: (6 * 11 + 330) bit times 165 ms + 50 ms + 30 ms margin.
    constexpr int kRequestEnd2400 = 245;
    // The selection: (18 * 11 + 330) bit times 220 ms + 80 ms.
    constexpr int kSelectionEnd2400 = 300;
    // Delivery times count from the sending of the telegram. The whole echo at 23 ms fits 5
    // characters of 11 bits at 2400 baud, 22.9 ms. An answer that is in at 60 ms does not end the
    // exchange early: the window stays open to its computed end, which is how the second meter's
    // acknowledgement at 290 ms is still counted.
    const Case cases[] = {
        {"echo whole, then the answer",
         3,
         request,
         {{23, request}, {60, answer}},
         1,
         0,
         0,
         0,
         kRequestEnd2400},
        {"echo in two pieces",
         3,
         request,
         {{10, Slice(request, 0, 2)}, {23, Slice(request, 2, 5)}, {60, answer}},
         1,
         0,
         0,
         0,
         kRequestEnd2400},
        {"echo and the answer's start in one burst, the rest in bursts 16 ms apart",
         3,
         request,
         {{32, Join({request, Slice(answer, 0, 4)})},
          {48, Slice(answer, 4, 8)},
          {64, Slice(answer, 8, 12)},
          {80, Slice(answer, 12, 23)}},
         1,
         0,
         0,
         0,
         kRequestEnd2400},
        {"an echo that came late is no answer",
         3,
         request,
         {{150, selection}},
         0,
         0,
         0,
         1,
         kRequestEnd2400},
        {"the selection's echo ends with the acknowledgement in one burst",
         3,
         selection,
         {{80, Join({selection, ack})}},
         0,
         1,
         0,
         0,
         kSelectionEnd2400},
        {"a second meter acknowledges late in the window",
         3,
         selection,
         {{90, Join({selection, ack})}, {290, ack}},
         0,
         2,
         0,
         0,
         290 + 10},
        // REQ_UD2 at 300 baud: no answer after 396 bit times 1320 ms + 80 ms = 1400 ms; the
        // first character is in at 1390.
        {"first character late at 300 baud",
         0,
         request,
         {{184, request}, {1390, Slice(answer, 0, 1)}, {1420, Slice(answer, 1, 23)}},
         1,
         0,
         0,
         0,
         1420 + 74},
        {"nothing but the echo", 3, request, {{23, request}}, 0, 0, 0, 1, kRequestEnd2400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualClock clock;
        ScriptedLine line(clock);
        CCommLog log;
        CountingHost host;
        host.settings.baudIndex = c.baudIndex;
        CEngine engine(clock, line, log, host);
        engine.UseLineSettings(host.settings);
        engine.SetAnswerTiming({.fast = true});
        // A first exchange sets the line to the case's rate.
        ASSERT_TRUE(engine.SendTelegram(BuildSndNkeToAll()));
        // Leaves the clock at 5000, which is why the end time below is taken relative to 5000.
        clock.RunFor(5000);
        // An event still set by the first exchange would let RunUntil return before the case has
        // run.
        engine.m_ExchangeEndEvent.Reset();
        // A time-out of the first exchange, which nobody answers, must not count for the case.
        host.timeOuts = 0;

        ASSERT_TRUE(engine.SendTelegram(c.telegram));
        for (const Delivery& delivery : c.deliveries) {
            // Deliver counts its delay from the present moment, and the clock has not moved since
            // the send, so these are times after the telegram.
            line.Deliver(delivery.bytes, delivery.atMs);
        }
        // The 20 seconds are virtual and merely bound the wait: an exchange that never ends fails
        // here instead of hanging the test.
        ASSERT_TRUE(clock.RunUntil([&]() { return engine.m_ExchangeEndEvent.IsSet(); }, 20'000));
        const std::int64_t endMs = clock.NowMs() - 5000;
        // The end may come up to 16 ms late but never early, since an early end would cut off a
        // late answer.
        EXPECT_GE(endMs, c.exchangeEndMs);
        EXPECT_LE(endMs, c.exchangeEndMs + 16);
        EXPECT_EQ(host.frames.size(), static_cast<std::size_t>(c.frames));
        EXPECT_EQ(host.acknowledgements, c.acknowledgements);
        EXPECT_EQ(host.garbled, c.garbled);
        EXPECT_EQ(host.timeOuts, c.timeOuts);
        // A byte-for-byte comparison, so an echo left in front of the answer would show.
        for (const Bytes& frame : host.frames) {
            EXPECT_EQ(frame, answer);
        }

        // The next exchange sees only its own answer.
        host.frames.clear();
        engine.m_ExchangeEndEvent.Reset();
        ASSERT_TRUE(engine.SendTelegram(request));
        line.Deliver(answer, 60);
        ASSERT_TRUE(clock.RunUntil([&]() { return engine.m_ExchangeEndEvent.IsSet(); }, 20'000));
        EXPECT_EQ(host.frames.size(), 1u);
        // The garbled counter was not reset, so an unchanged total means that nothing left over
        // from the case spoiled this exchange.
        EXPECT_EQ(host.garbled, c.garbled);
        // Runs well past the exchange to catch a timer that was left running and would report a
        // time-out although the answer came.
        clock.RunFor(20'000);
        EXPECT_EQ(host.timeOuts, c.timeOuts);
    }
}

TEST(FastExchange, NoAnswerReportsOneTimeOutWhenTheWindowAndTheFirstCharacterHavePassed) {
    VirtualClock clock;
    ScriptedLine line(clock);
    CCommLog log;
    CountingHost host;
    CEngine engine(clock, line, log, host);
    engine.UseLineSettings(host.settings);
    engine.SetAnswerTiming({.fast = true});
    ASSERT_TRUE(engine.SendTelegram(BuildReqUd2(7)));
    // One millisecond short of the 245 ms worked out for REQ_UD2 at 2400 baud in the test above.
    clock.RunFor(244);
    EXPECT_EQ(host.timeOuts, 0);
    EXPECT_FALSE(engine.m_ExchangeEndEvent.IsSet());
    clock.RunFor(1);
    EXPECT_EQ(host.timeOuts, 1);
    EXPECT_TRUE(engine.m_ExchangeEndEvent.IsSet());
}

TEST(FastExchange, LatencyOfTheConverterIsMeasuredFromTheBurstsOfTheFirstAnswers) {
    VirtualClock clock;
    ScriptedLine line(clock);
    CCommLog log;
    CountingHost host;
    CEngine engine(clock, line, log, host);
    engine.UseLineSettings(host.settings);
    const Bytes answer = Answer(1);
    engine.ResetConverterLatency();
    for (int exchange = 0; exchange < 4; ++exchange) {
        ASSERT_TRUE(engine.SendTelegram(BuildReqUd2(1)));
        // At 2400 baud a character takes 4.58 ms; the fourth exchange's burst of 12
        // bytes comes after the measurement has ended.
        const std::size_t burst = exchange == 1 ? 5 : (exchange == 3 ? 12 : 1);
        // Bytes are due 5 ms apart, just over one character time, so a burst of one shows no delay
        // by the converter. The second exchange hands on 5 bytes at a time, every 25 ms.
        for (std::size_t from = 0; from < answer.size(); from += burst) {
            line.Deliver(Slice(answer, from, from + burst), 30 + static_cast<int>(from) * 5);
        }
        clock.RunFor(3000);
    }
    EXPECT_TRUE(engine.ConverterLatencyMeasured());
    // In a burst of 5 the first character has waited for the 4 after it: 4 * 4.58 = 18.3 ms, hence
    // 19. Had the burst of 12 counted, 11 characters would have given 51 ms.
    EXPECT_EQ(engine.MeasuredConverterLatencyMs(), 19);  // 4 characters, rounded up
    // The longest gap between bursts is 60 ms, below the 200 ms of quiet that end a frame at 2400
    // baud, so each answer stays in one piece.
    EXPECT_EQ(host.frames.size(), 4u);
}

}  // namespace
}  // namespace qexconf
