#include "network/meter_bus.h"

#include <utility>

#include "link/frame.h"

namespace qexconf {

// A read of one meter under way: who hears its end, and what it has come to so far.
struct MeterBus::PendingRead {
    std::function<void(const MeterReading&)> done;
    // The REQ_UD2 went out: from now on an answer, a garbled one or silence decides.
    bool requested = false;
    std::optional<MeterReading> reading;
    bool endPosted = false;
    IClock::TimerId guard = 0;
};

MeterBus::MeterBus(IClock& clock, ISerialLine& line, const BusFaces& faces)
    : readout(*this, this),
      engine(clock, line, log, readout),
      list(faces.grid, faces.prompts, faces.listHost),
      m_Faces(faces) {
    readout.Attach(engine);
    engine.UseLineSettings(settings);
}

MeterBus::~MeterBus() {
    if (m_pRead && m_pRead->guard != 0) {
        engine.Clock().StopTimer(m_pRead->guard);
    }
    m_pRead.reset();
    m_ReadProc.Cancel();
    scanner.reset();
}

CNetworkScanner& MeterBus::AttachScanView(IScanView& view,
                                          std::function<void(int nEntry)> showListEntry) {
    scanner = std::make_unique<CNetworkScanner>(engine, list, view, std::move(showListEntry));
    return *scanner;
}

void MeterBus::ReadMeter(const MeterChoice& meter, std::function<void(const MeterReading&)> done) {
    if (m_pRead) {
        engine.Clock().Post([done = std::move(done)] { done(MeterReading{}); });
        return;
    }
    m_pRead = std::make_shared<PendingRead>();
    m_pRead->done = std::move(done);
    // Beyond the longest read the engine can report: the selection's pause, the request and
    // every part with the reset after it, each within its response time-out.
    const int t = engine.m_nResponseTimeout;
    std::weak_ptr<PendingRead> read = m_pRead;
    m_pRead->guard =
        engine.Clock().SingleShot(t / 10 + 3 * t + kMaxReadoutParts * 2 * t, [this, read] {
            if (const auto pending = read.lock()) {
                pending->guard = 0;
                pending->requested = true;
                DecideRead(ReadOutcome::NoAnswer, nullptr);
                EndReadWhenOver(true);
            }
        });
    m_ReadProc = ReadMeterProc(meter);
}

Proc MeterBus::ReadMeterProc(MeterChoice meter) {
    settings.addressMode = meter.Selected() ? kAddressModeSecondary : kAddressModePrimary;
    if (meter.Selected()) {
        engine.SendTelegram(meter.whole ? BuildSelectSecondary(*meter.whole)
                                        : BuildSelectSecondary(*meter.id));
        // The selected meter needs a moment before it takes the REQ_UD2 to 253.
        co_await Pause(engine.Clock(), engine.m_nResponseTimeout / 10);
    }
    if (m_pRead) {
        m_pRead->requested = true;
    }
    engine.m_bSearchActive = false;
    engine.SendReqUd2(meter.address.value_or(0));
    EndReadWhenOver(false);
}

void MeterBus::DecideRead(ReadOutcome outcome, const Readout* answer) {
    if (!m_pRead || !m_pRead->requested) {
        return;
    }
    // A port that failed while parts were being read leaves the parts that came.
    const bool partsAfterPortError = m_pRead->reading &&
                                     m_pRead->reading->outcome == ReadOutcome::PortError &&
                                     outcome == ReadOutcome::Answered;
    if (m_pRead->reading && !partsAfterPortError) {
        return;
    }
    MeterReading reading;
    reading.outcome = outcome;
    if (answer != nullptr && !answer->parts.empty()) {
        reading.readout = *answer;
        reading.decoded = answer->parts.size() == 1 && answer->Complete()
                              ? DecodeResponse(RxBufferOf(answer->parts.front()))
                              : DecodeReadout(*answer);
        reading.incompleteText = ReadoutIncompleteText(*answer);
    }
    m_pRead->reading = std::move(reading);
    EndReadWhenOver(false);
}

void MeterBus::EndReadWhenOver(bool now) {
    if (!m_pRead || !m_pRead->reading || m_pRead->endPosted) {
        return;
    }
    // The reset after a read of several telegrams goes out before the read counts as over,
    // and the engine is through with the report that decided it.
    m_pRead->endPosted = true;
    std::weak_ptr<PendingRead> read = m_pRead;
    engine.Clock().Post([this, read, now] {
        const auto pending = read.lock();
        if (!pending) {
            return;
        }
        pending->endPosted = false;
        if (!now && (readout.Running() || m_ReadProc.Running())) {
            return;  // the next report of the engine looks again
        }
        if (pending->guard != 0) {
            engine.Clock().StopTimer(pending->guard);
        }
        m_pRead.reset();
        pending->done(*pending->reading);
    });
}

void MeterBus::PortFailed() {
    if (m_pRead) {
        m_pRead->requested = true;
        DecideRead(ReadOutcome::PortError, nullptr);
    }
    m_Faces.engineHost.PortFailed();
}

void MeterBus::FrameReceived(std::span<const std::uint8_t> frame, bool forSearch) {
    if (!forSearch) {
        const Readout answer{{std::vector<std::uint8_t>(frame.begin(), frame.end())},
                             ReadoutEnd::Whole};
        DecideRead(ReadOutcome::Answered, &answer);
    }
    m_Faces.engineHost.FrameReceived(frame, forSearch);
}

void MeterBus::FrameEvaluated(AnswerKind kind) {
    m_Faces.engineHost.FrameEvaluated(kind);
    if (readout.Running()) {
        EndReadWhenOver(false);
        return;  // a part of the read, or the reset after it: the readout decides
    }
    switch (kind) {
        case AnswerKind::Acknowledgement:
            DecideRead(ReadOutcome::NoAnswer, nullptr);
            break;
        case AnswerKind::Garbled:
            DecideRead(ReadOutcome::Garbled, nullptr);
            break;
        case AnswerKind::LongFrame:
            break;
    }
    EndReadWhenOver(false);
}

void MeterBus::ResponseTimeElapsed() {
    // A reset that goes unanswered ends without a further report.
    EndReadWhenOver(false);
    m_Faces.engineHost.ResponseTimeElapsed();
}

void MeterBus::ResponseTimedOut() {
    DecideRead(ReadOutcome::NoAnswer, nullptr);
    EndReadWhenOver(false);
    m_Faces.engineHost.ResponseTimedOut();
}

void MeterBus::ReadoutPartRequested(int part, int expectedParts) {
    if (m_Faces.readoutView != nullptr) {
        m_Faces.readoutView->ReadoutPartRequested(part, expectedParts);
    }
}

void MeterBus::ReadoutEnded(const Readout& ended) {
    DecideRead(ReadOutcome::Answered, &ended);
    if (m_Faces.readoutView != nullptr) {
        m_Faces.readoutView->ReadoutEnded(ended);
    }
}

}  // namespace qexconf
