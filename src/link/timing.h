#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace qexconf {

// Every wait of an exchange and of the scan workers, in both modes, side by side. T is the
// response time-out of the baud rate (kBaudRates, the engine's m_nResponseTimeout).
//
//   wait                          standard   fast ("Schnell")
//   no answer after a telegram    T          telegram + 330 bit times + 50 ms + the answer's
//                                            first character + margin
//   end of an answer (line quiet) T/10       22 bit times (at least 5 ms) once the frame is
//                                            complete, + margin once it can no longer be
//                                            valid, else T/10
//   pause p between two steps     p          p scaled by (fast no-answer of a short frame) / T,
//                                            never below the fast end of an answer
//
// EN 13757-2 lets a meter begin its answer up to 330 bit times + 50 ms after the last bit
// of the telegram and forbids gaps of more than 22 bit times inside a frame. The margin
// covers the latency of the level converter and of a USB serial chip. A frame that is not
// complete yet keeps the long quiet time, so that a converter delivering the bytes in
// chunks still yields whole frames. A fast exchange ends only once the no-answer time has
// passed and the last frame has ended: a second meter's late answer belongs to it.

inline constexpr int kBitsPerCharacter = 11;  // start, 8 data, even parity, stop
inline constexpr int kAnswerWindowBits = 330;
inline constexpr int kAnswerWindowExtraMs = 50;
inline constexpr int kFrameEndBits = 22;
inline constexpr int kFrameEndMinMs = 5;
inline constexpr int kDefaultAnswerMarginMs = 30;

struct AnswerTiming {
    bool fast = false;
    int answerMarginMs = kDefaultAnswerMarginMs;  // fast mode only
};

// The waits for one baud rate and its T, in milliseconds (rounded up to whole ms).
class ExchangeWaits {
public:
    ExchangeWaits(const AnswerTiming& timing, int baud, int responseTimeoutMs);

    bool Fast() const { return m_Timing.fast; }
    int T() const { return m_nT; }
    // Time the bytes take on the line.
    int WireMs(std::size_t bytes) const;
    // From handing a telegram of telegramBytes to the port until no answer is assumed.
    int NoAnswerMs(std::size_t telegramBytes) const;
    // Quiet time that ends the answer received so far.
    int FrameEndMs(std::span<const std::uint8_t> received) const;
    // A pause the standard timing makes standardMs long (T/5, T/10, ...).
    int PauseMs(int standardMs) const;

private:
    int BitsMs(std::int64_t bits) const;

    AnswerTiming m_Timing;
    int m_nBaud;
    int m_nT;
};

// Whether the bytes received so far can be judged: an acknowledgement, a frame with all the
// bytes its start and L field announce, or bytes that cannot begin a valid answer.
bool AnswerDecided(std::span<const std::uint8_t> received);
// Whether they are exactly one acknowledgement or one valid long frame of the length its L
// field announces.
bool AnswerComplete(std::span<const std::uint8_t> received);

}  // namespace qexconf
