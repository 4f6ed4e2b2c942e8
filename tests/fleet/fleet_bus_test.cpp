/*
 * Drives FleetBus on a virtual clock with a scripted reader in place of a real bus, and checks
 * when meters are read and what is published. The reader notes the key and start time of each
 * read, the fixture collects messages in published, and complaints go to err. Bus() creates the
 * FleetBus on first use, so a test can still change config before that. Nothing happens by itself:
 * each test starts the bus and then turns the clock.
 */
#include "fleet_bus.h"

#include <gtest/gtest.h>

#include <deque>
#include <sstream>

namespace qexconf::fleet {
namespace {

// Answers each read after a time of its own, one outcome after the other, and fails the
// test when a read starts while another is under way.
class ScriptedReader final : public IMeterReader {
public:
    explicit ScriptedReader(IClock& clock) : m_Clock(clock) {}

    // The outcome is settled when the read starts: the front of outcomes if there is one,
    // otherwise a complete answer with one volume record. The answer reaches done only readMs
    // later, from the timer.
    void Read(const ListedMeter& meter, std::function<void(const MeterReading&)> done) override {
        EXPECT_FALSE(m_bBusy) << "two reads in flight on one bus";
        m_bBusy = true;
        starts.push_back({meter.key, m_Clock.NowMs()});
        MeterReading read;
        read.outcome = ReadOutcome::Answered;
        read.readout.parts = {{0x68}};
        read.decoded.identification = {meter.address, "12345678", "ABC", 1, 7};
        RecordRow row;
        row.value = "1.500";
        row.number = 1.5;
        row.unit = "m^3";
        row.description = row.quantity = "Volume";
        read.decoded.records = {row};
        if (!outcomes.empty()) {
            read = outcomes.front();
            outcomes.pop_front();
        }
        m_Timer = m_Clock.SingleShot(readMs, [this, read, done = std::move(done)] {
            // Cleared before done is called, since done may start the next read at once and would
            // then fail the check at the top of Read.
            m_bBusy = false;
            done(read);
        });
    }
    void Abandon() override {
        // With the timer stopped done is not called any more, and the reader is free for another
        // read.
        m_Clock.StopTimer(m_Timer);
        m_bBusy = false;
    }

    int readMs = 1000;
    std::deque<MeterReading> outcomes;
    std::vector<std::pair<std::string, std::int64_t>> starts;

private:
    IClock& m_Clock;
    bool m_bBusy = false;
    IClock::TimerId m_Timer = 0;
};

struct Published {
    std::string topic;
    std::string payload;
    bool retain;
};

class FleetBusTest : public ::testing::Test {
protected:
    // Three meters at 1 s a read make a cycle of 3 s, which leaves 7 s idle in the interval of 10
    // s.
    FleetBusTest() : reader(clock) {
        config.name = "a";
        config.intervalSeconds = 10;
        for (int i = 1; i <= 3; ++i) {
            ListedMeter meter;
            meter.row = i;
            meter.address = static_cast<std::uint8_t>(i);
            meter.key = "p" + std::to_string(i);
            meter.name = meter.key;
            config.meters.push_back(meter);
        }
    }

    FleetBus& Bus() {
        if (!bus) {
            bus = std::make_unique<FleetBus>(
                mqtt, config,
                FleetBusServices{
                    clock, reader,
                    [this](const std::string& topic, const std::string& payload, int, bool retain) {
                        published.push_back({topic, payload, retain});
                    },
                    [] { return std::string("T"); }, [] { return 0; }, err});
        }
        return *bus;
    }
    // Gives the matching topics in the order they were published. An empty payload is marked as
    // removed, because in MQTT an empty retained message deletes the one the broker holds.
    std::vector<std::string> Topics(const std::string& part) const {
        std::vector<std::string> topics;
        for (const Published& p : published) {
            if (p.topic.find(part) != std::string::npos) {
                topics.push_back(p.topic + (p.payload.empty() ? " (removed)" : ""));
            }
        }
        return topics;
    }
    // Compares the whole topic, so asking for "qexconf/a/p1" does not bring in
    // "qexconf/a/p1/status".
    std::vector<std::string> Payloads(const std::string& topic) const {
        std::vector<std::string> payloads;
        for (const Published& p : published) {
            if (p.topic == topic) {
                payloads.push_back(p.payload);
            }
        }
        return payloads;
    }

    VirtualClock clock;
    ScriptedReader reader;
    MqttSettings mqtt;
    BusConfig config;
    std::ostringstream err;
    std::vector<Published> published;
    // Stands last so that it is destroyed first, while the clock, the reader and the list its
    // callback writes to still exist.
    std::unique_ptr<FleetBus> bus;
};

TEST_F(FleetBusTest, CyclesStartAnIntervalApartFromTheStartOfTheOneBefore) {
    Bus().Start(false);
    // The third cycle ends at 23 s and a fourth would start at 30 s, so 25 s holds exactly three
    // whole cycles.
    clock.RunFor(25'000);
    std::vector<std::pair<std::string, std::int64_t>> expected;
    for (const std::int64_t start : {0, 10'000, 20'000}) {
        expected.push_back({"p1", start});
        expected.push_back({"p2", start + 1000});
        expected.push_back({"p3", start + 2000});
    }
    EXPECT_EQ(reader.starts, expected);
    EXPECT_EQ(Payloads("qexconf/a/p2/status"), (std::vector<std::string>{"ok", "ok", "ok"}));
    const auto health = Payloads("qexconf/a/health");
    ASSERT_EQ(health.size(), 3U);
    EXPECT_EQ(
        health[0],
        R"({"meters":3,"answered":3,"noAnswer":0,"garbled":0,"incomplete":0,"cycleSeconds":3,)"
        R"("intervalSeconds":10,"overrun":false,"started":"T","ended":"T","dropped":0})");
    EXPECT_TRUE(err.str().empty());
}

TEST_F(FleetBusTest, AnOverrunStartsTheNextCycleAtOnceAndIsSaidOnce) {
    reader.readMs = 4000;  // three meters: 12 s against an interval of 10 s
    Bus().Start(false);
    // Cycles end at 12, 24 and 36 s, so by 36.5 s three of them have overrun and a fourth is under
    // way. Each health message must say so, but err only once.
    clock.RunFor(36'500);
    ASSERT_GE(reader.starts.size(), 9U);
    EXPECT_EQ(reader.starts[3], (std::pair<std::string, std::int64_t>{"p1", 12'000}));
    EXPECT_EQ(reader.starts[6], (std::pair<std::string, std::int64_t>{"p1", 24'000}));
    for (const std::string& health : Payloads("qexconf/a/health")) {
        EXPECT_NE(health.find("\"overrun\":true"), std::string::npos);
    }
    const std::string said = err.str();
    EXPECT_NE(said.find("bus a: a cycle took 12 s, longer than its interval of 10 s"),
              std::string::npos);
    // First and last find at the same place, so the word occurs once; the check above has shown
    // that it occurs at all.
    EXPECT_EQ(said.find("longer"), said.rfind("longer")) << said;
}

TEST_F(FleetBusTest, ReadNowGoesBeforeTheRestOfTheCycleAndIsNotCounted) {
    Bus().Start(false);
    // At 500 ms p1 is still being read, until 1000 ms, so the requests below have to wait for it.
    clock.RunFor(500);
    EXPECT_TRUE(Bus().RequestRead("p3"));
    EXPECT_TRUE(Bus().RequestRead("p3"));  // asked twice while waiting: read once
    EXPECT_FALSE(Bus().RequestRead("p9"));
    clock.RunFor(5000);
    // The requested p3 goes in at 1000 ms before p2, and p3 still gets its regular turn at 3000
    // ms. That makes four reads, while health counts the three of the cycle.
    EXPECT_EQ(reader.starts, (std::vector<std::pair<std::string, std::int64_t>>{
                                 {"p1", 0}, {"p3", 1000}, {"p2", 2000}, {"p3", 3000}}));
    EXPECT_NE(Payloads("qexconf/a/health").at(0).find("\"meters\":3,\"answered\":3"),
              std::string::npos);
    // Between cycles a request is read at once.
    EXPECT_TRUE(Bus().RequestRead("p2"));
    clock.RunFor(10);
    // The cycle ended at 4000 ms and the clock stands at 500 + 5000 = 5500 ms, so p2 starts then
    // and does not wait for the next cycle at 10,000 ms.
    EXPECT_EQ(reader.starts.back(), (std::pair<std::string, std::int64_t>{"p2", 5500}));
}

TEST_F(FleetBusTest, EveryOutcomeHasItsStatusAndItsCount) {
    MeterReading incomplete;
    incomplete.outcome = ReadOutcome::Answered;
    // Two parts came and then no answer, so the status must name part 3 as the missing one.
    incomplete.readout.parts = {{0x68}, {0x68}};
    incomplete.readout.end = ReadoutEnd::NoAnswer;
    MeterReading garbled;
    garbled.outcome = ReadOutcome::Garbled;
    MeterReading none;
    // Taken in the order of the meters, p1 to p3; a default MeterReading counts as no answer. The
    // port error added below falls to p4.
    reader.outcomes = {incomplete, garbled, none};
    // The fourth meter must be in config before the first call of Bus().
    config.meters.push_back(config.meters[0]);
    config.meters.back().key = "p4";
    MeterReading port;
    port.outcome = ReadOutcome::PortError;
    reader.outcomes.push_back(port);
    Bus().Start(true);
    clock.RunFor(60'000);
    EXPECT_EQ(Payloads("qexconf/a/p1/status"),
              std::vector<std::string>{"incomplete: part 3 missing"});
    EXPECT_EQ(Payloads("qexconf/a/p2/status"), std::vector<std::string>{"garbled"});
    EXPECT_EQ(Payloads("qexconf/a/p3/status"), std::vector<std::string>{"no answer"});
    EXPECT_EQ(Payloads("qexconf/a/p4/status"), std::vector<std::string>{"port error"});
    EXPECT_EQ(Payloads("qexconf/a/p1").size(), 1U) << "what came of an incomplete read";
    EXPECT_NE(Payloads("qexconf/a/p1").at(0).find("\"complete\":false"), std::string::npos);
    EXPECT_TRUE(Bus().Finished());
    EXPECT_EQ(reader.starts.size(), 4U) << "once: no second cycle";
    // Incomplete, garbled and no answer make the 3 failed reads; the port error is tallied by
    // itself. Health, however, puts it under noAnswer, which is why that count is 2.
    EXPECT_EQ(Bus().Tally().failed, 3);
    EXPECT_EQ(Bus().Tally().portErrors, 1);
    EXPECT_NE(Payloads("qexconf/a/health")
                  .at(0)
                  .find(R"("answered":0,"noAnswer":2,"garbled":1,"incomplete":1)"),
              std::string::npos);
    EXPECT_TRUE(Topics("homeassistant").empty()) << "no discovery before a complete reading";
}

TEST_F(FleetBusTest, DiscoveryIsPublishedOnceAndWhatIsNoLongerWantedRemoved) {
    // Created but not started: the configs below arrive before any meter has been read.
    Bus();
    const std::string own = R"({"state_topic":"qexconf/a/p1"})";
    bus->RetainedConfig("homeassistant/sensor/qexconf_p1/volume_m3/config", own);
    bus->RetainedConfig("homeassistant/sensor/qexconf_p1/energy_wh/config", own);
    bus->RetainedConfig("homeassistant/sensor/qexconf_p7/volume_m3/config",
                        R"({"state_topic":"qexconf/a/p7"})");
    bus->RetainedConfig("homeassistant/sensor/qexconf_p8/volume_m3/config",
                        R"({"state_topic":"qexconf/b/p8"})");
    bus->RetainedConfig("homeassistant/sensor/qexconf_p2/volume_m3/config", "");
    // Only p7 is removed at once, as it belongs to this bus but is not listed. Both configs of p1
    // stay for now, since its records are not known before a reading. The config of p8 belongs to
    // bus b, and the empty payload for p2 holds nothing to remove.
    EXPECT_EQ(
        Topics("homeassistant"),
        std::vector<std::string>{"homeassistant/sensor/qexconf_p7/volume_m3/config (removed)"});
    published.clear();
    bus->Start(false);
    // Long enough for p1 to be read in two cycles, at 0 and 10 s, yet its config may appear once.
    // The reading has a volume but no energy, so the old energy_wh config goes now.
    clock.RunFor(15'000);
    EXPECT_EQ(
        Topics("qexconf_p1"),
        (std::vector<std::string>{"homeassistant/sensor/qexconf_p1/volume_m3/config",
                                  "homeassistant/sensor/qexconf_p1/energy_wh/config (removed)"}));
    // A config of an earlier run that arrives late is removed as well.
    published.clear();
    bus->RetainedConfig("homeassistant/sensor/qexconf_p2/power_w/config",
                        R"({"state_topic":"qexconf/a/p2"})");
    bus->RetainedConfig("homeassistant/sensor/qexconf_p2/volume_m3/config",
                        R"({"state_topic":"qexconf/a/p2"})");
    // p2 has been read by now, so a late config is judged on arrival: volume_m3 fits its records
    // and stays, power_w does not.
    EXPECT_EQ(Topics("homeassistant"),
              std::vector<std::string>{"homeassistant/sensor/qexconf_p2/power_w/config (removed)"});
    for (const Published& p : published) {
        // Removals need the retain flag as well; without it the broker would keep the old config.
        EXPECT_TRUE(p.retain);
    }
}

TEST_F(FleetBusTest, StopAbandonsTheReadAndStartsNoOther) {
    Bus().Start(false);
    clock.RunFor(500);
    // The read of p1 is half done here, 500 ms before its answer would come.
    bus->Stop();
    clock.RunFor(60'000);
    EXPECT_EQ(reader.starts.size(), 1U);
    EXPECT_TRUE(published.empty());
    // Neither the timer of the read nor one for a next cycle may outlive Stop.
    EXPECT_EQ(clock.ActiveTimers(), 0U);
}

}  // namespace
}  // namespace qexconf::fleet
