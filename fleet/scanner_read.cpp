#include "scanner_read.h"

#include "link/serial_line.h"
#include "link/timing.h"
#include "payloads.h"

namespace qexconf::fleet {

int ComPortIndex(const std::string& port) {
    // A device path or a gateway is the line's fixed device; the number is then not used.
    return port.rfind("COM", 0) == 0 ? std::stoi(port.substr(3)) - 1 : 0;
}

ScannerRead::ScannerRead(IClock& clock, ISerialLine& line, const BusConfig& bus)
    : m_Clock(clock),
      m_Line(line),
      m_Settings{
          ComPortIndex(bus.port), BaudIndexOf(bus.baud),
          bus.addressing == Addressing::Secondary ? kAddressModeSecondary : kAddressModePrimary} {
    m_pBus =
        std::make_unique<MeterBus>(clock, line, BusFaces{*this, m_Grid, m_Prompts, *this, this});
    m_pBus->engine.UseLineSettings(m_Settings);
    m_pBus->engine.SetAnswerTiming(AnswerTiming{.fast = bus.fast});
    m_pScanner = &m_pBus->AttachScanView(*this, {});
    m_pBus->list.LoadFromFile(bus.list);
}

ScannerRead::~ScannerRead() {
    ++*m_pGeneration;
    m_pBus.reset();
}

void ScannerRead::Read(const ListedMeter& meter, std::function<void(const BusRead&)> done) {
    ++*m_pGeneration;
    m_Done = std::move(done);
    m_Read = BusRead{};
    m_bAnswered = m_bGarbled = m_bTimedOut = m_bPortFailed = false;
    // Nobody reads a fleet's communication log: it keeps the lines of the last read only,
    // instead of growing to its limit on every bus of a reader that runs for months.
    m_pBus->log.Clear();
    m_pScanner->Activate(meter.row, m_Settings.addressMode == kAddressModeSecondary);
}

void ScannerRead::Abandon() {
    ++*m_pGeneration;
    m_Done = nullptr;
    m_pBus->engine.StopResponseTimer();
}

void ScannerRead::PortFailed() {
    m_bPortFailed = true;
    CheckEnd();
}

void ScannerRead::FrameReceived(std::span<const std::uint8_t> frame, bool forSearch) {
    if (forSearch || m_bAnswered) {
        return;
    }
    m_bAnswered = true;
    m_Read.outcome = ReadOutcome::Answered;
    m_Read.decoded = DecodeResponse(RxBufferOf(frame));
    CheckEnd();
}

void ScannerRead::ReadoutEnded(const Readout& readout) {
    if (m_bAnswered || readout.parts.empty()) {
        return;
    }
    m_bAnswered = true;
    m_Read.outcome = ReadOutcome::Answered;
    m_Read.decoded = DecodeReadout(readout);
    m_Read.parts = static_cast<int>(readout.parts.size());
    m_Read.complete = readout.Complete();
    m_Read.incompleteReason = IncompleteReason(readout);
    CheckEnd();
}

void ScannerRead::FrameEvaluated(AnswerKind kind) {
    // The selection's acknowledgement is evaluated too; only the read's answer counts.
    m_bGarbled = kind == AnswerKind::Garbled && !m_pScanner->ActivationRunning();
    CheckEnd();
}

void ScannerRead::ResponseTimedOut() {
    m_bTimedOut = true;
    CheckEnd();
}

// The engine reports from inside its handlers: the read is judged once they have
// returned, and a meter that answered in parts is set back to its first telegram first.
void ScannerRead::CheckEnd() {
    m_Clock.Post([this, generation = *m_pGeneration, alive = std::weak_ptr<int>(m_pGeneration)] {
        if (alive.expired() || generation != *m_pGeneration || !m_Done) {
            return;
        }
        if (m_pBus->readout.Running()) {
            return;  // ReadoutEnded or the reset's exchange reports again
        }
        const bool failed =
            !m_pScanner->ActivationRunning() && (m_bTimedOut || m_bGarbled || m_bPortFailed);
        if (!m_bAnswered && !failed) {
            return;
        }
        // A gateway that refused the connection made while the telegram waited fails only
        // the next telegram; the read that found the line closed was not heard either.
        const bool refused = m_bTimedOut && m_Line.ThroughNetwork() && !m_Line.IsOpen();
        if (!m_bAnswered) {
            m_Read.outcome = m_bPortFailed || refused ? ReadOutcome::PortError
                             : m_bGarbled             ? ReadOutcome::Garbled
                                                      : ReadOutcome::NoAnswer;
        }
        Finish(m_Read);
    });
}

void ScannerRead::Finish(BusRead read) {
    ++*m_pGeneration;
    auto done = std::move(m_Done);
    m_Done = nullptr;
    done(read);
}

}  // namespace qexconf::fleet
