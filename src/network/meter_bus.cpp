#include "network/meter_bus.h"

#include <algorithm>
#include <array>
#include <utility>

#include "link/frame.h"
#include "operator/operator_texts.h"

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
      list(faces.grid, faces.prompts, faces.listHost) {
    readout.Attach(engine);
    engine.UseLineSettings(m_Settings);
}

MeterBus::~MeterBus() {
    if (m_pRead && m_pRead->guard != 0) {
        engine.Clock().StopTimer(m_pRead->guard);
    }
    m_pRead.reset();
    m_ReadProc.Cancel();
    scanner.reset();
}

void MeterBus::AddListener(IBusListener& listener) {
    m_Listeners.push_back(&listener);
}

void MeterBus::RemoveListener(IBusListener& listener) {
    std::erase(m_Listeners, &listener);
}

CNetworkScanner& MeterBus::AttachScanView(IScanView& view) {
    scanner = std::make_unique<CNetworkScanner>(engine, list, *this, view);
    return *scanner;
}

void MeterBus::SetLineSettings(const LineSettings& settings) {
    const bool changed = settings.portIndex != m_Settings.portIndex ||
                         settings.baudIndex != m_Settings.baudIndex ||
                         settings.addressMode != m_Settings.addressMode;
    m_Settings = settings;
    if (changed) {
        Tell([this](IBusListener& listener) { listener.LineSettingsChanged(m_Settings); });
    }
}

void MeterBus::SetPortIndex(int portIndex) {
    LineSettings settings = m_Settings;
    settings.portIndex = portIndex;
    SetLineSettings(settings);
}

void MeterBus::SetBaudIndex(int baudIndex) {
    if (baudIndex < 0 || baudIndex >= kBaudRateCount) {
        return;
    }
    LineSettings settings = m_Settings;
    settings.baudIndex = baudIndex;
    SetLineSettings(settings);
}

void MeterBus::SetAddressMode(int addressMode) {
    LineSettings settings = m_Settings;
    settings.addressMode = addressMode;
    SetLineSettings(settings);
}

void MeterBus::SetStatus(const std::string& status) {
    m_strStatus = status;
    Tell([&status](IBusListener& listener) { listener.StatusChanged(status); });
}

void MeterBus::StartPolling(int seconds, const PolledMeter& meter) {
    m_strPolledMeter =
        meter.selection ? MeterHealthKey(*meter.selection) : MeterHealthKey(meter.primaryAddress);
    m_PollRequests.Start(meter, seconds);
    engine.StartPolling(seconds, meter.primaryAddress);
}

void MeterBus::ReportOutsideTheList(const std::string& what) {
    // A caller's programming error; the answer is dropped, nothing is half shown.
    log.AddLine("Programmfehler: DecodeResponse: " + what + " nicht in der Geräteliste (" +
                    std::to_string(list.Count()) + " Einträge)",
                true);
}

void MeterBus::ShowListEntry(int nEntry) {
    if (nEntry < 0 || nEntry >= list.Count()) {
        ReportOutsideTheList("Geräteeintrag " + std::to_string(nEntry));
        return;
    }
    std::array<std::string, 5> cells;
    for (int col = kMeterColPrimary; col <= kMeterColMedium; ++col) {
        cells[col - kMeterColPrimary] = list.Grid().TextMatrix(nEntry + 1, col);
    }
    const DecodedResponse entry =
        DecodeResponse(RxBufferOf(*list.Entry(nEntry)), IdentificationFromTexts(cells));
    if (m_pMeasurementLog != nullptr) {
        m_pMeasurementLog->AppendAnswer(entry, engine.Clock().LocalTime());
    }
    Tell([&](IBusListener& listener) { listener.ListEntryShown(nEntry, entry); });
}

void MeterBus::DecidePollRequest(std::optional<PollOutcome> outcome) {
    if (!outcome) {
        return;
    }
    // The values of an answered request are logged where the answer is taken.
    if (*outcome != PollOutcome::Answered) {
        AppendMissingAnswer();
        HealthNotAnswered(*outcome == PollOutcome::Garbled);
    }
    Tell([outcome](IBusListener& listener) { listener.PollRequestDecided(*outcome); });
}

void MeterBus::AppendMissingAnswer() {
    if (m_pMeasurementLog != nullptr) {
        m_pMeasurementLog->AppendMissingAnswer(engine.Clock().LocalTime());
    }
}

std::optional<bool> MeterBus::LoggedAnswer(std::span<const std::uint8_t> first,
                                           const Readout& answer) {
    const std::optional<PollOutcome> outcome = m_PollRequests.AnswerReceived(first);
    if (!outcome) {
        // A poll request already decided (timed out, say) has had its line.
        return !m_PollRequests.LastTelegramWasPollRequest();
    }
    DecidePollRequest(outcome);
    if (*outcome == PollOutcome::Answered) {
        HealthAnswered(answer);
        return true;
    }
    // Shown, its values would stand on the polled meter's page, and its addresses in the
    // page's fields and the active row, where the next command would take them from.
    SetStatus(text::kOtherMeterAnswer);
    Tell([](IBusListener& listener) { listener.AnswerMissing(); });
    return std::nullopt;
}

void MeterBus::TakeAnswer(std::span<const std::uint8_t> first, const Readout* parts) {
    const RxBuffer rx = RxBufferOf(first);
    const DecodedResponse decoded = parts != nullptr ? DecodeReadout(*parts) : DecodeResponse(rx);
    const Readout single{{std::vector<std::uint8_t>(first.begin(), first.end())},
                         ReadoutEnd::Whole};
    const Readout& whole = parts != nullptr ? *parts : single;
    DecideRead(ReadOutcome::Answered, &whole, decoded);
    const bool polled = m_PollRequests.RequestOpen();
    const std::optional<bool> logged = LoggedAnswer(first, whole);
    if (!logged) {
        return;
    }
    if (list.m_nActiveRow - 1 >= list.Count()) {
        ReportOutsideTheList("aktive Zeile " + std::to_string(list.m_nActiveRow));
        return;
    }
    if (list.m_nActiveRow > 0) {
        list.RefreshActiveRow(rx);
    }
    if (*logged && m_pMeasurementLog != nullptr) {
        m_pMeasurementLog->AppendAnswer(decoded, engine.Clock().LocalTime());
    }
    const BusAnswer answer{decoded, first, parts, polled};
    Tell([&answer](IBusListener& listener) { listener.AnswerShown(answer); });
}

void MeterBus::ShowPollInterval() {
    const std::optional<std::int64_t> effectiveMs = m_PollRequests.StretchedIntervalMs();
    const std::string text =
        effectiveMs ? StretchedPollIntervalText(*effectiveMs, m_PollRequests.IntervalS()) : "";
    Tell([&text](IBusListener& listener) { listener.PollIntervalShown(text); });
    if (!effectiveMs) {
        ClearPollInterval();
        return;
    }
    // The status keeps what says more: why the request before failed, a read that ended
    // early, a scan's progress. A failure is stale once a later request was answered.
    const std::string& status = m_strStatus;
    const bool ours = !m_strPollIntervalStatus.empty() && status == m_strPollIntervalStatus;
    const bool failureOver = m_PollRequests.LastOutcome() == PollOutcome::Answered &&
                             (status == text::kNoAnswer || status == text::kCollision ||
                              status == text::kOtherMeterAnswer);
    if (status == text || !(status.empty() || ours || failureOver)) {
        return;
    }
    m_strPollIntervalStatus = text;
    SetStatus(text);
}

void MeterBus::ClearPollInterval() {
    if (!m_strPollIntervalStatus.empty() && m_strStatus == m_strPollIntervalStatus) {
        SetStatus("");
    }
    m_strPollIntervalStatus.clear();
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
    const std::weak_ptr<PendingRead> read = m_pRead;
    m_pRead->guard =
        engine.Clock().SingleShot(t / 10 + 3 * t + kMaxReadoutParts * 2 * t, [this, read] {
            if (const auto pending = read.lock()) {
                pending->guard = 0;
                pending->requested = true;
                DecideRead(ReadOutcome::NoAnswer, nullptr, {});
                EndReadWhenOver(true);
            }
        });
    m_ReadProc = ReadMeterProc(meter);
}

Proc MeterBus::ReadMeterProc(MeterChoice meter) {
    SetAddressMode(meter.Selected() ? kAddressModeSecondary : kAddressModePrimary);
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
    const std::string key = MeterHealthKey(meter);
    if (engine.SendReqUd2(meter.address.value_or(0))) {
        HealthRequestSent(key);
    }
    EndReadWhenOver(false);
}

void MeterBus::DecideRead(ReadOutcome outcome, const Readout* answer,
                          const DecodedResponse& decoded) {
    if (!m_pRead || !m_pRead->requested) {
        return;
    }
    // A gateway that refused the connection made for the telegram reports it only at the
    // next telegram: silence on a closed gateway line is a port that failed, not a meter
    // that did not answer.
    if (outcome == ReadOutcome::NoAnswer && engine.NetworkLineClosed()) {
        outcome = ReadOutcome::PortError;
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
    if (answer != nullptr) {
        reading.readout = *answer;
        reading.decoded = decoded;
        reading.incompleteText = ReadoutIncompleteText(*answer);
    }
    if (outcome == ReadOutcome::Answered && answer != nullptr) {
        HealthAnswered(*answer);
    } else if (outcome != ReadOutcome::PortError) {
        HealthNotAnswered(outcome == ReadOutcome::Garbled);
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
    const std::weak_ptr<PendingRead> read = m_pRead;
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
        DecideRead(ReadOutcome::PortError, nullptr, {});
    }
    Tell([](IBusListener& listener) { listener.PortFailed(); });
}

void MeterBus::PollingChanged(bool on) {
    // Only a maker page's "Stop" ends the log (it ends the log before polling). Whatever
    // else stops polling leaves the log on for the next "Pollen", and the operator is told
    // that no lines come until then.
    if (!on) {
        ClearPollInterval();
        const MeterFigures figures = m_Health.Figures(m_strPolledMeter);
        if (figures.requests > 0) {
            SetStatus(MeterHealthText(figures));
        }
    }
    if (!on && m_pMeasurementLog != nullptr && m_pMeasurementLog->IsOn()) {
        SetStatus(text::kLoggingPaused);
    }
    Tell([on](IBusListener& listener) { listener.PollingChanged(on); });
}

void MeterBus::TelegramSent() {
    DecidePollRequest(m_PollRequests.TelegramSent(readout.Running()));
}

void MeterBus::PollRequestSent(std::int64_t sinceLastMs) {
    HealthRequestSent(m_strPolledMeter);
    m_PollRequests.PollRequestSent(sinceLastMs);
    ShowPollInterval();
}

void MeterBus::FrameReceived(std::span<const std::uint8_t> frame, bool forSearch) {
    if (!forSearch) {
        TakeAnswer(frame, nullptr);
        return;
    }
    list.AddFoundDevice(RxBufferOf(frame));
    const int row = list.Count();
    Tell([row](IBusListener& listener) { listener.MeterFound(row); });
}

void MeterBus::FrameEvaluated(AnswerKind kind) {
    const bool readUnderWay = readout.Running();
    DecidePollRequest(m_PollRequests.FrameEvaluated(kind, readUnderWay));
    if (kind == AnswerKind::Garbled) {
        SetStatus(text::kCollision);
    }
    Tell([kind](IBusListener& listener) { listener.FrameEvaluated(kind); });
    // A part of a read, or the reset after it: the readout decides the read.
    if (!readUnderWay && kind == AnswerKind::Acknowledgement) {
        DecideRead(ReadOutcome::NoAnswer, nullptr, {});
    } else if (!readUnderWay && kind == AnswerKind::Garbled) {
        DecideRead(ReadOutcome::Garbled, nullptr, {});
    }
    EndReadWhenOver(false);
}

void MeterBus::ResponseTimeElapsed() {
    // A reset that goes unanswered ends without a further report.
    EndReadWhenOver(false);
    Tell([](IBusListener& listener) { listener.ResponseTimeElapsed(); });
}

void MeterBus::ResponseTimedOut() {
    SetStatus(text::kNoAnswer);
    const std::optional<PollOutcome> outcome = m_PollRequests.TimedOut();
    if (!outcome && !m_PollRequests.LastTelegramWasPollRequest()) {
        AppendMissingAnswer();
    }
    DecidePollRequest(outcome);
    Tell([](IBusListener& listener) { listener.AnswerMissing(); });
    DecideRead(ReadOutcome::NoAnswer, nullptr, {});
}

void MeterBus::AnswerBegan(std::int64_t afterRequestMs) {
    // Only the first telegram of an answer in several tells how long the meter took.
    if (!m_strHealthMeter.empty() && !m_nAnswerBeganMs) {
        m_nAnswerBeganMs = afterRequestMs;
    }
}

void MeterBus::HealthRequestSent(const std::string& meter) {
    m_strHealthMeter = meter;
    m_nAnswerBeganMs.reset();
    m_Health.RequestSent(meter);
}

void MeterBus::HealthAnswered(const Readout& answer) {
    if (m_strHealthMeter.empty()) {
        return;
    }
    m_Health.AnswerCame(m_strHealthMeter, m_nAnswerBeganMs.value_or(0));
    m_Health.ReadingEnded(m_strHealthMeter, static_cast<int>(answer.parts.size()),
                          answer.Complete(), answer.repeats);
    m_strHealthMeter.clear();
}

void MeterBus::HealthNotAnswered(bool garbled) {
    if (m_strHealthMeter.empty()) {
        return;
    }
    if (garbled) {
        m_Health.Garbled(m_strHealthMeter);
    } else {
        m_Health.NoAnswer(m_strHealthMeter);
    }
    m_strHealthMeter.clear();
}

void MeterBus::ReadoutPartRequested(int part, int expectedParts) {
    SetStatus(ReadoutPartText(part, expectedParts));
}

void MeterBus::ReadoutEnded(const Readout& ended) {
    // Before the readout is shown: another meter's answer to a poll request says so instead.
    SetStatus(ReadoutIncompleteText(ended));
    if (!ended.parts.empty()) {
        TakeAnswer(ended.parts.front(), &ended);
    }
}

}  // namespace qexconf
