#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "commands/prompts.h"
#include "link/clock.h"
#include "link/comm_log.h"
#include "link/engine.h"
#include "link/proc.h"
#include "link/serial_line.h"
#include "network/meter_grid.h"
#include "network/meter_list.h"
#include "network/meter_read.h"
#include "network/scan.h"
#include "network/whole_readout.h"

namespace qexconf {

// What a front end plugs into the bus: the engine's host, the grid that shows the meter
// list, the prompts and the list's host.
struct BusFaces {
    IEngineHost& engineHost;
    IMeterGrid& grid;
    IPrompts& prompts;
    IDeviceListHost& listHost;
    // Where reads of several telegrams end; none: they are read whole all the same.
    IReadoutView* readoutView = nullptr;
};

// Everything that works the bus, built in one place and in one order: the line settings,
// the communication log, the transaction engine, the meter list and the scanner. The
// window, the command line, the bench and the test rigs each build one and give it their
// own faces. The bus is the engine's host: every report passes it before a face hears it.
class MeterBus final : public IEngineHost, public IReadoutView {
public:
    MeterBus(IClock& clock, ISerialLine& line, const BusFaces& faces);
    MeterBus(const MeterBus&) = delete;
    MeterBus& operator=(const MeterBus&) = delete;
    // The workers wait on the engine's events: they go before the engine does. A read not
    // yet ended is dropped without a word.
    ~MeterBus() override;

    // The scan and the searches show their progress on the network page, which a window
    // builds after the bus; showListEntry shows a stored entry (activation).
    CNetworkScanner& AttachScanView(IScanView& view, std::function<void(int nEntry)> showListEntry);

    // Reads the meter whole as "Aktivieren" does: with a selection the selection, a pause of
    // a tenth of the response time-out and a REQ_UD2 to 253 (the line stays in secondary
    // mode afterwards), else a REQ_UD2 to the address; every part of an answer in several
    // telegrams, and the meter set back to its first telegram after it. Calls done exactly
    // once, from the event loop, when the read and the reset after it are over; never runs
    // a loop of its own. One read at a time: a read asked for while one runs is answered
    // NoAnswer at once, without a telegram.
    void ReadMeter(const MeterChoice& meter, std::function<void(const MeterReading&)> done);
    bool ReadingMeter() const { return m_pRead != nullptr; }

    // IEngineHost: the whole readout reports here, and the face hears it from here.
    void PortFailed() override;
    void PollingChanged(bool on) override { m_Faces.engineHost.PollingChanged(on); }
    void TelegramSent() override { m_Faces.engineHost.TelegramSent(); }
    void PollRequestSent(std::int64_t sinceLastMs) override {
        m_Faces.engineHost.PollRequestSent(sinceLastMs);
    }
    bool ReadUnderWay() override { return m_Faces.engineHost.ReadUnderWay(); }
    void FrameReceived(std::span<const std::uint8_t> frame, bool forSearch) override;
    void FrameEvaluated(AnswerKind kind) override;
    void ResponseTimeElapsed() override;
    void ResponseTimedOut() override;

    // IReadoutView
    void ReadoutPartRequested(int part, int expectedParts) override;
    void ReadoutEnded(const Readout& readout) override;

    // How the line is worked; the engine reads it at every open and every request.
    LineSettings settings;
    CCommLog log;
    // Between the engine and the bus: every read is read whole.
    WholeReadout readout;
    CEngine engine;
    CDeviceList list;
    std::unique_ptr<CNetworkScanner> scanner;

private:
    struct PendingRead;
    Proc ReadMeterProc(MeterChoice meter);
    // The read's outcome, once: later reports of its exchange change nothing.
    void DecideRead(ReadOutcome outcome, const Readout* answer);
    // done is called once the decided read is over: the reset after it gone out and the
    // engine through with its report (now: without waiting any longer).
    void EndReadWhenOver(bool now);

    BusFaces m_Faces;
    std::shared_ptr<PendingRead> m_pRead;
    Proc m_ReadProc;
};

}  // namespace qexconf
