/*
 * Simulates a serial line and its meters on the given clock. Output delays a telegram by its wire
 * time, TelegramArrived passes it to the meters set to the line's rate, and their answers are
 * merged, given an arrival time per byte and queued in m_OnWire. One timer, set for the front of
 * that sorted queue, moves due bytes into m_InBuffer, raises the comm event and is set again.
 * Timers are started through Schedule, so that the destructor can stop those still running.
 */
#include "bus.h"

#include <algorithm>
#include <map>

#include "link/frame.h"

namespace qexconf::sim {

SimBus::SimBus(IClock& clock) : m_Clock(clock) {}

SimBus::~SimBus() {
    // Timers still due would call into a bus that is gone.
    for (IClock::TimerId id : m_Timers) {
        m_Clock.StopTimer(id);
    }
}

SimMeter& SimBus::AddMeter(std::unique_ptr<SimMeter> meter) {
    m_Meters.push_back(std::move(meter));
    return *m_Meters.back();
}

SimMeter* SimBus::FindMeter(std::uint8_t address) {
    for (auto& meter : m_Meters) {
        if (meter->OwnsAddress(address)) {
            return meter.get();
        }
    }
    return nullptr;
}

std::int64_t SimBus::WireTimeMs(std::size_t bytes) const {
    // Rounded up: 5 bytes at 2400 baud are 55 bits or 22.9 ms, which gives 23.
    const std::int64_t bits = static_cast<std::int64_t>(bytes) * kBitsPerByte * 1000;
    return (bits + m_nLineBaud - 1) / m_nLineBaud;
}

void SimBus::Close() {
    // Bytes in m_OnWire stay there: they are lost if they fall due while the port is closed, but
    // arrive if it is open again by then.
    m_bOpen = false;
    m_InBuffer.clear();
}

bool SimBus::Open() {
    if (!m_ServedPorts.contains(m_nCommPort)) {
        return false;
    }
    // Opening a port starts with an empty receive queue.
    m_InBuffer.clear();
    m_bOpen = true;
    return true;
}

bool SimBus::SetCommPort(int port) {
    if (port < 1 || port > kPortCount) {
        return false;
    }
    m_nCommPort = port;
    return true;
}

void SimBus::SetBaud(const BaudRate& rate) {
    m_nLineBaud = rate.baud;
}

bool SimBus::Output(std::span<const std::uint8_t> bytes) {
    if (!m_bOpen) {
        return false;
    }
    const std::int64_t inAtMs = m_Clock.NowMs() + WireTimeMs(bytes.size());
    std::vector<std::uint8_t> telegram(bytes.begin(), bytes.end());
    Schedule(inAtMs, [this, telegram = std::move(telegram)]() { TelegramArrived(telegram); });
    return true;
}

std::vector<std::uint8_t> SimBus::Input() {
    std::size_t count = m_InBuffer.size();
    if (m_nInputLen > 0) {
        count = std::min(count, static_cast<std::size_t>(m_nInputLen));
    }
    std::vector<std::uint8_t> taken(m_InBuffer.begin(),
                                    m_InBuffer.begin() + static_cast<std::ptrdiff_t>(count));
    m_InBuffer.erase(m_InBuffer.begin(), m_InBuffer.begin() + static_cast<std::ptrdiff_t>(count));
    return taken;
}

void SimBus::TelegramArrived(std::span<const std::uint8_t> bytes) {
    const std::int64_t now = m_Clock.NowMs();
    if (m_bEcho) {
        // The converter hands back what it sent, byte for byte, as the telegram goes out.
        std::vector<WireByte> echo;
        for (const std::uint8_t byte : bytes) {
            echo.push_back({now, byte});
        }
        PutOnWire(echo);
    }
    Record({BusTraffic::Kind::Telegram, now, m_nLineBaud, -1, 0, {bytes.begin(), bytes.end()}});
    if (!m_Noise.empty()) {
        PutAnswersOnLine({m_Noise}, now + m_nAnswerDelayMs);
        return;
    }
    const auto telegram = ParseTelegram(bytes);
    if (!telegram) {
        return;
    }
    // Answers that begin together share the line bit for bit; a meter of its own pace
    // starts apart from the others.
    std::map<std::int64_t, std::vector<std::vector<std::uint8_t>>> answersByStart;
    for (std::size_t i = 0; i < m_Meters.size(); ++i) {
        SimMeter& meter = *m_Meters[i];
        // A meter at another rate sees only noise.
        if (meter.Identity().baud != m_nLineBaud) {
            continue;
        }
        // Read before Receive, so that the record keeps the address the meter had when the
        // telegram came, even if handling it changes the address.
        const std::uint8_t address = meter.Identity().primaryAddress;
        auto answer = meter.Receive(*telegram, now);
        if (answer.empty()) {
            continue;
        }
        // A negative delay means the meter has none of its own. The read delay concerns only
        // answers longer than one byte, so a single-byte acknowledgement keeps the normal delay.
        int delay = meter.AnswerDelayMs() >= 0 ? meter.AnswerDelayMs() : m_nAnswerDelayMs;
        if (answer.size() > 1 && meter.ReadDelayMs() >= 0) {
            delay = meter.ReadDelayMs();
        }
        const std::int64_t answerStart = now + delay;
        // In a long frame (68 L L 68 C A) the byte at index 5 is the address; for shorter answers
        // the meter's own address is recorded.
        const std::uint8_t answeredAt = answer.size() > 5 ? answer[5] : address;
        Record({BusTraffic::Kind::Answer, answerStart, m_nLineBaud, static_cast<int>(i), answeredAt,
                answer});
        answersByStart[answerStart].push_back(std::move(answer));
    }
    for (const auto& [start, answers] : answersByStart) {
        PutAnswersOnLine(answers, start);
    }
}

void SimBus::PutAnswersOnLine(const std::vector<std::vector<std::uint8_t>>& answers,
                              std::int64_t startMs) {
    std::size_t length = 0;
    for (const auto& answer : answers) {
        length = std::max(length, answer.size());
    }
    // Meters pull the line low for a 0 bit: where answers overlap the master reads the AND
    // of their bytes; the longest one goes on alone.
    std::vector<std::uint8_t> line(length, 0xFF);
    std::vector<int> senders(length, 0);
    for (const auto& answer : answers) {
        for (std::size_t i = 0; i < answer.size(); ++i) {
            // The initial 0xFF leaves the first answer unchanged; 0xE5 over 0x68 then reads as
            // 0x60.
            line[i] &= answer[i];
            ++senders[i];
        }
    }
    std::vector<WireByte> bytes;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const bool collided = m_bCollisionFraming && senders[i] > 1;
        // Each time is counted from the start, so rounding does not add up: at 2400 baud three
        // bytes arrive after 5, 10 and 14 ms.
        bytes.push_back({startMs + WireTimeMs(i + 1), line[i], collided});
    }
    ChunkDelivery(bytes);
    PutOnWire(bytes);
}

std::int64_t SimBus::BurstTick(std::int64_t arrivalMs) const {
    if (m_nBurstMs <= 0) {
        return arrivalMs;
    }
    // Rounded up to a multiple of the period: with 16 ms, 33 becomes 48 and 32 stays.
    return (arrivalMs + m_nBurstMs - 1) / m_nBurstMs * m_nBurstMs;
}

void SimBus::PutOnWire(const std::vector<WireByte>& bytes) {
    for (WireByte byte : bytes) {
        byte.arrivalMs = BurstTick(byte.arrivalMs);
        m_OnWire.push_back(byte);
    }
    // The sort is stable because bytes of one echo, chunk or burst share a time and must keep
    // their order.
    std::stable_sort(m_OnWire.begin(), m_OnWire.end(), [](const WireByte& x, const WireByte& y) {
        return x.arrivalMs < y.arrivalMs;
    });
    ScheduleDelivery();
}

void SimBus::ChunkDelivery(std::vector<WireByte>& bytes) const {
    if (m_nChunkBytes <= 0) {
        return;
    }
    const auto chunk = static_cast<std::size_t>(m_nChunkBytes);
    std::int64_t previousMs = -1;
    for (std::size_t first = 0; first < bytes.size(); first += chunk) {
        const std::size_t end = std::min(first + chunk, bytes.size());
        // A chunk goes when its last byte is in, but not before the gap since the previous chunk
        // has passed. Five bytes due at 5, 10, 14, 19 and 23 ms, in chunks of 2 with a 20 ms gap,
        // go at 10, 30 and 50.
        std::int64_t atMs = bytes[end - 1].arrivalMs;
        if (previousMs >= 0) {
            atMs = std::max(atMs, previousMs + m_nChunkGapMs);
        }
        for (std::size_t i = first; i < end; ++i) {
            bytes[i].arrivalMs = atMs;
        }
        previousMs = atMs;
    }
}

void SimBus::ScheduleDelivery() {
    // New bytes can be due before those already waiting, so the timer is set anew for the front of
    // the queue.
    if (m_DeliveryTimer != 0) {
        m_Clock.StopTimer(m_DeliveryTimer);
        m_Timers.erase(m_DeliveryTimer);
        m_DeliveryTimer = 0;
    }
    if (!m_OnWire.empty()) {
        m_DeliveryTimer = Schedule(m_OnWire.front().arrivalMs, [this]() {
            m_DeliveryTimer = 0;
            DeliverDueBytes();
        });
    }
}

void SimBus::DeliverDueBytes() {
    const std::int64_t now = m_Clock.NowMs();
    std::size_t delivered = 0;
    while (!m_OnWire.empty() && m_OnWire.front().arrivalMs <= now) {
        const WireByte byte = m_OnWire.front();
        m_OnWire.pop_front();
        // A closed port loses what arrives meanwhile.
        if (!m_bOpen) {
            continue;
        }
        // The damaged byte itself does not enter the receive queue; the master learns of it by the
        // event alone.
        if (byte.framingError) {
            // The bytes before it are reported first, in the order the wire carried them.
            NotifyReceived(delivered);
            delivered = 0;
            m_nCommEvent = kCommEventFrame;
            Notify();
            continue;
        }
        m_InBuffer.push_back(byte.value);
        ++delivered;
    }
    // The next delivery is arranged before the event, since its handler may write to the port or
    // close it.
    ScheduleDelivery();
    NotifyReceived(delivered);
}

void SimBus::NotifyReceived(std::size_t delivered) {
    // The threshold counts what waits in the queue, not this delivery: at 5, three bytes raise
    // nothing, and two more then raise one event.
    if (delivered > 0 && static_cast<int>(m_InBuffer.size()) >= std::max(m_nRThreshold, 1)) {
        m_nCommEvent = kCommEventReceive;
        Notify();
    }
}

IClock::TimerId SimBus::Schedule(std::int64_t atMs, std::function<void()> fn) {
    const auto delay = static_cast<int>(std::max<std::int64_t>(0, atMs - m_Clock.NowMs()));
    // The timer's id is known only once SingleShot returns, so the callback shares a cell that is
    // filled then, and removes its own id before it runs fn.
    auto id = std::make_shared<IClock::TimerId>(0);
    *id = m_Clock.SingleShot(delay, [this, id, fn = std::move(fn)]() {
        m_Timers.erase(*id);
        fn();
    });
    m_Timers.insert(*id);
    return *id;
}

void SimBus::Record(BusTraffic entry) {
    m_Traffic.push_back(std::move(entry));
    if (m_TrafficSink) {
        m_TrafficSink(m_Traffic.back());
    }
}

}  // namespace qexconf::sim
