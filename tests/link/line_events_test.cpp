// What the port itself tells the engine besides bytes: a line error, a port that went away
// in the middle of an answer, and the figures of the line a diagnosis reads.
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

class ReportingHost : public IEngineHost {
public:
    void PortFailed() override { reports.push_back("port failed"); }
    void FrameReceived(std::span<const std::uint8_t>, bool) override { reports.push_back("frame"); }
    void FrameEvaluated(AnswerKind kind) override {
        if (kind == AnswerKind::Garbled) {
            reports.push_back("garbled");
        }
    }
    void ResponseTimedOut() override { reports.push_back("time-out"); }

    LineSettings settings;
    std::vector<std::string> reports;
};

Bytes Answer() {
    Bytes frame = {0x68, 0x11, 0x11, 0x68, 0x08, 0x01, 0x72, 0x78, 0x56, 0x34, 0x12, 0x24,
                   0x40, 0x01, 0x07, 0x01, 0x00, 0x00, 0x00, 0x01, 0xFD, 0x00, 0x16};
    FillChecksum(frame);
    return frame;
}

struct EngineRig {
    EngineRig() : line(clock), engine(clock, line, log, host) {
        engine.UseLineSettings(host.settings);
    }
    VirtualClock clock;
    ScriptedLine line;
    CCommLog log;
    ReportingHost host;
    CEngine engine;
};

TEST(LineEvents, AnswerCutByAPortThatWentAwayIsAPortFailureNotACollision) {
    const Bytes answer = Answer();
    struct Case {
        std::string name;
        int event;  // what comes after the answer's first ten bytes
        std::vector<std::string> reports;
    };
    const Case cases[] = {
        {"a framing error: a second meter", kCommEventFrame, {"garbled"}},
        {"the port went away", kCommEventPortLost, {"port failed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineRig rig;
        ASSERT_TRUE(rig.engine.SendTelegram(BuildReqUd2(1)));
        rig.line.Deliver(Bytes(answer.begin(), answer.begin() + 10), 30);
        rig.line.DeliverLineError(c.event, 40);
        rig.clock.RunFor(10'000);
        EXPECT_EQ(rig.host.reports, c.reports);
    }
}

TEST(LineEvents, PortLostIsReportedOnceForTheExchangeItCutAndNeverBetweenExchanges) {
    EngineRig rig;
    // Between exchanges nobody waits: the next telegram finds out when it opens the port.
    rig.line.DeliverLineError(kCommEventPortLost, 10);
    rig.clock.RunFor(100);
    EXPECT_TRUE(rig.host.reports.empty());

    ASSERT_TRUE(rig.engine.SendTelegram(BuildReqUd2(1)));
    rig.line.DeliverLineError(kCommEventPortLost, 50);
    rig.clock.RunFor(100);
    ASSERT_EQ(rig.host.reports, std::vector<std::string>{"port failed"});
    EXPECT_TRUE(rig.engine.m_ExchangeEndEvent.IsSet()) << "the exchange is over";

    // A scan's next step within the response time fails without a second message, and
    // without trying the port again.
    const std::size_t written = rig.line.written.size();
    EXPECT_FALSE(rig.engine.SendTelegram(BuildReqUd2(2)));
    EXPECT_EQ(rig.line.written.size(), written);
    EXPECT_EQ(rig.host.reports.size(), 1u);

    // The operator trying again later is answered by the port as it is then.
    rig.clock.RunFor(2000);
    rig.line.failOpen = true;
    EXPECT_FALSE(rig.engine.SendTelegram(BuildReqUd2(1)));
    EXPECT_EQ(rig.host.reports.back(), "port failed");
    rig.line.failOpen = false;
    EXPECT_TRUE(rig.engine.SendTelegram(BuildReqUd2(1)));
}

TEST(LineEvents, LineFiguresCountEchoesAndLineErrorsSinceTheirReset) {
    EngineRig rig;
    const Bytes request = BuildReqUd2(1);
    Bytes echoAndAnswer = request;
    const Bytes answer = Answer();
    echoAndAnswer.insert(echoAndAnswer.end(), answer.begin(), answer.end());

    ASSERT_TRUE(rig.engine.SendTelegram(request));
    rig.line.Deliver(echoAndAnswer, 30);
    rig.clock.RunFor(3000);
    ASSERT_TRUE(rig.engine.SendTelegram(request));
    rig.line.Deliver(request, 20);
    rig.line.DeliverLineError(kCommEventRxParity, 60);
    rig.line.DeliverLineError(kCommEventFrame, 70);
    rig.clock.RunFor(3000);

    LineFigures figures = rig.engine.LineFiguresSinceReset();
    EXPECT_EQ(figures.telegramsSent, 2);
    EXPECT_EQ(figures.echoesRemoved, 2);
    EXPECT_EQ(figures.lineErrors, 2);
    // The first answer came in one burst of 23 bytes: held 22 characters at 2400 baud.
    EXPECT_EQ(figures.converterLatencyMs, 101);
    EXPECT_FALSE(figures.latencyMeasured) << "one answer is not yet a measurement";

    rig.engine.ResetLineFigures();
    ASSERT_TRUE(rig.engine.SendTelegram(request));
    rig.line.Deliver(answer, 30);
    rig.clock.RunFor(3000);
    figures = rig.engine.LineFiguresSinceReset();
    EXPECT_EQ(figures.telegramsSent, 1);
    EXPECT_EQ(figures.echoesRemoved, 0);
    EXPECT_EQ(figures.lineErrors, 0);
    EXPECT_EQ(figures.converterLatencyMs, 101) << "the latency keeps its own reset";
}

}  // namespace
}  // namespace qexconf
