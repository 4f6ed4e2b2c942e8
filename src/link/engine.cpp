#include "engine.h"

#include <algorithm>
#include "telegrams.h"

namespace qexconf {

CEngine::CEngine(IClock& clock, ISerialLine& line, CCommLog& log, IEngineHost& host)
    : m_ResponseEvent(clock),
      m_AckEvent(clock),
      m_ExchangeEndEvent(clock),
      m_Clock(clock),
      m_Line(line),
      m_Log(log),
      m_Host(host) {
    m_RxBuffer.fill(kRxFill);
    m_Line.SetNotify([this]() { OnCommEvent(); });
    m_Line.SetInfoSink([this](const std::string& text) { m_Log.AddLine(text, true); });
}

CEngine::~CEngine() {
    m_Line.SetNotify({});
    m_Line.SetInfoSink({});
    for (int id : {TIMER_RESPONSE, TIMER_POLL, TIMER_QUIET}) {
        StopEngineTimer(id);
    }
}

IClock::TimerId& CEngine::TimerSlot(int timerId) {
    switch (timerId) {
        case TIMER_RESPONSE:
            return m_nTimerResponse;
        case TIMER_POLL:
            return m_nTimerPoll;
        default:
            return m_nTimerQuiet;
    }
}

void CEngine::StartEngineTimer(int timerId, int periodMs) {
    // Starting a running window timer restarts it.
    StopEngineTimer(timerId);
    TimerSlot(timerId) = m_Clock.StartTimer(periodMs, [this, timerId]() { OnTimer(timerId); });
}

void CEngine::StopEngineTimer(int timerId) {
    IClock::TimerId& slot = TimerSlot(timerId);
    if (slot != 0) {
        m_Clock.StopTimer(slot);
        slot = 0;
    }
}

void CEngine::ClearRx() {
    m_RxBuffer.fill(kRxFill);
    m_nRxCount = 0;
}

bool CEngine::OpenPort() {
    if (m_Line.IsOpen()) {
        m_Line.Close();
    }
    const LineSettings& settings = *m_pSettings;
    bool ok = m_Line.SetCommPort(settings.portIndex + 1);
    if (ok) {
        const int baudIndex = settings.baudIndex;
        if (baudIndex >= 0 && baudIndex < kBaudRateCount) {
            const BaudRate& rate = kBaudRates[baudIndex];
            m_Line.SetBaud(rate);
            m_nResponseTimeout = rate.responseTimeoutMs;
            m_nLineBaud = rate.baud;
        }
    }
    if (ok) {
        ok = m_Line.Open();
    }
    return ok;
}

void CEngine::ReportPortFailure() {
    // Polling stops before the host is told: a message box keeps the event loop running,
    // and every poll tick behind it would fail and report again.
    StopEngineTimer(TIMER_POLL);
    m_Host.PortFailed();
    StopPolling();
}

bool CEngine::SendFrame(int n) {
    if (n < 3 || n > static_cast<int>(kTxBufferSize)) {
        return false;
    }
    FillChecksum(m_TxBuffer, n);
    m_nTxCount = n;
    const std::vector<std::uint8_t> output(m_TxBuffer.begin(), m_TxBuffer.begin() + n);
    // A telegram ends the exchange before it: the quiet time of an acknowledgement the
    // caller did not wait out would otherwise judge this exchange's empty buffer.
    StopEngineTimer(TIMER_QUIET);
    StopEngineTimer(TIMER_RESPONSE);
    ClearRx();
    if (PortLossJustReported()) {
        // The worker that awaited the lost answer goes on with its next telegram: that is
        // the failure the operator has just been told about, not a new one for every
        // address of a scan over a gateway that drops each connection it accepts.
        return false;
    }
    m_Line.SetRThreshold(1);
    m_Line.SetInputLen(0);
    if (!OpenPort()) {
        ReportPortFailure();
        return false;
    }
    if (!m_Line.Output(output)) {
        // The port took the frame but could not write it: the same as a port that
        // would not open, so nothing is reported as sent.
        ReportPortFailure();
        return false;
    }
    m_nPortLostAtMs = -1;
    ++m_LineFigures.telegramsSent;
    m_ExchangeTiming = m_AnswerTiming;
    StartEngineTimer(TIMER_RESPONSE, Waits().NoAnswerMs(static_cast<std::size_t>(n)));
    m_EchoCandidate = output;
    m_bEchoRemoved = false;
    m_bAnswerStarted = false;
    m_bAnswerWindowOver = !m_ExchangeTiming.fast;
    m_bLatencySampled = false;
    m_bCollision = false;
    m_nRequestEndMs = m_Clock.NowMs() + Waits().WireMs(static_cast<std::size_t>(n));
    m_Log.LogTx(std::span<const std::uint8_t>(m_TxBuffer.data(), static_cast<std::size_t>(n)));
    m_Host.TelegramSent();
    return true;
}

bool CEngine::SendTelegram(std::span<const std::uint8_t> telegram) {
    if (telegram.size() < 3 || telegram.size() > m_TxBuffer.size()) {
        return false;
    }
    std::copy(telegram.begin(), telegram.end(), m_TxBuffer.begin());
    return SendFrame(static_cast<int>(telegram.size()));
}

bool CEngine::SendReqUd2(std::uint8_t address) {
    const std::uint8_t a =
        m_pSettings->addressMode == kAddressModeSecondary ? kAddressSelected : address;
    return SendTelegram(BuildReqUd2(a));
}

void CEngine::OnCommEvent() {
    switch (m_Line.CommEvent()) {
        case kCommEventReceive: {
            const std::vector<std::uint8_t> bytes = m_Line.Input();
            // Bytes beyond the buffer before a frame end are dropped: no frame is that long.
            const std::size_t room = m_RxBuffer.size() - static_cast<std::size_t>(m_nRxCount);
            const std::size_t take = std::min(room, bytes.size());
            const std::int32_t before = m_nRxCount;
            std::copy_n(bytes.begin(), take, m_RxBuffer.begin() + m_nRxCount);
            m_nRxCount += static_cast<std::int32_t>(take);
            // The echo goes before any decision on the frame's end: a burst that holds the
            // echo and the answer's first bytes is not yet a complete answer.
            RemoveEcho();
            // Only the answer's bytes came at the pace of the wire; a converter may hand
            // its echo back all at once.
            if (m_nRxCount > before) {
                MeasureLatency(static_cast<std::size_t>(m_nRxCount - before));
            }
            if (m_nRxCount == 0) {
                break;  // only the echo so far: the response timer still waits for the meter
            }
            if (!m_bAnswerStarted) {
                m_bAnswerStarted = true;
                m_Host.AnswerBegan(std::max<std::int64_t>(0, m_Clock.NowMs() - m_nRequestEndMs));
            }
            const std::span<const std::uint8_t> received(m_RxBuffer.data(),
                                                         static_cast<std::size_t>(m_nRxCount));
            // An echo that has only partly arrived decides nothing yet.
            StartEngineTimer(TIMER_QUIET, EchoStillArriving() ? m_nResponseTimeout / 10
                                                              : Waits().FrameEndMs(received));
            break;
        }
        case kCommEventBreak:
        case kCommEventFrame:
        case kCommEventRxParity:
            OnLineError();
            break;
        case kCommEventPortLost:
            OnPortLost();
            break;
        default:
            break;
    }
}

void CEngine::OnLineError() {
    ++m_LineFigures.lineErrors;
    // A fast exchange still ends with its answer window, so that what else comes
    // meanwhile is not taken for the answer to the next telegram.
    if (!m_ExchangeTiming.fast) {
        StopEngineTimer(TIMER_RESPONSE);
    }
    m_bAnswerStarted = true;
    m_AckEvent.Set();
    m_bCollision = true;
}

void CEngine::OnPortLost() {
    if (m_nTimerResponse == 0 && m_nTimerQuiet == 0) {
        return;  // between exchanges: the next telegram finds out when it opens the port
    }
    // What arrived of the answer was cut off by the port, not by a second meter: it is
    // neither judged nor taken for a collision.
    StopEngineTimer(TIMER_RESPONSE);
    StopEngineTimer(TIMER_QUIET);
    ClearRx();
    m_EchoCandidate.clear();
    m_nPortLostAtMs = m_Clock.NowMs();
    m_ExchangeEndEvent.Set();
    ReportPortFailure();
}

bool CEngine::PortLossJustReported() const {
    // Within the response time of the loss a scan or a read of several telegrams is still
    // taking its next step; an operator who tries again comes later.
    return m_nPortLostAtMs >= 0 && m_Clock.NowMs() - m_nPortLostAtMs <= m_nResponseTimeout;
}

LineFigures CEngine::LineFiguresSinceReset() const {
    LineFigures figures = m_LineFigures;
    figures.latencyMeasured = ConverterLatencyMeasured();
    figures.converterLatencyMs = m_nLatencyMs;
    return figures;
}

void CEngine::OnTimer(int timerId) {
    switch (timerId) {
        case TIMER_RESPONSE:
            OnResponseTimeout();
            break;
        case TIMER_POLL:
            m_bSearchActive = false;
            // A tick never cuts an answer off: the request waits for the exchange's end.
            if (ExchangeUnderWay()) {
                m_bPollWaiting = true;
            } else {
                SendPollRequest();
            }
            break;
        case TIMER_QUIET:
            OnQuietTime();
            break;
        default:
            break;
    }
}

ExchangeWaits CEngine::Waits() const {
    return ExchangeWaits(m_ExchangeTiming, m_nLineBaud, m_nResponseTimeout);
}

void CEngine::ResetConverterLatency() {
    m_nLatencyMs = 0;
    m_nLatencyExchanges = 0;
}

void CEngine::MeasureLatency(std::size_t burstBytes) {
    if (ConverterLatencyMeasured() || burstBytes == 0) {
        return;
    }
    if (!m_bLatencySampled) {
        m_bLatencySampled = true;
        ++m_nLatencyExchanges;
    }
    const int heldMs =
        ExchangeWaits(AnswerTiming{}, m_nLineBaud, m_nResponseTimeout).WireMs(burstBytes - 1);
    m_nLatencyMs = std::max(m_nLatencyMs, heldMs);
}

void CEngine::EndFastExchange() {
    m_ExchangeEndEvent.Set();
}

void CEngine::OnResponseTimeout() {
    StopEngineTimer(TIMER_RESPONSE);
    if (!m_ExchangeTiming.fast && m_bAnswerStarted && m_nTimerQuiet != 0) {
        // An answer has begun: it ends with its frame end, however long its bytes take at a
        // slow rate (a full frame needs almost all of T at 300 and 600 baud).
        return;
    }
    if (m_ExchangeTiming.fast) {
        // Every answer has begun by now. One still arriving ends the exchange with its
        // frame end; otherwise the line has been quiet long enough that nothing late can
        // spill into the next exchange.
        m_bAnswerWindowOver = true;
        if (m_nTimerQuiet != 0) {
            return;
        }
        EndFastExchange();
        if (m_bAnswerStarted) {
            return;  // answered, and evaluated at its frame end
        }
    }
    m_Host.ResponseTimeElapsed();
    if (m_bScanJudgesSilence) {
        return;  // the scan and search judge missing answers themselves
    }
    m_Log.AddLine("TimeOut", true);
    m_Host.ResponseTimedOut();
    SendWaitingPoll();
}

bool CEngine::RemoveEcho() {
    // Converters without echo suppression hand back the master's telegram before the
    // meter answers, in pieces as the USB chip delivers them. A meter never answers with a
    // copy of a master telegram, so an exact copy at the start is the echo, and so is any
    // complete telegram of a master, such as an echo that came late.
    bool removed = false;
    for (;;) {
        const std::span<const std::uint8_t> received(m_RxBuffer.data(),
                                                     static_cast<std::size_t>(m_nRxCount));
        std::size_t length = 0;
        if (!m_EchoCandidate.empty()) {
            const std::size_t compared = std::min(received.size(), m_EchoCandidate.size());
            if (!std::equal(received.begin(), received.begin() + compared,
                            m_EchoCandidate.begin())) {
                m_EchoCandidate.clear();
            } else if (compared < m_EchoCandidate.size()) {
                return removed;  // the rest of the echo is still on its way
            } else {
                length = m_EchoCandidate.size();
                m_EchoCandidate.clear();
            }
        }
        if (length == 0) {
            length = MasterFrameLength(received);
        }
        if (length == 0) {
            return removed;
        }
        std::copy(m_RxBuffer.begin() + static_cast<std::ptrdiff_t>(length), m_RxBuffer.end(),
                  m_RxBuffer.begin());
        std::fill(m_RxBuffer.end() - static_cast<std::ptrdiff_t>(length), m_RxBuffer.end(),
                  kRxFill);
        m_nRxCount -= static_cast<std::int32_t>(length);
        removed = true;
        m_bEchoRemoved = true;
        ++m_LineFigures.echoesRemoved;
        if (!m_bEchoNoted) {
            m_bEchoNoted = true;
            m_Log.AddLine("Echo des Pegelwandlers wird entfernt", true);
        }
    }
}

bool CEngine::EchoStillArriving() const {
    return !m_EchoCandidate.empty() && m_nRxCount > 0 &&
           static_cast<std::size_t>(m_nRxCount) < m_EchoCandidate.size() &&
           std::equal(m_RxBuffer.begin(), m_RxBuffer.begin() + m_nRxCount, m_EchoCandidate.begin());
}

void CEngine::OnQuietTime() {
    StopEngineTimer(TIMER_QUIET);
    RemoveEcho();
    if (m_nRxCount == 0 && m_bEchoRemoved) {
        // Only the echo so far: the response timer still waits for the meter.
        if (m_ExchangeTiming.fast && m_bAnswerWindowOver) {
            EndFastExchange();
        }
        return;
    }
    if (m_nRxCount != 0) {
        // An echo that stopped half way is no echo: the bytes are evaluated as they are.
        m_EchoCandidate.clear();
    }
    if (m_nRxCount != 0 && m_bAnswerWindowOver) {
        StopEngineTimer(TIMER_RESPONSE);
    }
    const AnswerKind kind = ClassifyReceived();
    switch (kind) {
        case AnswerKind::Acknowledgement:
            m_Log.LogRx(std::span<const std::uint8_t>(m_RxBuffer.data(), 1));
            m_AckEvent.Set();
            ClearRx();
            break;
        case AnswerKind::LongFrame: {
            const bool forSearch = m_bSearchActive;
            if (forSearch) {
                m_ResponseEvent.Set();
            }
            const std::size_t length = static_cast<std::size_t>(m_RxBuffer[1]) + 6;
            m_Host.FrameReceived(std::span<const std::uint8_t>(m_RxBuffer.data(), length),
                                 forSearch);
            m_Log.LogRx(std::span<const std::uint8_t>(m_RxBuffer.data(), length));
            ClearRx();
            break;
        }
        case AnswerKind::Garbled:
            if (!m_bCollision) {
                m_AckEvent.Set();
                m_bCollision = true;
            }
            m_Log.AddLine("Rx Puffer: CS Error", false);
            break;
    }
    if (m_bAnswerWindowOver) {
        m_ExchangeEndEvent.Set();
    }
    m_Host.FrameEvaluated(kind);
    SendWaitingPoll();
}

AnswerKind CEngine::ClassifyReceived() const {
    const AnswerKind kind = ClassifyAnswer(m_RxBuffer);
    // Every meter a scan or a search addresses may answer. Answers that follow each other
    // closer than the quiet time arrive as one: bytes beyond the first frame are a second
    // meter's answer, a collision as much as answers that overlap.
    if (kind == AnswerKind::LongFrame && m_bSearchActive &&
        m_nRxCount > LongFrameLength(m_RxBuffer)) {
        return AnswerKind::Garbled;
    }
    return kind;
}

bool CEngine::SendPollRequest() {
    if (!SendReqUd2(static_cast<std::uint8_t>(m_nPollAddress))) {
        return false;  // the port failed: polling is off, no request went out
    }
    const std::int64_t now = m_Clock.NowMs();
    const std::int64_t sinceLast = m_nLastPollRequestMs < 0 ? -1 : now - m_nLastPollRequestMs;
    m_nLastPollRequestMs = now;
    m_Host.PollRequestSent(sinceLast);
    return true;
}

bool CEngine::ExchangeUnderWay() {
    return m_nTimerResponse != 0 || m_nTimerQuiet != 0 || m_Host.ReadUnderWay();
}

void CEngine::SendWaitingPoll() {
    if (!m_bPollWaiting || ExchangeUnderWay()) {
        return;
    }
    m_bPollWaiting = false;
    if (IsPolling()) {
        m_bSearchActive = false;
        SendPollRequest();
    }
}

void CEngine::StartPolling(int seconds, int address) {
    m_nPollAddress = address;
    m_nLastPollRequestMs = -1;
    m_bSearchActive = false;
    if (ExchangeUnderWay()) {
        m_bPollWaiting = true;
    } else if (!SendPollRequest()) {
        // The failure was reported and polling stopped with it: no tick may fail again.
        return;
    }
    StartEngineTimer(TIMER_POLL, seconds * 1000);
    m_Host.PollingChanged(true);
}

void CEngine::StopPolling() {
    StopEngineTimer(TIMER_POLL);
    m_bPollWaiting = false;
    m_Host.PollingChanged(false);
}

void CEngine::ClosePort() {
    if (m_Line.IsOpen()) {
        m_Line.Close();
    }
}

}  // namespace qexconf
