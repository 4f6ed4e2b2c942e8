/*
 * Drives the engine through whole exchanges on a virtual clock, so that each timer can be checked
 * to the millisecond. A test sends a telegram or starts polling, schedules bytes or a line error
 * on the scripted line and then runs the clock; the outcome is read from the log, the engine's
 * events and RecordingHost. Delivery delays count from the moment of the call, not from the start
 * of the test. Unless a test changes the settings, the line runs at 2400 baud, with 200 ms of
 * quiet ending a frame and 2000 ms of response time.
 */
#include "link/engine.h"

#include <gtest/gtest.h>

#include "link/telegrams.h"
#include "scripted_line.h"

namespace qexconf {
namespace {

using testing::ScriptedLine;

// The window around the engine, reduced to what the tests look at: the reports in order.
class RecordingHost : public IEngineHost {
public:
    // Asks the engine for its state during the callback, which shows whether polling was already
    // off when the failure was reported.
    void PortFailed() override {
        reports.push_back(engine->IsPolling() ? "port failed while polling" : "port failed");
    }
    void PollingChanged(bool on) override {
        pollingShown = on;
        reports.push_back(on ? "polling on" : "polling off");
    }
    void FrameReceived(std::span<const std::uint8_t> frame, bool forSearch) override {
        // Frames found by a search are counted apart and kept out of "decoded", so a test can tell
        // which way a frame went.
        if (forSearch) {
            ++foundDevices;
            return;
        }
        decoded.emplace_back(frame.begin(), frame.end());
        decodedAtMs.push_back(clock->NowMs());
    }
    void FrameEvaluated(AnswerKind kind) override { garbled += kind == AnswerKind::Garbled; }
    void ResponseTimedOut() override { ++timeOuts; }
    void TelegramSent() override { ++telegramsSent; }
    // The value is -1 for the first request of a polling run, which has none before it.
    void PollRequestSent(std::int64_t sinceLastMs) override { pollGapsMs.push_back(sinceLastMs); }

    // Both pointers are filled in by the fixture, because the engine needs the host for its own
    // construction. They must be set before the callbacks that use them can run.
    VirtualClock* clock = nullptr;
    const CEngine* engine = nullptr;
    bool pollingShown = false;
    std::vector<std::string> reports;
    int foundDevices = 0;
    int garbled = 0;
    int timeOuts = 0;
    std::size_t telegramsSent = 0;
    std::vector<std::int64_t> pollGapsMs;
    std::vector<std::vector<std::uint8_t>> decoded;
    std::vector<std::int64_t> decodedAtMs;
};

// A valid RSP_UD with two data bytes after the fixed header.
std::vector<std::uint8_t> LongFrame(std::uint8_t address) {
    std::vector<std::uint8_t> frame = {0x68, 0x11, 0x11, 0x68, 0x08, address, 0x72, 0x78,
                                       0x56, 0x34, 0x12, 0x24, 0x40, 0x01,    0x07, 0x01,
                                       0x00, 0x00, 0x00, 0x01, 0xFD, 0x00,    0x16};
    FillChecksum(frame);
    return frame;
}

class EngineTest : public ::testing::Test {
protected:
    EngineTest() : line(clock), engine(clock, line, log, host) {
        host.clock = &clock;
        host.engine = &engine;
        // The engine goes on reading this object: tests change "settings" afterwards and expect
        // the next transmission to follow. It must therefore outlive the engine.
        engine.UseLineSettings(settings);
    }

    std::vector<std::string> Lines() const { return log.Lines(); }
    // Compares whole lines, so "Rx Puffer:" does not also count "Rx Puffer: CS Error".
    int Count(const std::string& text) const {
        int count = 0;
        for (const auto& l : log.Lines()) {
            count += l == text ? 1 : 0;
        }
        return count;
    }

    // The order matters: members are built from top to bottom, and the engine takes references to
    // those above it. Being last, it is also destroyed first.
    VirtualClock clock;
    ScriptedLine line;
    CCommLog log;
    RecordingHost host;
    LineSettings settings;
    CEngine engine;
};

TEST_F(EngineTest, AcknowledgementAt2400BaudIsLoggedAfterTheQuietTimeAndNeverTimesOut) {
    ASSERT_TRUE(engine.SendTelegram(BuildReqUd2(1)));
    EXPECT_EQ(line.baud, 2400);
    EXPECT_EQ(engine.m_nResponseTimeout, 2000);
    line.Deliver({0xE5}, 50);

    // The byte arrives at 50 ms and the quiet time ends at 50 + 200 = 250 ms, so 249 is the last
    // moment without the event.
    clock.RunFor(249);
    EXPECT_FALSE(engine.m_AckEvent.IsSet()) << "the frame ends only after 200 ms of quiet";
    clock.RunFor(1);
    EXPECT_TRUE(engine.m_AckEvent.IsSet());
    const std::vector<std::string> expected = {"Tx Puffer:", "10 7B 01 7C 16 ",
                                               "Rx Puffer:", "E5 "};
    EXPECT_EQ(Lines(), expected);
    EXPECT_TRUE(engine.Received().empty()) << "the receive side is cleared after evaluation";

    // Runs far beyond the 2000 ms response time: an answer has to stop that timer.
    clock.RunFor(10000);
    EXPECT_EQ(Count("TimeOut"), 0);
}

TEST_F(EngineTest, NoAnswerGivesOneTimeOutAfterExactlyTheResponseTime) {
    ASSERT_TRUE(engine.SendTelegram(BuildReqUd2(1)));
    clock.RunFor(1999);
    EXPECT_EQ(Count("TimeOut"), 0);
    clock.RunFor(1);
    EXPECT_EQ(Count("TimeOut"), 1);
    EXPECT_EQ(host.timeOuts, 1);
    // A timer that started itself again would log more time-outs within this minute.
    clock.RunFor(60000);
    EXPECT_EQ(Count("TimeOut"), 1) << "one transmission, one time-out";
    EXPECT_FALSE(engine.m_AckEvent.IsSet());
}

TEST_F(EngineTest, TimeOutDuringAScanIsLeftToTheScan) {
    // The engine then neither logs the silence nor reports it to the host.
    engine.SetScanJudgesSilence(true);
    ASSERT_TRUE(engine.SendTelegram(BuildReqUd2(1)));
    clock.RunFor(5000);
    EXPECT_EQ(Count("TimeOut"), 0);
    EXPECT_EQ(host.timeOuts, 0);
}

TEST_F(EngineTest, AnswerInChunksWithShortGapsIsEvaluatedOnceAsOneFrame) {
    ASSERT_TRUE(engine.SendTelegram(BuildReqUd2(5)));
    const auto frame = LongFrame(5);
    line.Deliver({frame.begin(), frame.begin() + 7}, 30);
    line.Deliver({frame.begin() + 7, frame.begin() + 15}, 180);  // 150 ms gap < 200 ms
    line.Deliver({frame.begin() + 15, frame.end()}, 370);        // 190 ms gap
    clock.RunFor(5000);
    ASSERT_EQ(host.decoded, std::vector<std::vector<std::uint8_t>>{frame});
    // Each chunk starts the quiet time anew, so the frame ends 200 ms after the last one, at 370 +
    // 200. Counted from the first chunk it would have ended at 230, in the middle of the frame.
    EXPECT_EQ(host.decodedAtMs[0], 570);
    EXPECT_EQ(Count("Rx Puffer:"), 1);
    EXPECT_EQ(Count("TimeOut"), 0);
}

TEST_F(EngineTest, GarbledAnswerSetsAckEventOncePerTransmission) {
    ASSERT_TRUE(engine.SendTelegram(BuildReqUd2(5)));
    // The two length bytes differ, 0x11 and 0x12, so this cannot pass as a long frame.
    line.Deliver({0x68, 0x11, 0x12, 0x68, 0x00}, 20);
    clock.RunFor(300);
    EXPECT_TRUE(engine.m_AckEvent.IsSet());
    EXPECT_TRUE(engine.m_bCollision);
    EXPECT_EQ(host.garbled, 1);
    EXPECT_EQ(Count("Rx Puffer: CS Error"), 1);

    // Reset by hand, as otherwise the event would still be set from the first garbled end and the
    // check below could not tell.
    engine.m_AckEvent.Reset();
    line.Deliver({0x00, 0x00}, 10);  // more noise behind the garbled bytes: evaluated again
    clock.RunFor(300);
    EXPECT_EQ(Count("Rx Puffer: CS Error"), 2);
    EXPECT_FALSE(engine.m_AckEvent.IsSet()) << "only the first garbled end sets the event";
    // The 5 bytes of the first delivery and the 2 of the second: the noise was appended, not
    // judged alone.
    EXPECT_EQ(engine.Received().size(), 7u) << "a garbled answer keeps its bytes";

    ASSERT_TRUE(engine.SendTelegram(BuildReqUd2(5)));
    EXPECT_FALSE(engine.m_bCollision);
    line.Deliver({0x12}, 10);
    clock.RunFor(300);
    EXPECT_TRUE(engine.m_AckEvent.IsSet()) << "a new transmission may set it again";
}

TEST_F(EngineTest, LateFrameAfterTheTimeOutIsStillDecoded) {
    ASSERT_TRUE(engine.SendTelegram(BuildReqUd2(5)));
    // The time-out comes at 2000 ms and the frame at 2500, ending at 2700. The time-out ends the
    // waiting but does not close the receive side.
    line.Deliver(LongFrame(5), 2500);
    clock.RunFor(3000);
    EXPECT_EQ(Count("TimeOut"), 1);
    EXPECT_EQ(host.decoded.size(), 1u);
}

TEST_F(EngineTest, ValidFrameDuringASearchGoesToTheMeterListAndSetsTheResponseEvent) {
    // Decides how the host is told: the same valid frame now arrives with forSearch set.
    engine.m_bSearchActive = true;
    ASSERT_TRUE(engine.SendTelegram(BuildReqUd2(5)));
    line.Deliver(LongFrame(5), 100);
    clock.RunFor(1000);
    EXPECT_EQ(host.foundDevices, 1);
    EXPECT_TRUE(engine.m_ResponseEvent.IsSet());
    EXPECT_TRUE(host.decoded.empty());
}

TEST_F(EngineTest, PollTickWaitsForTheExchangeSoEveryAnswerIsEvaluated) {
    settings.baudIndex = 0;  // 300 baud: quiet time 1000 ms, answer ends after the next tick
    // The first argument is the interval in seconds, and the first request goes out at once.
    engine.StartPolling(1, 1);
    EXPECT_TRUE(host.pollingShown);
    // Each request is answered 400 ms later and the frame ends 1000 ms after that: the
    // tick in between waits, and its request goes out at the frame end.
    for (std::size_t answer = 1; answer <= 5; ++answer) {
        line.Deliver(LongFrame(1), 400);
        ASSERT_TRUE(clock.RunUntil([&] { return host.decoded.size() == answer; }, 5000));
    }
    // The first answer arrives at 400 and ends at 1400, so the tick due at 1000 has to wait. The
    // next request leaves at 1400, and its answer ends at 1400 + 400 + 1000 = 2800.
    EXPECT_EQ(host.decodedAtMs, (std::vector<std::int64_t>{1400, 2800, 4200, 5600, 7000}));
    EXPECT_EQ(line.writtenAtMs, (std::vector<std::int64_t>{0, 1400, 2800, 4200, 5600, 7000}));
    // The host learns how far apart the requests really went out.
    EXPECT_EQ(host.pollGapsMs, (std::vector<std::int64_t>{-1, 1400, 1400, 1400, 1400, 1400}));
    engine.StopPolling();
    EXPECT_FALSE(host.pollingShown);
    clock.RunFor(5000);
    // Five answered requests and the sixth, sent at the last frame end before polling stopped.
    EXPECT_EQ(line.written.size(), 6u);
    EXPECT_EQ(host.telegramsSent, 6u);

    ASSERT_TRUE(engine.SendTelegram(BuildSndNke(1)));
    EXPECT_EQ(host.telegramsSent, 7u) << "every telegram, not only the poll requests";
    clock.RunFor(30000);
    engine.StartPolling(1, 1);
    EXPECT_EQ(host.pollGapsMs.back(), -1) << "a new run starts without a request before it";
    engine.StopPolling();
}

TEST_F(EngineTest, PollingFasterThanTheTimeOutReportsEveryMissingAnswerBeforeTheNextRequest) {
    engine.StartPolling(1, 1);  // 2400 baud: T = 2000 ms
    clock.RunFor(9999);
    // The one-second ticks wait for the running exchange, so a request leaves whenever the 2000 ms
    // time-out of the one before it has passed. The request of 8000 is still open at 9999, hence
    // four time-outs so far.
    EXPECT_EQ(line.writtenAtMs, (std::vector<std::int64_t>{0, 2000, 4000, 6000, 8000}));
    EXPECT_EQ(host.timeOuts, 4);
    engine.StopPolling();
    clock.RunFor(5000);
    // Stopping ends the ticks but leaves the response timer running, which reports at 10000.
    EXPECT_EQ(host.timeOuts, 5) << "the last request's time-out still comes";
    EXPECT_EQ(line.written.size(), 5u);
}

TEST_F(EngineTest, PollingInSecondaryModeAsksTheSelectedMeter) {
    settings.addressMode = 1;
    engine.StartPolling(10, 1);
    clock.RunFor(10000);
    // One request at the start and one when the interval of 10 s ends, at exactly 10000 ms.
    ASSERT_EQ(line.written.size(), 2u);
    for (const auto& frame : line.written) {
        // 0xFD is the M-Bus address of the meter chosen by a secondary selection; the primary
        // address 1 given to StartPolling is not used.
        EXPECT_EQ(frame, BuildReqUd2(0xFD));
    }
    engine.StopPolling();
}

TEST_F(EngineTest, FailedOpenReportsThePortOnceAndPollingStaysOff) {
    line.failOpen = true;
    engine.StartPolling(2, 1);
    // Polling stops at the first failure: no tick may fail and report again (in the window
    // a second message box one interval later).
    EXPECT_EQ(host.reports, (std::vector<std::string>{"port failed", "polling off"}));
    EXPECT_FALSE(engine.IsPolling());
    EXPECT_FALSE(host.pollingShown);
    clock.RunFor(20000);
    EXPECT_EQ(host.reports.size(), 2u);
    EXPECT_TRUE(Lines().empty()) << "nothing sent, nothing logged";
    EXPECT_TRUE(line.written.empty());
    EXPECT_TRUE(host.pollGapsMs.empty()) << "a request the port would not take was not sent";
    EXPECT_EQ(host.telegramsSent, 0u);
}

TEST_F(EngineTest, NewTransmissionEndsTheQuietTimeOfTheAnswerBeforeIt) {
    ASSERT_TRUE(engine.SendTelegram(BuildReqUd2(5)));
    line.Deliver(LongFrame(5), 10);
    clock.RunFor(100);  // bytes in, quiet timer pending
    ASSERT_TRUE(engine.SendTelegram(BuildReqUd2(6)));
    // The first answer's quiet time would end at 10 + 200 = 210 ms. The new frame comes at 100 +
    // 300 = 400, so an old timer left running would find the emptied buffer and judge it garbled.
    line.Deliver(LongFrame(6), 300);  // after the old quiet time would have ended
    clock.RunFor(1000);
    EXPECT_EQ(Count("Rx Puffer: CS Error"), 0) << "the cleared buffer is never judged";
    EXPECT_EQ(host.garbled, 0);
    EXPECT_FALSE(engine.m_bCollision);
    EXPECT_EQ(host.decoded, std::vector<std::vector<std::uint8_t>>{LongFrame(6)});
    // Moves to 3100 ms, past the second request's response time, which would end at 2100.
    clock.RunFor(2000);
    EXPECT_EQ(Count("TimeOut"), 0);
}

TEST_F(EngineTest, LineErrorStopsTheResponseTimerAndSetsTheAckEvent) {
    ASSERT_TRUE(engine.SendTelegram(BuildReqUd2(5)));
    line.DeliverLineError(kCommEventRxParity, 100);
    clock.RunFor(5000);
    EXPECT_TRUE(engine.m_AckEvent.IsSet());
    EXPECT_TRUE(engine.m_bCollision);
    EXPECT_EQ(Count("TimeOut"), 0);
    // The two lines are the header and bytes of the request itself.
    EXPECT_EQ(Lines().size(), 2u) << "a line error logs nothing";
}

TEST_F(EngineTest, SendFrameRefusesLengthsOutsideTheTransmitBuffer) {
    // 2 and 256 lie directly outside the accepted range; 255, sent below, is the longest frame
    // taken.
    for (int n : {-1, 0, 1, 2, 256, 100000}) {
        EXPECT_FALSE(engine.SendFrame(n)) << n;
    }
    EXPECT_TRUE(line.written.empty());
    EXPECT_TRUE(Lines().empty());
    EXPECT_TRUE(engine.SendFrame(255));
    EXPECT_EQ(line.written.back().size(), 255u);
}

TEST_F(EngineTest, BytesBeyondTheReceiveBufferAreDroppedAndNeverStored) {
    ASSERT_TRUE(engine.SendTelegram(BuildReqUd2(5)));
    line.Deliver(std::vector<std::uint8_t>(400, 0x68), 10);
    line.Deliver(std::vector<std::uint8_t>(400, 0x11), 20);
    clock.RunFor(100);
    // Looked at before the quiet time ends. Of the 800 bytes the first 400 and 112 of the second
    // delivery fit, so index 511 holds 0x11 and the remaining 288 are dropped.
    ASSERT_EQ(engine.Received().size(), 512u);
    EXPECT_EQ(engine.Received()[511], 0x11);
    clock.RunFor(1000);
    EXPECT_EQ(Count("Rx Puffer: CS Error"), 1);
}

TEST_F(EngineTest, EveryTransmissionReopensThePortWithTheCurrentSettings) {
    ASSERT_TRUE(engine.SendTelegram(BuildReqUd2(1)));
    settings.baudIndex = 5;
    ASSERT_TRUE(engine.SendTelegram(BuildReqUd2(1)));
    // The second transmission closes the port and opens it again, so there is one close fewer than
    // opens.
    EXPECT_EQ(line.openCount, 2);
    EXPECT_EQ(line.closeCount, 1);
    EXPECT_EQ(line.baud, 9600);
    EXPECT_EQ(engine.m_nResponseTimeout, 1000);
    settings.baudIndex = -1;  // no selection: the previous settings stay
    ASSERT_TRUE(engine.SendTelegram(BuildReqUd2(1)));
    EXPECT_EQ(engine.m_nResponseTimeout, 1000);
}

}  // namespace
}  // namespace qexconf
