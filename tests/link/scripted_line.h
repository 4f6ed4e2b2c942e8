#pragma once

#include <deque>
#include <vector>

#include "link/clock.h"
#include "link/serial_line.h"

namespace qexconf::testing {

// A serial line double: records what the engine writes and delivers bytes that the test
// schedules on the virtual clock, as the port's receive notification would.
class ScriptedLine final : public ISerialLine {
public:
    explicit ScriptedLine(IClock& clock) : m_Clock(clock) {}

    bool IsOpen() const override { return m_bOpen; }
    void Close() override {
        m_bOpen = false;
        ++closeCount;
    }
    bool Open() override {
        if (failOpen) {
            return false;
        }
        m_bOpen = true;
        ++openCount;
        return true;
    }
    bool SetCommPort(int port) override {
        commPort = port;
        return true;
    }
    void SetBaud(const BaudRate& rate) override { baud = rate.baud; }
    void SetRThreshold(int) override {}
    void SetInputLen(int) override {}
    bool Output(std::span<const std::uint8_t> bytes) override {
        written.emplace_back(bytes.begin(), bytes.end());
        writtenAtMs.push_back(m_Clock.NowMs());
        return true;
    }
    int InBufferCount() const override { return static_cast<int>(m_Waiting.size()); }
    std::vector<std::uint8_t> Input() override {
        std::vector<std::uint8_t> bytes(m_Waiting.begin(), m_Waiting.end());
        m_Waiting.clear();
        return bytes;
    }
    int CommEvent() const override { return m_nEvent; }

    // Bytes arriving afterMs from now, in one notification.
    void Deliver(std::vector<std::uint8_t> bytes, int afterMs) {
        m_Clock.SingleShot(afterMs, [this, bytes = std::move(bytes)]() {
            m_Waiting.insert(m_Waiting.end(), bytes.begin(), bytes.end());
            m_nEvent = kCommEventReceive;
            Notify();
        });
    }
    // A line error notification (break, framing or parity) afterMs from now.
    void DeliverLineError(int kind, int afterMs) {
        m_Clock.SingleShot(afterMs, [this, kind]() {
            m_nEvent = kind;
            Notify();
        });
    }

    bool failOpen = false;
    int openCount = 0;
    int closeCount = 0;
    int commPort = 0;
    int baud = 0;
    std::vector<std::vector<std::uint8_t>> written;
    std::vector<std::int64_t> writtenAtMs;

private:
    IClock& m_Clock;
    bool m_bOpen = false;
    int m_nEvent = 0;
    std::deque<std::uint8_t> m_Waiting;
};

}  // namespace qexconf::testing
