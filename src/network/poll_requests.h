#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>

#include "link/frame.h"
#include "link/telegrams.h"

namespace qexconf {

// Polling that loses nothing: every poll request that went out comes to exactly one
// outcome, and the front end (the window, qexconf-cli poll) writes one measurement-log
// line for each. The engine's reports decide it; a frame end can be evaluated more than
// once per request (a garbled buffer grows as more bytes come), and only the first
// decision counts.

// The meter a poll asks for, as the front end knew it when polling started: the pages
// take over whatever answer comes, so they cannot tell later.
struct PolledMeter {
    // Primary mode: the address the requests go to.
    std::uint8_t primaryAddress = 0;
    // Secondary mode: the meter selected, which answers at 253. As in the selection, an F
    // in the identification number stands for any digit, and FF (an empty manufacturer)
    // for any byte.
    std::optional<SecondaryAddress> selection;
};

// True when the long frame is the polled meter's answer: in primary mode its address field
// is the one polled (at 254 every meter answers with its own, so any is), in secondary mode
// its identification, manufacturer, version and medium fit the selection as the meter
// itself compares them when it is selected.
bool IsAnswerOfPolledMeter(const PolledMeter& meter, std::span<const std::uint8_t> frame);

enum class PollOutcome {
    Answered,    // the polled meter's answer, in one telegram or in several
    NoAnswer,    // no answer in the response time, an acknowledgement in its place, or the
                 // exchange cut off by another telegram
    Garbled,     // a garbled answer (a collision)
    OtherMeter,  // the answer of another meter than the one polled
};

// The poll request under way and what it comes to. Each call gets the engine's report and
// returns the outcome of the request it decides, nothing when it decides none.
class PollRequests {
public:
    // Polling starts. A request of an earlier run still waiting for its answer keeps
    // waiting: its answer may still come.
    void Start(const PolledMeter& meter, int intervalS);
    const PolledMeter& Meter() const { return m_Meter; }
    int IntervalS() const { return m_nIntervalS; }

    // Any telegram went out. One that is no part of a read of several telegrams
    // (readUnderWay) cuts the exchange of the request before it off: NoAnswer for that one,
    // should nothing have decided it yet (a line error without a byte decides nothing).
    std::optional<PollOutcome> TelegramSent(bool readUnderWay);
    // The telegram just sent was a poll request, sinceLastMs after the one before (-1 for
    // the first since polling started).
    void PollRequestSent(std::int64_t sinceLastMs);
    // A long frame for the host: an answer in one telegram, or the first telegram of a read
    // of several.
    std::optional<PollOutcome> AnswerReceived(std::span<const std::uint8_t> frame);
    // Every frame end. A long frame is decided by AnswerReceived; while a read of several
    // telegrams (or the reset after it) runs, its readout decides.
    std::optional<PollOutcome> FrameEvaluated(AnswerKind kind, bool readUnderWay);
    // The response time-out the engine reported to the host.
    std::optional<PollOutcome> TimedOut();

    bool RequestOpen() const { return m_bRequestOpen; }
    // The last telegram sent was a poll request, or a part of the read it began: an answer
    // with no request open is then a late one to a request already decided.
    bool LastTelegramWasPollRequest() const { return m_bPollExchange; }
    // What the last request decided came to.
    std::optional<PollOutcome> LastOutcome() const { return m_LastOutcome; }
    // The time from one poll request to the next, averaged over the last few, when it is
    // longer than the interval set: each tick waited for the exchange before it.
    std::optional<std::int64_t> StretchedIntervalMs() const;

private:
    std::optional<PollOutcome> Decide(PollOutcome outcome);

    PolledMeter m_Meter;
    int m_nIntervalS = 1;
    bool m_bRequestOpen = false;
    bool m_bPollExchange = false;
    std::optional<PollOutcome> m_LastOutcome;
    std::deque<std::int64_t> m_RecentIntervalsMs;
};

// "Pollen alle 1,3 s (eingestellt 1 s)": the interval polling really runs at, to a tenth of
// a second, and the one set.
std::string StretchedPollIntervalText(std::int64_t effectiveMs, int intervalS);

}  // namespace qexconf
