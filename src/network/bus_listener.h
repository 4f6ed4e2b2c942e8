#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "decode/decoder.h"
#include "link/engine.h"
#include "network/poll_requests.h"
#include "network/whole_readout.h"

namespace qexconf {

// An answer for the pages, decided and decoded once by the bus: the answer in one telegram,
// or the records of every part of a read of several telegrams as one list.
struct BusAnswer {
    const DecodedResponse& decoded;
    // The answer's first telegram; the readout when the answer came in several.
    std::span<const std::uint8_t> first;
    const Readout* readout = nullptr;
    // The answer to a poll request still open: it is that request's outcome and has had
    // its measurement-log line.
    bool polled = false;
};

// What a face (the window, the command line, a test) hears of the bus. The bus has routed
// every frame, decided every poll request and written the measurement log before a
// listener is told. The defaults suit a listener that is not interested.
class IBusListener {
public:
    virtual ~IBusListener() = default;

    // An answer to show; the active row of the meter list has taken it over. Another meter's
    // answer to a poll request is never shown.
    virtual void AnswerShown(const BusAnswer& /*answer*/) {}
    // A stored entry of the meter list (index from 0), decoded with its meter-grid texts,
    // for its meter's page: a row activated without a read.
    virtual void ListEntryShown(int /*nEntry*/, const DecodedResponse& /*entry*/) {}
    // The status text for the operator changed ("Keine Antwort", "Teil 2 von 3", …).
    virtual void StatusChanged(const std::string& /*status*/) {}
    // The answer did not come, or another meter's came in its place: values shown of the
    // meter are no longer its current ones.
    virtual void AnswerMissing() {}
    // Every frame end, after the bus has acted on it.
    virtual void FrameEvaluated(AnswerKind /*kind*/) {}
    // A scan or search added a meter to the list; its row, from 1.
    virtual void MeterFound(int /*row*/) {}
    // A poll request came to its outcome, once for every request that went out.
    virtual void PollRequestDecided(PollOutcome /*outcome*/) {}
    // After each poll request: how often polling really runs when each exchange takes
    // longer than the interval, "Pollen alle 1,3 s (eingestellt 1 s)"; empty when it keeps
    // the interval.
    virtual void PollIntervalShown(const std::string& /*text*/) {}
    virtual void PollingChanged(bool /*on*/) {}
    // The port would not open or take a telegram: nothing went out. Polling is stopped.
    virtual void PortFailed() {}
    // The response time ran out, before it is decided whether anybody is told.
    virtual void ResponseTimeElapsed() {}
    // Port, baud rate or addressing mode changed.
    virtual void LineSettingsChanged(const LineSettings& /*settings*/) {}
};

}  // namespace qexconf
