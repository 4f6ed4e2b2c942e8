#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "config.h"
#include "discovery.h"
#include "link/clock.h"
#include "meter_reader.h"
#include "payloads.h"

namespace qexconf::fleet {

using PublishFunction =
    std::function<void(const std::string& topic, const std::string& payload, int qos, bool retain)>;

// What a fleet bus needs of the program around it.
struct FleetBusServices {
    IClock& clock;
    IMeterReader& reader;
    PublishFunction publish;
    // ISO 8601 with the time zone, now.
    std::function<std::string()> timestamp;
    // Readings the broker queue let go since the last call; told in the next health message.
    std::function<int()> takeDropped;
    std::ostream& err;
};

// The attempts of a run, for the exit code of --once.
struct FleetTally {
    int answered = 0;
    int failed = 0;  // no answer, garbled or incomplete
    int portErrors = 0;
};

// One bus's schedule: every meter of its list once a cycle, a cycle every interval from
// the start of the one before, one read at a time. A "read now" goes before the rest of the
// cycle. Each attempt publishes the reading and the meter's status; each cycle the health.
class FleetBus {
public:
    FleetBus(const MqttSettings& mqtt, const BusConfig& bus, FleetBusServices services);
    ~FleetBus();
    FleetBus(const FleetBus&) = delete;
    FleetBus& operator=(const FleetBus&) = delete;

    // Starts the first cycle now; with once, no cycle follows it.
    void Start(bool once);
    // Reads the meter at the bus's next free slot; false when the bus has no such meter.
    bool RequestRead(const std::string& key);
    // A retained discovery config found on the broker (from an earlier run).
    void RetainedConfig(const std::string& topic, const std::string& payload);
    // Starts no further read; the one under way is abandoned.
    void Stop();

    const BusConfig& Config() const { return m_Bus; }
    bool CycleRunning() const { return m_bCycleRunning; }
    // With once: the cycle has ended.
    bool Finished() const { return m_bFinished; }
    const FleetTally& Tally() const { return m_Tally; }
    // Called after each cycle's health went out.
    void OnCycleEnded(std::function<void()> handler) { m_OnCycleEnded = std::move(handler); }

private:
    void StartCycle();
    void ReadNext();
    void Take(std::size_t index, bool inCycle, const MeterReading& read);
    void PublishReading(const ListedMeter& meter, const MeterReading& read);
    void PublishDiscovery(const ListedMeter& meter, const Identification& identification,
                          const std::vector<PayloadRecord>& records,
                          const std::vector<std::string>& flatKeys);
    void Count(const MeterReading& read);
    void EndCycle();
    void Remove(const std::string& topic);

    const MqttSettings& m_Mqtt;
    const BusConfig& m_Bus;
    FleetBusServices m_Services;
    std::map<std::string, std::size_t> m_MeterIndex;  // meter key -> index
    std::deque<std::size_t> m_CycleQueue;
    std::deque<std::size_t> m_ReadNow;
    bool m_bOnce = false;
    bool m_bStopped = false;
    bool m_bReading = false;
    bool m_bCycleRunning = false;
    bool m_bFinished = false;
    bool m_bOverrunSaid = false;
    IClock::TimerId m_NextCycleTimer = 0;
    std::int64_t m_CycleStartMs = 0;
    CycleHealth m_Health;
    int m_nCyclePortErrors = 0;
    FleetTally m_Tally;
    // Discovery: the configs of earlier runs by node, and what this run published.
    std::map<std::string, std::set<std::string>> m_RetainedConfigs;
    std::map<std::string, std::set<std::string>> m_PublishedConfigs;
    std::function<void()> m_OnCycleEnded;
    // Posted work finds the bus gone when it was destroyed meanwhile (a reload, the end).
    std::shared_ptr<int> m_pAlive = std::make_shared<int>(0);
};

}  // namespace qexconf::fleet
