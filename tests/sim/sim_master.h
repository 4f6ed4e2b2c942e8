#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <memory>
#include <vector>

#include "link/clock.h"
#include "link/frame.h"
#include "sim/bus.h"

namespace qexconf::sim::testing {

// Drives a SimBus as the transaction engine would: writes a telegram, lets virtual time
// run and collects what arrives, with the time each byte came in.
class SimMaster {
public:
    using BusFactory = std::unique_ptr<SimBus> (*)(IClock&);

    // The bus is made on the master's clock: an empty one, or the one the factory makes.
    explicit SimMaster(int baud = 2400, BusFactory makeBus = nullptr) {
        m_Bus = makeBus ? makeBus(clock) : std::make_unique<SimBus>(clock);
        m_Bus->SetNotify([this]() {
            EXPECT_EQ(m_Bus->CommEvent(), kCommEventReceive);
            for (std::uint8_t b : m_Bus->Input()) {
                received.push_back(b);
                arrivalMs.push_back(clock.NowMs() - m_nSentAtMs);
            }
        });
        SetBaud(baud);
        m_Bus->SetCommPort(1);
        m_Bus->Open();
    }

    SimBus& Bus() { return *m_Bus; }
    void SetBaud(int baud) {
        const BaudRate* rate = BaudRateOf(baud);
        ASSERT_NE(rate, nullptr) << baud;
        m_Bus->SetBaud(*rate);
    }

    // Sends the frame (checksum filled in here) and returns all bytes that arrive within
    // the wait.
    std::vector<std::uint8_t> Exchange(std::vector<std::uint8_t> frame,
                                       std::int64_t waitMs = 3000) {
        FillChecksum(frame);
        return ExchangeRaw(frame, waitMs);
    }
    std::vector<std::uint8_t> ExchangeRaw(const std::vector<std::uint8_t>& frame,
                                          std::int64_t waitMs = 3000) {
        received.clear();
        arrivalMs.clear();
        m_nSentAtMs = clock.NowMs();
        EXPECT_TRUE(m_Bus->Output(frame));
        clock.RunFor(waitMs);
        return received;
    }

    VirtualClock clock;
    std::vector<std::uint8_t> received;
    std::vector<std::int64_t> arrivalMs;  // since the telegram was written

private:
    std::unique_ptr<SimBus> m_Bus;
    std::int64_t m_nSentAtMs = 0;
};

inline std::vector<std::uint8_t> ShortFrame(std::uint8_t c, std::uint8_t a) {
    return {0x10, c, a, 0x00, 0x16};
}

// 68 L L 68 C A CI data CS 16 with L and the stop byte filled in (checksum by Exchange).
inline std::vector<std::uint8_t> LongFrame(std::uint8_t c, std::uint8_t a, std::uint8_t ci,
                                           std::vector<std::uint8_t> data = {}) {
    const auto l = static_cast<std::uint8_t>(3 + data.size());
    std::vector<std::uint8_t> frame = {0x68, l, l, 0x68, c, a, ci};
    frame.insert(frame.end(), data.begin(), data.end());
    frame.push_back(0x00);
    frame.push_back(0x16);
    return frame;
}

inline std::vector<std::uint8_t> ReqUd2(std::uint8_t a) {
    return ShortFrame(0x7B, a);
}

// A valid RSP_UD as the engine classifies it.
inline bool IsValidLongFrame(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() < 6 || bytes.size() > kRxBufferSize) {
        return false;
    }
    RxBuffer rx;
    rx.fill(kRxFill);
    std::copy(bytes.begin(), bytes.end(), rx.begin());
    return ClassifyAnswer(rx) == AnswerKind::LongFrame && bytes.size() == rx[1] + 6u;
}

inline std::uint64_t LittleEndianAt(const std::vector<std::uint8_t>& frame, std::size_t index,
                                    std::size_t bytes) {
    std::uint64_t value = 0;
    for (std::size_t i = bytes; i > 0; --i) {
        value = (value << 8) | frame.at(index + i - 1);
    }
    return value;
}

inline float FloatAt(const std::vector<std::uint8_t>& frame, std::size_t index) {
    return std::bit_cast<float>(static_cast<std::uint32_t>(LittleEndianAt(frame, index, 4)));
}

}  // namespace qexconf::sim::testing
