// The engine against meters that stand at the edges of what a real line does: data that
// comes late after a selection, the longest frame at the slowest rates, two answers back
// to back, frames that do not end with their stop byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/engine.h"
#include "link/telegrams.h"
#include "sim/bus_file.h"

namespace qexconf {
namespace {

using Bytes = std::vector<std::uint8_t>;

class RecordingHost : public IEngineHost {
public:
    void FrameReceived(std::span<const std::uint8_t> frame, bool forSearch) override {
        (forSearch ? found : decoded).emplace_back(frame.begin(), frame.end());
    }
    void FrameEvaluated(AnswerKind kind) override { garbled += kind == AnswerKind::Garbled; }
    void ResponseTimedOut() override { ++timeOuts; }

    LineSettings settings;
    std::vector<Bytes> decoded;
    std::vector<Bytes> found;
    int garbled = 0;
    int timeOuts = 0;
};

// A bus from its description, and the engine on it at one of the rates of kBaudRates.
struct LineRig {
    LineRig(const std::string& busText, int baudIndex, bool fast = false)
        : bus(Load(busText, clock)), engine(clock, *bus, log, host) {
        host.settings.baudIndex = baudIndex;
        engine.UseLineSettings(host.settings);
        engine.SetAnswerTiming(AnswerTiming{.fast = fast});
    }
    static std::unique_ptr<sim::SimBus> Load(const std::string& text, IClock& clock) {
        sim::BusLoadResult loaded = sim::LoadBus(text, clock);
        EXPECT_EQ(loaded.error, "");
        return std::move(loaded.bus);
    }
    int T() const { return kBaudRates[host.settings.baudIndex].responseTimeoutMs; }
    // Sends the telegram and lets everything it causes happen.
    void Exchange(const Telegram& telegram) {
        ASSERT_TRUE(engine.SendTelegram(telegram));
        clock.RunFor(3 * T());
    }

    VirtualClock clock;
    std::unique_ptr<sim::SimBus> bus;
    CCommLog log;
    RecordingHost host;
    CEngine engine;
};

constexpr int k300 = 0;
constexpr int k600 = 1;
constexpr int k2400 = 3;
constexpr int k38400 = 7;

TEST(LineEdges, ReadRightAfterASelectionJudgesItsOwnAnswerHoweverLateTheMeterSendsIt) {
    struct Case {
        int baudIndex;
        int readDelayMs;  // 20: the data as fast as the E5; 100: well after it
    };
    for (const Case c : {Case{k2400, 20}, Case{k2400, 100}, Case{k38400, 20}, Case{k38400, 100}}) {
        SCOPED_TRACE(std::string(kBaudRates[c.baudIndex].text) + " baud, data after " +
                     std::to_string(c.readDelayMs) + " ms");
        LineRig rig("heat address=1 id=12345678 baud=" + std::string(kBaudRates[c.baudIndex].text) +
                        " readdelay=" + std::to_string(c.readDelayMs),
                    c.baudIndex);
        // As the activation does it: the selection, a pause of T/10, then the read, while the
        // quiet time after the selection's E5 may still be running.
        ASSERT_TRUE(rig.engine.SendTelegram(BuildSelectSecondary("12345678")));
        rig.clock.RunFor(rig.T() / 10);
        rig.Exchange(BuildReqUd2(kAddressSelected));
        ASSERT_EQ(rig.host.decoded.size(), 1u);
        EXPECT_EQ(rig.host.decoded[0][5], 1) << "the meter's answer, from its address";
        EXPECT_EQ(rig.host.garbled, 0);
        EXPECT_FALSE(rig.engine.m_bCollision);
        EXPECT_EQ(rig.host.timeOuts, 0);
    }
}

TEST(LineEdges, LongestFrameAtTheSlowestRatesIsWaitedForUntilItsEnd) {
    struct Case {
        int baudIndex;
        int length;  // 0: the meter's own records, a frame well below T
    };
    for (const Case c : {Case{k300, 0}, Case{k300, 261}, Case{k600, 0}, Case{k600, 261}}) {
        SCOPED_TRACE(std::string(kBaudRates[c.baudIndex].text) + " baud, length " +
                     std::to_string(c.length));
        LineRig rig("bus delay=50\nwater address=1 id=41000378 baud=" +
                        std::string(kBaudRates[c.baudIndex].text) +
                        " length=" + std::to_string(c.length),
                    c.baudIndex);
        rig.Exchange(BuildReqUd2(1));
        ASSERT_EQ(rig.host.decoded.size(), 1u);
        if (c.length != 0) {
            EXPECT_EQ(rig.host.decoded[0].size(), 261u);
            EXPECT_GT(rig.bus->WireTimeMs(5) + 50 + rig.bus->WireTimeMs(261) + rig.T() / 10,
                      rig.T())
                << "the frame's end lies beyond the response time";
        }
        EXPECT_EQ(rig.host.timeOuts, 0);
        EXPECT_EQ(rig.host.garbled, 0);
    }
}

TEST(LineEdges, SecondAnswerRightBehindTheFirstAfterAWildcardSelectionIsACollision) {
    // The second meter begins 50 ms after the first has ended: closer than the quiet time of
    // standard timing, so both arrive as one run of bytes.
    const std::string twoMeters =
        "generic address=1 id=51000001 length=100\n"
        "generic address=2 id=52000002 length=100 readdelay=" +
        std::to_string(20 + 459 + 50);
    struct Case {
        std::string name;
        std::string bus;
        bool fast;
        std::size_t found;
        int garbled;
    };
    const Case cases[] = {
        {"one meter, standard", "generic address=1 id=51000001 length=100", false, 1, 0},
        {"two meters, fast", twoMeters, true, 2, 0},
        {"two meters, standard", twoMeters, false, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LineRig rig(c.bus, k2400, c.fast);
        ASSERT_EQ(rig.bus->WireTimeMs(100), 459);
        rig.engine.m_bSearchActive = true;
        rig.Exchange(BuildSelectSecondary("5FFFFFFF"));
        rig.Exchange(BuildReqUd2(kAddressSelected));
        EXPECT_EQ(rig.host.found.size(), c.found);
        EXPECT_EQ(rig.host.garbled, c.garbled);
        EXPECT_EQ(rig.engine.m_bCollision, c.garbled > 0);
    }
}

TEST(LineEdges, FrameThatDoesNotEndWithItsStopByteIsAGarbledAnswer) {
    struct Case {
        std::string name;
        std::string bus;
        std::size_t decoded;
    };
    const Case cases[] = {
        {"stop byte 16", "heat address=1 id=12345678", 1},
        {"stop byte 00", "heat address=1 id=12345678 stop=0x00", 0},
        {"stop byte 55", "heat address=1 id=12345678 stop=0x55", 0},
        // Twins alike but for two more data bytes FF 00: ANDed, the shorter frame comes out
        // with its own checksum and the stop byte 00, the longer one's last bytes behind it.
        {"twins whose AND makes a frame with stop byte 00",
         "generic address=1 id=7 records=0C1378563412\n"
         "generic address=1 id=7 records=0C1378563412FF00",
         0},
    };
    for (const bool fast : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name + (fast ? ", fast" : ", standard"));
            LineRig rig(c.bus, k2400, fast);
            rig.Exchange(BuildReqUd2(1));
            EXPECT_EQ(rig.host.decoded.size(), c.decoded);
            EXPECT_EQ(rig.host.garbled, c.decoded == 0 ? 1 : 0);
            EXPECT_EQ(rig.host.timeOuts, 0);
        }
    }
}

}  // namespace
}  // namespace qexconf
