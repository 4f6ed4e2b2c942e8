#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "link/clock.h"
#include "link/serial_line.h"
#include "meter.h"

namespace qexconf::sim {

// One entry of the bus record: a telegram of the master as the meters got it, or the
// answer of one meter as it started on the line.
struct BusTraffic {
    enum class Kind { Telegram, Answer };
    Kind kind = Kind::Telegram;
    std::int64_t timeMs = 0;   // Telegram: its last byte is in; Answer: its first bit goes out
    int baud = 0;              // the line's rate at that moment
    int meter = -1;            // index of the answering meter; -1 for a telegram
    std::uint8_t address = 0;  // Answer: the primary address the meter answered at
    std::vector<std::uint8_t> bytes;
};

// Meters behind one serial line, seen from the master's side as an ISerialLine.
//
// A telegram the master writes reaches the meters after its wire time (11 bits a byte at
// the line's rate). Each meter that understands it answers after the answer delay; the
// answers share the line like a wired AND, aligned at their first bit, and reach the
// master byte by byte at the times the wire takes. All timing runs on the given clock.
class SimBus final : public ISerialLine {
public:
    static constexpr int kDefaultAnswerDelayMs = 20;
    static constexpr int kBitsPerByte = 11;  // start, 8 data, parity, stop

    explicit SimBus(IClock& clock);
    ~SimBus() override;
    SimBus(const SimBus&) = delete;
    SimBus& operator=(const SimBus&) = delete;

    // The bus owns its meters; the reference stays valid as long as the bus.
    SimMeter& AddMeter(std::unique_ptr<SimMeter> meter);
    std::size_t MeterCount() const { return m_Meters.size(); }
    SimMeter& Meter(std::size_t index) { return *m_Meters.at(index); }
    // The first meter answering REQ_UD2 at this address, or nullptr.
    SimMeter* FindMeter(std::uint8_t address);

    void SetAnswerDelayMs(int ms) { m_nAnswerDelayMs = ms; }
    int AnswerDelayMs() const { return m_nAnswerDelayMs; }
    // A level converter that echoes every byte the master sends before the answers.
    void SetEcho(bool on) { m_bEcho = on; }
    // Bytes where answers overlap reach the master as framing errors instead of as the
    // AND of the answers, as a UART sees meters that do not start in step.
    void SetCollisionsAsFramingErrors(bool on) { m_bCollisionFraming = on; }
    // A converter or a line at fault: every telegram is answered with these bytes after the
    // bus's delay, and the meters hear nothing (empty: a sound line).
    void SetNoise(std::vector<std::uint8_t> bytes) { m_Noise = std::move(bytes); }
    // A USB converter that hands the answer on in chunks of up to chunkBytes (0: byte by
    // byte), at least gapMs apart: a chunk goes when its bytes are in, or the answer's last.
    void SetChunkedDelivery(int chunkBytes, int gapMs) {
        m_nChunkBytes = chunkBytes;
        m_nChunkGapMs = gapMs;
    }
    // A USB serial chip with a latency timer: whatever it received, echo or answer, is
    // handed on only at the next tick of periodMs (0: at once).
    void SetBurstDelivery(int periodMs) { m_nBurstMs = periodMs; }
    int BurstMs() const { return m_nBurstMs; }
    int ChunkBytes() const { return m_nChunkBytes; }
    int ChunkGapMs() const { return m_nChunkGapMs; }
    // Port numbers Open() succeeds for (default {1}); any other gives a failed open.
    void SetServedPorts(std::set<int> ports) { m_ServedPorts = std::move(ports); }
    int LineBaud() const { return m_nLineBaud; }
    int CommPort() const { return m_nCommPort; }

    // The telegram is in at this moment (the wire time has already passed, as on a
    // pseudo-terminal): the meters take it now.
    void TelegramArrived(std::span<const std::uint8_t> bytes);
    // Time the bytes take on the line at its current rate, in milliseconds (rounded up).
    std::int64_t WireTimeMs(std::size_t bytes) const;
    // Answer bytes still on their way to the master.
    bool AnswerPending() const { return !m_OnWire.empty(); }

    const std::vector<BusTraffic>& Traffic() const { return m_Traffic; }
    void ClearTraffic() { m_Traffic.clear(); }
    // Called for every new entry of the record, as it is made.
    void SetTrafficSink(std::function<void(const BusTraffic&)> sink) {
        m_TrafficSink = std::move(sink);
    }

    // ISerialLine
    bool IsOpen() const override { return m_bOpen; }
    void Close() override;
    bool Open() override;
    bool SetCommPort(int port) override;
    void SetBaud(const BaudRate& rate) override;
    void SetRThreshold(int bytes) override { m_nRThreshold = bytes; }
    void SetInputLen(int bytes) override { m_nInputLen = bytes; }
    bool Output(std::span<const std::uint8_t> bytes) override;
    int InBufferCount() const override { return static_cast<int>(m_InBuffer.size()); }
    std::vector<std::uint8_t> Input() override;
    int CommEvent() const override { return m_nCommEvent; }

private:
    struct WireByte {
        std::int64_t arrivalMs;
        std::uint8_t value;
        bool framingError = false;
    };
    void Record(BusTraffic entry);
    void PutAnswersOnLine(const std::vector<std::vector<std::uint8_t>>& answers,
                          std::int64_t startMs);
    void ChunkDelivery(std::vector<WireByte>& bytes) const;
    std::int64_t BurstTick(std::int64_t arrivalMs) const;
    void PutOnWire(const std::vector<WireByte>& bytes);
    void ScheduleDelivery();
    void DeliverDueBytes();
    void NotifyReceived(std::size_t delivered);
    IClock::TimerId Schedule(std::int64_t atMs, std::function<void()> fn);

    IClock& m_Clock;
    std::vector<std::unique_ptr<SimMeter>> m_Meters;
    std::set<int> m_ServedPorts = {1};
    std::set<IClock::TimerId> m_Timers;
    int m_nAnswerDelayMs = kDefaultAnswerDelayMs;
    int m_nChunkBytes = 0;
    int m_nChunkGapMs = 0;
    int m_nBurstMs = 0;
    int m_nCommPort = 1;
    int m_nLineBaud = 2400;
    int m_nRThreshold = 1;
    int m_nInputLen = 0;
    int m_nCommEvent = 0;
    bool m_bOpen = false;
    bool m_bEcho = false;
    std::vector<std::uint8_t> m_Noise;
    bool m_bCollisionFraming = false;
    std::deque<WireByte> m_OnWire;
    IClock::TimerId m_DeliveryTimer = 0;
    std::vector<std::uint8_t> m_InBuffer;
    std::vector<BusTraffic> m_Traffic;
    std::function<void(const BusTraffic&)> m_TrafficSink;
};

}  // namespace qexconf::sim
