/*
 * Runs the reads of one bus as a chain of callbacks. StartCycle queues the meter indexes, ReadNext
 * hands one to the reader, the callback passes the result to Take for publishing, and a posted
 * call returns to ReadNext until both queues are empty and EndCycle sends the health and sets the
 * next timer. Requested reads go through the same chain but stay out of the health and the tally.
 * Retained discovery configs are held until a meter's first complete reading shows which of them
 * still apply.
 */
#include "fleet_bus.h"

#include <algorithm>
#include <ostream>

namespace qexconf::fleet {

// The settings and the bus are kept as references, so both must outlive this object, and the meter
// list must not change while it lives: the queues and the map hold indexes into it.
FleetBus::FleetBus(const MqttSettings& mqtt, const BusConfig& bus, FleetBusServices services)
    : m_Mqtt(mqtt), m_Bus(bus), m_Services(std::move(services)) {
    for (std::size_t i = 0; i < m_Bus.meters.size(); ++i) {
        // emplace keeps the first entry of a key. A second meter with the same key would be read
        // in the cycle, but not by RequestRead.
        m_MeterIndex.emplace(m_Bus.meters[i].key, i);
    }
}

FleetBus::~FleetBus() {
    // The timer and the reader hold callbacks that capture this; both must be ended before the
    // members go. The clock and the reader must therefore still exist here.
    Stop();
}

void FleetBus::Start(bool once) {
    m_bOnce = once;
    StartCycle();
}

void FleetBus::Stop() {
    // Nothing sets this back, so a stopped bus cannot be started again. A cycle cut short here
    // sends no health, and CycleRunning() stays true.
    m_bStopped = true;
    if (m_NextCycleTimer != 0) {
        m_Services.clock.StopTimer(m_NextCycleTimer);
        m_NextCycleTimer = 0;
    }
    if (m_bReading) {
        m_Services.reader.Abandon();
        m_bReading = false;
    }
}

bool FleetBus::RequestRead(const std::string& key) {
    const auto it = m_MeterIndex.find(key);
    if (it == m_MeterIndex.end()) {
        return false;
    }
    // A meter already waiting is not queued twice. One being read right now has left the queue, so
    // a request for it leads to one more read.
    if (std::find(m_ReadNow.begin(), m_ReadNow.end(), it->second) == m_ReadNow.end()) {
        m_ReadNow.push_back(it->second);
    }
    // Starts the read at once when the bus is idle, also between cycles; during a read it returns,
    // and the posted call picks the request up.
    ReadNext();
    return true;
}

void FleetBus::StartCycle() {
    // The timer has fired or was never set; a later Stop must not stop an old id.
    m_NextCycleTimer = 0;
    if (m_bStopped) {
        return;
    }
    m_CycleStartMs = m_Services.clock.NowMs();
    // Only the health and the port error count begin anew with a cycle; m_Tally adds up over the
    // whole run.
    m_Health = CycleHealth{};
    m_nCyclePortErrors = 0;
    m_Health.meters = static_cast<int>(m_Bus.meters.size());
    m_Health.intervalSeconds = m_Bus.intervalSeconds;
    m_Health.started = m_Services.timestamp();
    m_CycleQueue.clear();
    for (std::size_t i = 0; i < m_Bus.meters.size(); ++i) {
        m_CycleQueue.push_back(i);
    }
    m_bCycleRunning = true;
    // If a requested read is under way this returns, and the chain goes on to the cycle
    // afterwards. With an empty meter list it ends the cycle at once.
    ReadNext();
}

// Never two requests on one bus: the next read starts only when the one before is done.
void FleetBus::ReadNext() {
    if (m_bReading || m_bStopped) {
        return;
    }
    // m_CycleQueue is looked at only when no request waits, so an empty queue here means both are
    // empty. Requests thus also delay the end of a cycle and count in its duration.
    std::deque<std::size_t>& queue = m_ReadNow.empty() ? m_CycleQueue : m_ReadNow;
    if (queue.empty()) {
        // After a requested read between cycles there is no cycle to end.
        if (m_bCycleRunning) {
            EndCycle();
        }
        return;
    }
    // Told by the address of the queue. A requested meter keeps its place in m_CycleQueue, so it
    // is still read and counted in its turn.
    const bool inCycle = &queue == &m_CycleQueue;
    const std::size_t index = queue.front();
    queue.pop_front();
    m_bReading = true;
    m_Services.reader.Read(m_Bus.meters[index], [this, index, inCycle](const MeterReading& read) {
        // Cleared before the posted call, which would otherwise return at once. If a request
        // starts a read before that call runs, the call finds m_bReading set and does nothing.
        m_bReading = false;
        Take(index, inCycle, read);
        // The reader's own work for this read ends after its callback returns.
        m_Services.clock.Post([this, alive = std::weak_ptr<int>(m_pAlive)] {
            if (!alive.expired()) {
                ReadNext();
            }
        });
    });
}

void FleetBus::Take(std::size_t index, bool inCycle, const MeterReading& read) {
    const ListedMeter& meter = m_Bus.meters[index];
    ReadStatus status = ReadStatus::Ok;
    std::string text;
    switch (read.outcome) {
        case ReadOutcome::Answered:
            // An incomplete reading is published too, with its "complete" member false.
            PublishReading(meter, read);
            status = read.Complete() ? ReadStatus::Ok : ReadStatus::Incomplete;
            text = StatusText(status, IncompleteReason(read.readout));
            break;
        case ReadOutcome::NoAnswer:
            text = StatusText(ReadStatus::NoAnswer);
            break;
        case ReadOutcome::Garbled:
            text = StatusText(ReadStatus::Garbled);
            break;
        case ReadOutcome::PortError:
            text = "port error";
            break;
    }
    // Retained, so a new subscriber gets the last status at once; readings are sent without
    // retain.
    m_Services.publish(MeterStatusTopic(m_Mqtt.prefix, m_Bus.name, meter.key), text, 1, true);
    if (inCycle) {
        Count(read);
    }
}

// Health and tally sort the outcomes differently. Of 10 meters with 7 whole, 1 incomplete, 1
// silent and 1 port error, the health has answered 7, incomplete 1, noAnswer 2, and the tally
// answered 7, failed 2, portErrors 1.
void FleetBus::Count(const MeterReading& read) {
    switch (read.outcome) {
        case ReadOutcome::Answered:
            ++(read.Complete() ? m_Health.answered : m_Health.incomplete);
            ++(read.Complete() ? m_Tally.answered : m_Tally.failed);
            return;
        case ReadOutcome::NoAnswer:
        case ReadOutcome::PortError:
            ++m_Health.noAnswer;
            break;
        case ReadOutcome::Garbled:
            ++m_Health.garbled;
            break;
    }
    ++(read.outcome == ReadOutcome::PortError ? m_Tally.portErrors : m_Tally.failed);
    m_nCyclePortErrors += read.outcome == ReadOutcome::PortError ? 1 : 0;
}

void FleetBus::PublishReading(const ListedMeter& meter, const MeterReading& read) {
    ReadingPayload payload;
    payload.bus = m_Bus.name;
    payload.identification = read.decoded.identification;
    payload.timestamp = m_Services.timestamp();
    payload.complete = read.Complete();
    payload.parts = read.Parts();
    payload.records.reserve(read.decoded.records.size());
    for (const RecordRow& row : read.decoded.records) {
        payload.records.push_back(PayloadRecordOf(row));
    }
    // Made once and used for both the reading and the discovery configs, so that both name the
    // same JSON members.
    const std::vector<std::string> flatKeys = FlatKeys(payload.records);
    m_Services.publish(ReadingTopic(m_Mqtt.prefix, m_Bus.name, meter.key),
                       ReadingJson(payload, flatKeys), 1, false);
    // Records missing from an incomplete reading would have their configs removed by
    // PublishDiscovery, so it waits for a complete one.
    if (read.Complete() && !m_Mqtt.discovery.empty() &&
        !m_PublishedConfigs.contains(DiscoveryNode(meter.key))) {
        PublishDiscovery(meter, payload.identification, payload.records, flatKeys);
    }
}

// After the first complete reading of the run: one config per record that came, and the
// configs of records that no longer come taken away.
void FleetBus::PublishDiscovery(const ListedMeter& meter, const Identification& identification,
                                const std::vector<PayloadRecord>& records,
                                const std::vector<std::string>& flatKeys) {
    const std::string node = DiscoveryNode(meter.key);
    // The lookup creates the entry even if no config follows; its presence marks the node as done
    // for PublishReading and RetainedConfig.
    std::set<std::string>& published = m_PublishedConfigs[node];
    for (const RetainedMessage& config :
         DiscoveryConfigs({m_Mqtt, m_Bus.name, meter, identification}, records, flatKeys)) {
        m_Services.publish(config.topic, config.payload, 1, true);
        published.insert(config.topic);
    }
    for (const std::string& topic : m_RetainedConfigs[node]) {
        if (!published.contains(topic)) {
            Remove(topic);
        }
    }
    m_RetainedConfigs.erase(node);
}

// A config of an unlisted meter is removed at once. For a listed meter it is kept in
// m_RetainedConfigs until discovery was published, and from then on removed if its topic is not
// among the published ones.
void FleetBus::RetainedConfig(const std::string& topic, const std::string& payload) {
    if (payload.empty()) {
        return;  // a removal, ours or another's
    }
    const auto node = OwnConfigNode(m_Mqtt, m_Bus.name, topic, payload);
    if (!node) {
        return;
    }
    const bool listed =
        std::any_of(m_Bus.meters.begin(), m_Bus.meters.end(),
                    [&](const ListedMeter& m) { return DiscoveryNode(m.key) == *node; });
    const auto published = m_PublishedConfigs.find(*node);
    if (!listed || (published != m_PublishedConfigs.end() && !published->second.contains(topic))) {
        Remove(topic);
    } else if (published == m_PublishedConfigs.end()) {
        m_RetainedConfigs[*node].insert(topic);
    }
}

void FleetBus::Remove(const std::string& topic) {
    // An empty retained payload makes an MQTT broker delete the retained message of that topic.
    m_Services.publish(topic, "", 1, true);
}

void FleetBus::EndCycle() {
    m_bCycleRunning = false;
    const std::int64_t tookMs = m_Services.clock.NowMs() - m_CycleStartMs;
    // Widened before the multiplication, as a 32-bit product would overflow above 2,147,483
    // seconds.
    const std::int64_t intervalMs = std::int64_t{m_Bus.intervalSeconds} * 1000;
    m_Health.cycleSeconds = static_cast<double>(tookMs) / 1000.0;
    m_Health.overrun = tookMs > intervalMs;
    m_Health.ended = m_Services.timestamp();
    m_Health.dropped = m_Services.takeDropped ? m_Services.takeDropped() : 0;
    m_Services.publish(HealthTopic(m_Mqtt.prefix, m_Bus.name), HealthJson(m_Health), 1, true);
    if (m_Health.overrun && !m_bOverrunSaid && !m_bOnce) {
        m_Services.err << "qexconf-fleet: bus " << m_Bus.name << ": a cycle took "
                       << m_Health.cycleSeconds << " s, longer than its interval of "
                       << m_Bus.intervalSeconds << " s; the next cycles start at once\n";
    }
    // The message appears at the first overrun of a row and again only after a cycle that kept its
    // interval.
    m_bOverrunSaid = m_Health.overrun;
    if (m_nCyclePortErrors > 0) {
        m_Services.err << "qexconf-fleet: bus " << m_Bus.name << ": port " << m_Bus.port
                       << " failed for " << m_nCyclePortErrors << " of " << m_Health.meters
                       << " meters\n";
    }
    if (m_Health.dropped > 0) {
        m_Services.err << "qexconf-fleet: the broker queue was full: " << m_Health.dropped
                       << " messages dropped\n";
    }
    if (m_bOnce) {
        m_bFinished = true;
    } else if (!m_bStopped) {
        // Counted from the start of the cycle: with an interval of 60 s, a cycle of 42.5 s waits
        // 17,500 ms and one of 75 s waits 0. Even then the timer starts the next cycle, so cycles
        // do not nest.
        const std::int64_t wait = std::max<std::int64_t>(0, intervalMs - tookMs);
        m_NextCycleTimer =
            m_Services.clock.SingleShot(static_cast<int>(wait), [this] { StartCycle(); });
    }
    // Comes last, so that the handler sees Finished() and CycleRunning() up to date, and a Stop
    // from it finds the new timer.
    if (m_OnCycleEnded) {
        m_OnCycleEnded();
    }
}

}  // namespace qexconf::fleet
