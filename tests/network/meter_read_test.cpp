// The read of one meter that every face shares: the telegrams it sends, how it ends, and
// that it hands its end over once, from the event loop.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "link/telegrams.h"
#include "network/meter_bus.h"
#include "network/meter_read.h"
#include "network_rig.h"

namespace qexconf {
namespace {

using testing::NetworkRig;
using Bytes = std::vector<std::uint8_t>;

// Address 3 answers in three telegrams, one for each record group between the slashes. Two meters
// share address 20, so their answers collide. Address 9 is left free for the tests that need
// silence.
const char* const kBus =
    "water address=2 id=41000002\n"
    "heat address=3 id=60000003 records=047801000000/041302000000/042B03000000\n"
    "heat address=20 id=50000020 medium=4\n"
    "water address=20 id=50000021 medium=7\n";

// Reads by primary address; the number stays empty, so no selection is sent.
MeterChoice Address(std::uint8_t address) {
    return MeterChoice{address, std::nullopt, std::nullopt};
}

// Reads by identification number: the meter is first selected with a long frame and then asked.
MeterChoice Id(const std::string& id) {
    return MeterChoice{std::nullopt, id, std::nullopt};
}

// The C fields of the short frames on the wire, and the long frames' count.
struct Wire {
    std::vector<std::uint8_t> controls;
    int longFrames = 0;
};

Wire WireOf(const NetworkRig& rig) {
    Wire wire;
    for (const Bytes& telegram : rig.Telegrams()) {
        // A short frame has five bytes with the C field at index 1. In a long frame index 1 is the
        // length, so such frames are only counted.
        if (telegram.size() == 5) {
            wire.controls.push_back(telegram[1]);
        } else {
            ++wire.longFrames;
        }
    }
    return wire;
}

TEST(MeterRead, EndsInOneOutcomeWithEveryPartAndTheTelegramsOfAktivieren) {
    struct Case {
        const char* name;
        MeterChoice meter;
        ReadOutcome outcome;
        int parts;
        std::vector<std::uint8_t> controls;  // REQ_UD2 with its FCB, SND_NKE 0x40
        int selections;
    };
    // The frame count bit flips with each further part, which turns 0x7B into 0x5B and back. Only
    // the read in several parts ends with the reset 0x40. Selecting by number adds one long frame
    // before the same single request.
    const Case cases[] = {
        {"one telegram", Address(2), ReadOutcome::Answered, 1, {0x7B}, 0},
        {"three parts and the reset",
         Address(3),
         ReadOutcome::Answered,
         3,
         {0x7B, 0x5B, 0x7B, 0x40},
         0},
        {"selected by its number", Id("41000002"), ReadOutcome::Answered, 1, {0x7B}, 1},
        {"nobody there", Address(9), ReadOutcome::NoAnswer, 0, {0x7B}, 0},
        {"two meters at one address", Address(20), ReadOutcome::Garbled, 0, {0x7B}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each case, because the traffic is recorded from the start of the bus and
        // would add up.
        NetworkRig rig(kBus);
        int calls = 0;
        MeterReading reading;
        rig.meterBus.ReadMeter(c.meter, [&](const MeterReading& ended) {
            ++calls;
            reading = ended;
        });
        EXPECT_EQ(calls, 0) << "done comes from the event loop, never inside ReadMeter";
        // Runs the full virtual time instead of stopping at the first result, so a second call of
        // the callback would be noticed.
        rig.clock.RunFor(200'000);
        ASSERT_EQ(calls, 1);
        EXPECT_EQ(reading.outcome, c.outcome);
        EXPECT_EQ(reading.Parts(), c.parts);
        // Holds for the failed reads with 0 parts too, so it does not tell whether a meter
        // answered; that is what outcome is for.
        EXPECT_TRUE(reading.Complete());
        EXPECT_TRUE(reading.incompleteText.empty());
        const Wire wire = WireOf(rig);
        EXPECT_EQ(wire.controls, c.controls);
        EXPECT_EQ(wire.longFrames, c.selections);
        // The way the meter was chosen decides the addressing mode the engine has after the read.
        EXPECT_EQ(rig.engine.Settings().addressMode,
                  c.meter.Selected() ? kAddressModeSecondary : kAddressModePrimary);
    }
}

TEST(MeterRead, DecodesEveryPartAsOneListAndEndsOnlyAfterTheReset) {
    NetworkRig rig(kBus);
    std::optional<MeterReading> reading;
    std::size_t telegramsAtEnd = 0;
    rig.meterBus.ReadMeter(Address(3), [&](const MeterReading& ended) {
        reading = ended;
        // Counted inside the callback, since a count taken after the run could include telegrams
        // sent later. Three requests and the reset make 4.
        telegramsAtEnd = rig.Telegrams().size();
    });
    rig.clock.RunUntil([&] { return reading.has_value(); }, 200'000);
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->decoded.records.size(), 3u) << "the 0x1F markers are no rows";
    EXPECT_EQ(reading->decoded.identification.primaryAddress, 3);
    EXPECT_EQ(telegramsAtEnd, 4u) << "the SND_NKE that sets the meter back went out before";
}

TEST(MeterRead, ASecondReadWhileOneRunsIsAnsweredWithoutATelegram) {
    NetworkRig rig(kBus);
    std::vector<ReadOutcome> outcomes;
    rig.meterBus.ReadMeter(Address(2),
                           [&](const MeterReading& ended) { outcomes.push_back(ended.outcome); });
    // The first read has not ended, as virtual time has not moved yet. This one is turned away
    // instead of being queued.
    rig.meterBus.ReadMeter(Address(3),
                           [&](const MeterReading& ended) { outcomes.push_back(ended.outcome); });
    rig.clock.RunFor(200'000);
    // The rejected read ends first, because the other still has to wait for its meter.
    EXPECT_EQ(outcomes, (std::vector<ReadOutcome>{ReadOutcome::NoAnswer, ReadOutcome::Answered}));
    EXPECT_EQ(WireOf(rig).controls, (std::vector<std::uint8_t>{0x7B}));
    // The bus is free again: the next read goes out.
    rig.meterBus.ReadMeter(Address(2),
                           [&](const MeterReading& ended) { outcomes.push_back(ended.outcome); });
    rig.clock.RunFor(200'000);
    EXPECT_EQ(outcomes.back(), ReadOutcome::Answered);
}

// The simulated bus behind a gateway that takes the telegram and then closes the connection
// (it refused it), as a TCP line reports a refusal: at the next telegram only.
class ClosingGateway final : public ISerialLine {
public:
    ClosingGateway(sim::SimBus& bus, bool network) : m_Bus(bus), m_bNetwork(network) {
        // Passes the bus's notifications on under this line's own name; the engine listens to the
        // gateway and would otherwise hear nothing from the bus.
        m_Bus.SetNotify([this] { Notify(); });
    }
    bool IsOpen() const override { return m_Bus.IsOpen(); }
    void Close() override { m_Bus.Close(); }
    bool Open() override { return m_Bus.Open(); }
    bool SetCommPort(int port) override { return m_Bus.SetCommPort(port); }
    void SetBaud(const BaudRate& rate) override { m_Bus.SetBaud(rate); }
    void SetRThreshold(int bytes) override { m_Bus.SetRThreshold(bytes); }
    void SetInputLen(int bytes) override { m_Bus.SetInputLen(bytes); }
    // Reports the result of the write although the line is closed right after, so the sender sees
    // a sent telegram followed by silence.
    bool Output(std::span<const std::uint8_t> bytes) override {
        const bool written = m_Bus.Output(bytes);
        m_Bus.Close();
        return written;
    }
    int InBufferCount() const override { return m_Bus.InBufferCount(); }
    std::vector<std::uint8_t> Input() override { return m_Bus.Input(); }
    int CommEvent() const override { return m_Bus.CommEvent(); }
    // The only difference between the two runs of the test below.
    bool ThroughNetwork() const override { return m_bNetwork; }

private:
    sim::SimBus& m_Bus;
    bool m_bNetwork;
};

TEST(MeterRead, SilenceOnAGatewayLineThatClosedIsAPortErrorNotAMissingMeter) {
    for (const bool network : {true, false}) {
        SCOPED_TRACE(network ? "gateway" : "converter closed by hand");
        VirtualClock clock;
        // Built by hand because NetworkRig connects its MeterBus straight to the simulated bus,
        // with no place for a line in between.
        const std::unique_ptr<sim::SimBus> bus = NetworkRig::Load(kBus, clock);
        ClosingGateway line(*bus, network);
        CScriptedPrompts prompts;
        CPlainMeterGrid grid;
        IDeviceListHost host;
        MeterBus meterBus(clock, line, BusFaces{grid, prompts, host});
        std::optional<MeterReading> reading;
        // Nobody has address 9, so both runs are silent and end differently only through the kind
        // of line: a closed network line is a port error, a closed local one still means no
        // answer.
        meterBus.ReadMeter(Address(9), [&](const MeterReading& ended) { reading = ended; });
        ASSERT_TRUE(clock.RunUntil([&] { return reading.has_value(); }, 200'000));
        EXPECT_EQ(reading->outcome, network ? ReadOutcome::PortError : ReadOutcome::NoAnswer);
        // Counting a port error here would make a meter look unreliable because of its connection.
        EXPECT_EQ(meterBus.Health().Figures(MeterHealthKey(std::uint8_t{9})).noAnswer,
                  network ? 0 : 1)
            << "a port that failed is not counted against the meter";
    }
}

}  // namespace
}  // namespace qexconf
