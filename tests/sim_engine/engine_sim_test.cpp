/*
 * Runs the real engine against the default simulated bus, with both on one virtual clock, so
 * seconds of line time pass without waiting. A test sends a telegram, advances the clock until the
 * exchange is over, then looks at the acknowledge event, the log or what the engine reported to
 * DecodingHost. Meters keep what a command changed for the rest of the test, so the order of
 * exchanges matters; the fixture gives the next test a new bus.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "decode/decoder.h"
#include "link/engine.h"
#include "link/telegrams.h"
#include "sim/bus_file.h"
#include "sim/meters.h"

namespace qexconf {
namespace {

// The window as the engine sees it, keeping the frames it would decode.
class DecodingHost : public IEngineHost {
public:
    // Frames and times are stored in pairs, so equal indexes belong together. The clock pointer
    // must be set before the first frame arrives.
    void FrameReceived(std::span<const std::uint8_t> frame, bool) override {
        frames.push_back(RxBufferOf(frame));
        decodedAtMs.push_back(clock->NowMs());
    }
    // Other kinds leave status alone, and nothing clears it between exchanges: it holds the last
    // failure reported.
    void FrameEvaluated(AnswerKind kind) override {
        if (kind == AnswerKind::Garbled) {
            status = "Kollision";
        }
    }
    void ResponseTimedOut() override { status = "Keine Antwort"; }

    const IClock* clock = nullptr;
    LineSettings settings;
    // An alias into settings, so a test that assigns baudIndex changes the settings already handed
    // to the engine.
    int& baudIndex = settings.baudIndex;
    std::string status;
    std::vector<RxBuffer> frames;
    std::vector<std::int64_t> decodedAtMs;
};

class EngineOnSimulatedBusTest : public ::testing::Test {
protected:
    EngineOnSimulatedBusTest() : bus(sim::MakeDefaultBus(clock)), engine(clock, *bus, log, host) {
        host.clock = &clock;
        engine.UseLineSettings(host.settings);
    }

    // Sends a telegram and lets the exchange run out (answer, quiet time or time-out).
    void Exchange(const Telegram& telegram) {
        // Clears the acknowledge of an earlier telegram, so that IsSet() afterwards speaks for
        // this one.
        engine.m_AckEvent.Reset();
        ASSERT_TRUE(engine.SendTelegram(telegram));
        clock.RunFor(engine.m_nResponseTimeout + 1000);
    }
    // Old frames are dropped first, so the count of one covers this request alone. Without an
    // answer the test is marked failed and an empty response returned, because back() on an empty
    // vector is undefined.
    DecodedResponse Read(std::uint8_t address) {
        host.frames.clear();
        Exchange(BuildReqUd2(address));
        EXPECT_EQ(host.frames.size(), 1u) << "no answer from address " << int(address);
        return host.frames.empty() ? DecodedResponse{} : DecodeResponse(host.frames.back());
    }
    sim::PulseCounterMeter& PulseCounterAt(std::uint8_t address) {
        return dynamic_cast<sim::PulseCounterMeter&>(*bus->FindMeter(address));
    }

    // Members are built in this order and destroyed in reverse. The bus needs the clock, and the
    // engine takes all four others, so it must stay last.
    VirtualClock clock;
    std::unique_ptr<sim::SimBus> bus;
    CCommLog log;
    DecodingHost host;
    CEngine engine;
};

TEST_F(EngineOnSimulatedBusTest, SndNkeIsAcknowledged) {
    Exchange(BuildSndNke(1));
    EXPECT_TRUE(engine.m_AckEvent.IsSet());
    EXPECT_EQ(log.Lines().at(2), "Rx Puffer:");
    EXPECT_EQ(log.Lines().at(3), "E5 ");
}

TEST_F(EngineOnSimulatedBusTest, ReqUd2AnswerTakesTheTimeTheWireTakes) {
    struct Case {
        int baudIndex;
        int baud;
    };
    // Each pair must name the same rate: the index sets the engine's side, the baud figure the
    // meters'. If they differed, the meter would stay silent.
    for (const Case c : {Case{0, 300}, Case{3, 2400}, Case{5, 9600}}) {
        SCOPED_TRACE(c.baud);
        host.baudIndex = c.baudIndex;
        for (std::size_t i = 0; i < bus->MeterCount(); ++i) {
            bus->Meter(i).SetBaud(c.baud);
        }
        // Taken before Exchange, which runs the clock well past the answer.
        const std::int64_t sentAt = clock.NowMs();
        host.frames.clear();
        host.decodedAtMs.clear();
        Exchange(BuildReqUd2(1));
        ASSERT_EQ(host.frames.size(), 1u);
        // L counts from C up to the checksum; the other six bytes are the four at the start,
        // checksum and stop byte.
        const std::size_t answerBytes = static_cast<std::size_t>(host.frames[0][1]) + 6;
        // Five request bytes, the meter's delay, the answer, then the quiet time of a tenth of the
        // response timeout.
        const std::int64_t expected = sentAt + bus->WireTimeMs(5) + bus->AnswerDelayMs() +
                                      bus->WireTimeMs(answerBytes) +
                                      kBaudRates[c.baudIndex].responseTimeoutMs / 10;
        // Bytes arrive as the wire carries them; the frame ends one quiet time after the last.
        EXPECT_NEAR(static_cast<double>(host.decodedAtMs[0]), static_cast<double>(expected), 2.0);
        // Index 5 is the A field, behind 68 L L 68 and C.
        EXPECT_EQ(host.frames[0][5], 1);
    }
}

TEST_F(EngineOnSimulatedBusTest, SelectedMeterAnswersAtAddress253) {
    Exchange(BuildSelectSecondary("12345678"));
    EXPECT_TRUE(engine.m_AckEvent.IsSet());
    // The request goes to 253, yet the answer carries the meter's own primary address, 1.
    const DecodedResponse answer = Read(kAddressSelected);
    EXPECT_EQ(answer.identification.secondaryAddress, "12345678");
    EXPECT_EQ(answer.identification.primaryAddress, 1);
}

TEST_F(EngineOnSimulatedBusTest, WildcardSelectionOfSeveralMetersGivesAGarbledAnswer) {
    // F stands for any digit, so all meters whose id begins with 5 are selected and later answer
    // the same request together.
    Exchange(BuildSelectSecondary("5FFFFFFF"));
    EXPECT_TRUE(engine.m_AckEvent.IsSet()) << "two E5 on the wire arrive as one E5";
    host.frames.clear();
    Exchange(BuildReqUd2(kAddressSelected));
    EXPECT_TRUE(host.frames.empty());
    EXPECT_TRUE(engine.m_bCollision);
    EXPECT_EQ(host.status, "Kollision");
}

TEST_F(EngineOnSimulatedBusTest, BaudChangeLeavesTheOldRateSilentAndAnswersAtTheNew) {
    // Index 5 is 9600 baud. The meter acknowledges before it switches, so the next read, still at
    // the old rate, times out.
    Exchange(*BuildBaudRateChange(1, 5));
    EXPECT_TRUE(engine.m_AckEvent.IsSet()) << "acknowledged at the old rate";
    host.frames.clear();
    Exchange(BuildReqUd2(1));
    EXPECT_TRUE(host.frames.empty());
    EXPECT_EQ(host.status, "Keine Antwort");
    host.baudIndex = 5;
    EXPECT_EQ(Read(1).identification.secondaryAddress, "12345678");
}

TEST_F(EngineOnSimulatedBusTest, PrimaryAddressWriteMovesTheMeter) {
    Exchange(BuildWritePrimaryAddress(1, 42));
    EXPECT_TRUE(engine.m_AckEvent.IsSet());
    EXPECT_EQ(Read(42).identification.primaryAddress, 42);
}

TEST_F(EngineOnSimulatedBusTest, PulseCounterCommandsChangeTheNextAnswer) {
    const DecodedResponse before = Read(10);
    ASSERT_EQ(before.kind, MeterKind::PulseCounter);
    ASSERT_TRUE(before.pulseCounter);
    EXPECT_EQ(before.pulseCounter->storageInterval, 900);
    EXPECT_EQ(before.pulseCounter->writeProtected, 0);

    Exchange(BuildStorageInterval(10, 3600));
    EXPECT_EQ(Read(10).pulseCounter->storageInterval, 3600);

    const std::uint32_t readings[] = {1000, 2000, 3000};
    Exchange(*BuildCounterReadings(11, readings));
    EXPECT_TRUE(engine.m_AckEvent.IsSet());
    const DecodedResponse px7t = Read(11);
    ASSERT_TRUE(px7t.pulseCounter);
    ASSERT_EQ(px7t.pulseCounter->counters.size(), 3u);
    // Only the first digit is compared: it tells 2000 from its neighbours 1000 and 3000 without
    // fixing how the reading is formatted.
    EXPECT_EQ(px7t.pulseCounter->counters[1].meterReading.substr(0, 1), "2");

    // Sent to the protect address, not to 10, but the counter at 10 must report it.
    Exchange(BuildWriteProtect(kAddressProtect));
    const DecodedResponse protectedAnswer = Read(10);
    EXPECT_NE(protectedAnswer.pulseCounter->writeProtected, 0);
    // Differs from the stored 3600, so a counter that still accepted writes would show 120 in the
    // next read.
    Exchange(BuildStorageInterval(10, 120));
    EXPECT_EQ(Read(10).pulseCounter->storageInterval, 3600) << "a protected counter keeps it";
}

TEST_F(EngineOnSimulatedBusTest, NoxaCommandsChangeTheNextAnswer) {
    const DecodedResponse base = Read(5);
    ASSERT_EQ(base.kind, MeterKind::Noxa);
    ASSERT_TRUE(base.noxa);
    Exchange(BuildNoxaTransformerRatio(8, 250));  // the ratio lives at base + 3
    EXPECT_TRUE(engine.m_AckEvent.IsSet());
    Exchange(BuildNoxaS0Config(5, 3));
    EXPECT_TRUE(engine.m_AckEvent.IsSet());
    const DecodedResponse ratio = Read(8);
    ASSERT_TRUE(ratio.noxa);
    EXPECT_TRUE(ratio.noxa->hasTransformerRatio);
    EXPECT_EQ(ratio.noxa->transformerRatio, 250);
    EXPECT_FALSE(ratio.records.empty()) << "the maker's frame is a real record sequence";
}

TEST_F(EngineOnSimulatedBusTest, ReadThroughAnEchoingConverterDecodesTheMetersAnswer) {
    bus->SetEcho(true);
    Exchange(BuildSndNke(1));
    EXPECT_TRUE(engine.m_AckEvent.IsSet());
    EXPECT_EQ(Read(2).identification.secondaryAddress, "41000378");
    EXPECT_EQ(Read(1).identification.secondaryAddress, "12345678");
    const auto& lines = log.Lines();
    // Three telegrams are echoed, but the notice is expected once.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Echo des Pegelwandlers wird entfernt"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "TimeOut"), 0);
}

TEST_F(EngineOnSimulatedBusTest, EchoAloneIsNoAnswer) {
    bus->SetEcho(true);
    host.frames.clear();
    // No meter answers at 99, so the echoed request is all that comes back. It must count neither
    // as an answer nor as a collision.
    Exchange(BuildReqUd2(99));
    EXPECT_TRUE(host.frames.empty());
    EXPECT_EQ(host.status, "Keine Antwort") << "the echo must not stop the response timer";
    EXPECT_FALSE(engine.m_bCollision);
}

}  // namespace
}  // namespace qexconf
