#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "decode/measurement_log.h"
#include "link/clock.h"
#include "link/comm_log.h"
#include "link/engine.h"
#include "link/proc.h"
#include "link/serial_line.h"
#include "network/bus_listener.h"
#include "network/meter_grid.h"
#include "network/meter_health.h"
#include "network/meter_list.h"
#include "network/meter_read.h"
#include "network/poll_requests.h"
#include "network/scan.h"
#include "network/whole_readout.h"
#include "operator/prompts.h"

namespace qexconf {

// What a front end gives the meter list: the grid that shows it, the prompts and the list's
// host.
struct BusFaces {
    IMeterGrid& grid;
    IPrompts& prompts;
    IDeviceListHost& listHost;
};

// Everything that works the bus, built in one place and in one order: the line settings,
// the communication log, the transaction engine, the meter list and the scanner. The
// window, the command line, the bench and the test rigs each build one and listen to it.
//
// The bus is the engine's only host. Every frame is routed here once: a search's frame to
// the meter list, an answer to the read or poll request it belongs to. Here each poll
// request comes to its one outcome and measurement-log line, each answer is decoded once
// and taken over by the active list row, and the status text is decided; the faces only
// show what they are told.
class MeterBus final : public IEngineHost, public IReadoutView, public IScanBus {
public:
    MeterBus(IClock& clock, ISerialLine& line, const BusFaces& faces);
    MeterBus(const MeterBus&) = delete;
    MeterBus& operator=(const MeterBus&) = delete;
    // The workers wait on the engine's events: they go before the engine does. A read not
    // yet ended is dropped without a word.
    ~MeterBus() override;

    // Listeners are told in the order they were added; each stays until removed.
    void AddListener(IBusListener& listener);
    void RemoveListener(IBusListener& listener);

    // The scan and the searches show their progress on the network page, which a window
    // builds after the bus. An activated row's stored entry is shown through the bus.
    CNetworkScanner& AttachScanView(IScanView& view);

    // How the line is worked; the engine reads it at every open and every request. Every
    // change is told to the listeners.
    const LineSettings& Settings() const override { return m_Settings; }
    void SetLineSettings(const LineSettings& settings);
    void SetPortIndex(int portIndex);
    void SetBaudIndex(int baudIndex) override;
    void SetAddressMode(int addressMode) override;

    // The status text for the operator, as the bus and the scan last set it.
    const std::string& Status() const { return m_strStatus; }
    void SetStatus(const std::string& status) override;

    // REQ_UD2 to the meter now and every seconds until StopPolling; each request comes to
    // one outcome against this meter.
    void StartPolling(int seconds, const PolledMeter& meter);
    void StopPolling() { engine.StopPolling(); }
    const PollRequests& Polls() const { return m_PollRequests; }
    // Where each answer and each request without one writes its line; none: no lines.
    void SetMeasurementLog(MeasurementLogFile* measurementLog) {
        m_pMeasurementLog = measurementLog;
    }

    // A stored list entry (index from 0) decoded with its meter-grid texts, for its page.
    void ShowListEntry(int nEntry) override;

    // Reads the meter whole as "Aktivieren" does: with a selection the selection, a pause of
    // a tenth of the response time-out and a REQ_UD2 to 253 (the line stays in secondary
    // mode afterwards), else a REQ_UD2 to the address; every part of an answer in several
    // telegrams, and the meter set back to its first telegram after it. Calls done exactly
    // once, from the event loop, when the read and the reset after it are over; never runs
    // a loop of its own. One read at a time: a read asked for while one runs is answered
    // NoAnswer at once, without a telegram.
    void ReadMeter(const MeterChoice& meter, std::function<void(const MeterReading&)> done);
    bool ReadingMeter() const { return m_pRead != nullptr; }

    // The figures of every meter read or polled since the bus was built or last cleared,
    // keyed by MeterHealthKey (an identification number alone when a meter is selected by
    // it): the bus's own decisions on each request, and the time to each answer's start.
    const MeterHealth& Health() const { return m_Health; }
    void ClearHealth() { m_Health.Clear(); }

    // IEngineHost: the whole readout reports here.
    void PortFailed() override;
    void PollingChanged(bool on) override;
    void TelegramSent() override;
    void PollRequestSent(std::int64_t sinceLastMs) override;
    void FrameReceived(std::span<const std::uint8_t> frame, bool forSearch) override;
    void FrameEvaluated(AnswerKind kind) override;
    void ResponseTimeElapsed() override;
    void ResponseTimedOut() override;
    void AnswerBegan(std::int64_t afterRequestMs) override;

    // IReadoutView
    void ReadoutPartRequested(int part, int expectedParts) override;
    void ReadoutEnded(const Readout& readout) override;

    CCommLog log;
    // Between the engine and the bus: every read is read whole.
    WholeReadout readout;
    CEngine engine;
    CDeviceList list;
    std::unique_ptr<CNetworkScanner> scanner;

private:
    struct PendingRead;

    template <typename Event>
    void Tell(const Event& event) {
        // A listener may remove itself (or another) while it is told.
        const std::vector<IBusListener*> listeners = m_Listeners;
        for (IBusListener* listener : listeners) {
            event(*listener);
        }
    }
    // An answer in one telegram or a whole readout (parts), routed once.
    void TakeAnswer(std::span<const std::uint8_t> first, const Readout* parts);
    // Whether an answer is shown and logged: nullopt when it is another meter's answer to a
    // poll request, which is neither.
    std::optional<bool> LoggedAnswer(std::span<const std::uint8_t> first, const Readout& answer);
    void ReportOutsideTheList(const std::string& what);
    void DecidePollRequest(std::optional<PollOutcome> outcome);
    void AppendMissingAnswer();
    void ShowPollInterval();
    void ClearPollInterval();
    void TellLineSettings();
    // A REQ_UD2 of a read or a poll went out to meter; its outcome goes to the same meter.
    void HealthRequestSent(const std::string& meter);
    void HealthAnswered(const Readout& answer);
    void HealthNotAnswered(bool garbled);

    Proc ReadMeterProc(MeterChoice meter);
    // The read's outcome, once: later reports of its exchange change nothing.
    void DecideRead(ReadOutcome outcome, const Readout* answer, const DecodedResponse& decoded);
    // done is called once the decided read is over: the reset after it gone out and the
    // engine through with its report (now: without waiting any longer).
    void EndReadWhenOver(bool now);

    LineSettings m_Settings;
    std::vector<IBusListener*> m_Listeners;
    std::string m_strStatus;
    PollRequests m_PollRequests;
    // The text about the stretched poll interval last put into the status.
    std::string m_strPollIntervalStatus;
    MeasurementLogFile* m_pMeasurementLog = nullptr;
    MeterHealth m_Health;
    std::string m_strPolledMeter;
    // The meter whose request awaits its outcome (empty: none), and when its answer began.
    std::string m_strHealthMeter;
    std::optional<std::int64_t> m_nAnswerBeganMs;
    std::shared_ptr<PendingRead> m_pRead;
    Proc m_ReadProc;
};

}  // namespace qexconf
