#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "clock.h"
#include "comm_log.h"
#include "frame.h"
#include "proc.h"
#include "serial_line.h"
#include "timing.h"

namespace qexconf {

enum EngineTimer : int {
    TIMER_RESPONSE = 1,
    TIMER_POLL = 2,
    TIMER_QUIET = 3,
};

// How the line is worked: the port (COMn - 1), the baud rate's index in kBaudRates (-1
// keeps the port's rate) and the addressing mode (kAddressModePrimary or
// kAddressModeSecondary). The bus owns the one the engine works with; the engine reads it
// at every open and every request it addresses itself.
struct LineSettings {
    int portIndex = 0;
    int baudIndex = kDefaultBaudIndex;
    int addressMode = 0;
};

// What the line showed since the figures were last reset, for a diagnosis of the line
// beside "Kollision": a converter that echoes, how long it holds bytes back, and bytes
// the UART received damaged.
struct LineFigures {
    int telegramsSent = 0;
    // Telegrams of a master found in the received bytes and removed: the echo of the
    // telegram just sent, or one that came late.
    int echoesRemoved = 0;
    // Parity and framing errors and breaks the port reported (a converter without line
    // error marks reports none).
    int lineErrors = 0;
    // The converter's burst latency as measured since the last ResetConverterLatency().
    bool latencyMeasured = false;
    int converterLatencyMs = 0;
};

// What happened on the line, for the window around the engine (or the command line). The
// engine only reports; the host decides what the operator sees. The defaults suit a host
// that is not interested.
class IEngineHost {
public:
    virtual ~IEngineHost() = default;

    // The port could not be opened or would not take the frame (nothing was sent), or it
    // was lost while an answer was awaited (the exchange is over, no answer is judged).
    // Polling is already stopped, so a message shown now is the only one.
    virtual void PortFailed() {}
    // Polling switched on or off.
    virtual void PollingChanged(bool /*on*/) {}
    // A telegram went out (any telegram, the poll requests included).
    virtual void TelegramSent() {}
    // A poll tick's request went out, sinceLastMs after the poll request before it; -1 for
    // the first request since polling started. Longer than the interval when ticks waited
    // for the exchange before them.
    virtual void PollRequestSent(std::int64_t /*sinceLastMs*/) {}
    // A read of several telegrams is under way: a poll tick waits for its end.
    virtual bool ReadUnderWay() { return false; }
    // A valid long frame: for the running scan or search (m_bSearchActive) or for the
    // decoder. The frame lives until the call returns.
    virtual void FrameReceived(std::span<const std::uint8_t> /*frame*/, bool /*forSearch*/) {}
    // Every frame end, after the engine has acted on it: an acknowledgement (m_AckEvent is
    // set), a valid long frame, or a garbled answer (a collision).
    virtual void FrameEvaluated(AnswerKind /*kind*/) {}
    // The response time ran out, before it is decided whether anybody is told.
    virtual void ResponseTimeElapsed() {}
    // No answer within the response time-out (never reported while a scan judges silence).
    virtual void ResponseTimedOut() {}
    // The answer's first bytes came, afterRequestMs after the telegram's last byte was on
    // the wire (a converter that holds bytes back makes it longer); once an exchange.
    virtual void AnswerBegan(std::int64_t /*afterRequestMs*/) {}
};

// The one transaction engine: sends a telegram, gathers the answer until the line is
// quiet, classifies it and hands it on. It never retries; callers repeat if they want to.
class CEngine {
public:
    CEngine(IClock& clock, ISerialLine& line, CCommLog& log, IEngineHost& host);
    ~CEngine();
    CEngine(const CEngine&) = delete;
    CEngine& operator=(const CEngine&) = delete;

    // Sends m_TxBuffer[0 ... n-1]; true when the bytes were handed to the port.
    // Lengths below 3 or above the buffer are refused: nothing is sent. So is a telegram
    // within the response time after a lost port was reported (PortFailed), without a
    // second report.
    bool SendFrame(int n);
    // Copies a built telegram into m_TxBuffer and sends it.
    bool SendTelegram(std::span<const std::uint8_t> telegram);
    // REQ_UD2 to address, or to 253 while the line is worked in secondary mode.
    bool SendReqUd2(std::uint8_t address);
    // REQ_UD2 to address (253 in secondary mode) now and every seconds until StopPolling.
    void StartPolling(int seconds, int address);
    void StopPolling();
    bool IsPolling() const { return m_nTimerPoll != 0; }
    // The scan's end and "Stop" drop the running response time-out without a report.
    void StopResponseTimer() { StopEngineTimer(TIMER_RESPONSE); }
    // How the next transmissions wait for their answers (timing.h); each exchange keeps the
    // timing it was sent with. The scan switches to fast answers for its own telegrams.
    void SetAnswerTiming(const AnswerTiming& timing) { m_AnswerTiming = timing; }
    const AnswerTiming& GetAnswerTiming() const { return m_AnswerTiming; }
    // The rate the port was last set to.
    int LineBaud() const { return m_nLineBaud; }
    // The settings read at every open; the owner keeps them alive as long as the engine.
    void UseLineSettings(const LineSettings& settings) { m_pSettings = &settings; }
    const LineSettings& Settings() const { return *m_pSettings; }
    // While a scan runs it judges silence itself: time-outs are neither logged nor reported.
    void SetScanJudgesSilence(bool judges) { m_bScanJudgesSilence = judges; }
    // How long the converter held received bytes before handing them on, the longest seen
    // in the first answers since the last reset: a USB chip passes a whole burst at once,
    // so a burst of k bytes was held at least k - 1 character times.
    void ResetConverterLatency();
    bool LineThroughNetwork() const { return m_Line.ThroughNetwork(); }
    // A gateway's connection that is closed: refused or dropped by the gateway.
    bool NetworkLineClosed() const { return m_Line.ThroughNetwork() && !m_Line.IsOpen(); }
    int MeasuredConverterLatencyMs() const { return m_nLatencyMs; }
    bool ConverterLatencyMeasured() const { return m_nLatencyExchanges >= kLatencyExchanges; }
    // The line's figures since ResetLineFigures() (or the engine's start); the latency keeps
    // its own reset, which the scan makes at its start.
    LineFigures LineFiguresSinceReset() const;
    void ResetLineFigures() { m_LineFigures = {}; }

    // Handlers of the serial notification and of the three timers.
    void OnCommEvent();
    void OnTimer(int timerId);

    // Closes the port if it is open ("Beenden").
    void ClosePort();

    IClock& Clock() { return m_Clock; }
    CCommLog& Log() { return m_Log; }

    // The telegram last handed to SendFrame, with its checksum.
    std::span<const std::uint8_t> LastSent() const {
        return {m_TxBuffer.data(), static_cast<std::size_t>(m_nTxCount)};
    }
    // The bytes gathered of the answer so far; emptied after an acknowledgement or a long
    // frame, kept after a garbled answer until the next transmission.
    std::span<const std::uint8_t> Received() const {
        return {m_RxBuffer.data(), static_cast<std::size_t>(m_nRxCount)};
    }

    std::int32_t m_nResponseTimeout = 2000;
    bool m_bSearchActive = false;
    CEvent m_ResponseEvent;
    // Set at the end of any answer that is no long frame: an acknowledgement, or bytes that
    // make no frame (m_bCollision then holds until the next transmission).
    CEvent m_AckEvent;
    bool m_bCollision = false;
    // Set at every frame end and, with fast answers, when the no-answer time has passed
    // without a byte: the exchange is over either way.
    CEvent m_ExchangeEndEvent;

private:
    bool OpenPort();
    void ClearRx();
    void StartEngineTimer(int timerId, int periodMs);
    void StopEngineTimer(int timerId);
    IClock::TimerId& TimerSlot(int timerId);
    void OnResponseTimeout();
    void OnQuietTime();
    AnswerKind ClassifyReceived() const;
    void OnLineError();
    void OnPortLost();
    bool PortLossJustReported() const;
    bool RemoveEcho();
    bool EchoStillArriving() const;
    void MeasureLatency(std::size_t burstBytes);
    void EndFastExchange();
    // False when the port failed: polling is off then.
    bool SendPollRequest();
    bool ExchangeUnderWay();
    void SendWaitingPoll();
    void ReportPortFailure();
    ExchangeWaits Waits() const;

    std::array<std::uint8_t, kTxBufferSize> m_TxBuffer{};
    std::array<std::uint8_t, kRxBufferSize> m_RxBuffer{};
    std::int32_t m_nRxCount = 0;
    std::int32_t m_nTxCount = 0;
    IClock& m_Clock;
    ISerialLine& m_Line;
    CCommLog& m_Log;
    IEngineHost& m_Host;
    LineSettings m_OwnSettings;
    const LineSettings* m_pSettings = &m_OwnSettings;
    bool m_bScanJudgesSilence = false;
    int m_nPollAddress = 0;
    std::int64_t m_nLastPollRequestMs = -1;  // -1: none since polling started
    IClock::TimerId m_nTimerResponse = 0;
    IClock::TimerId m_nTimerPoll = 0;
    IClock::TimerId m_nTimerQuiet = 0;
    // A poll tick came while an exchange was under way: its request goes out at the end.
    bool m_bPollWaiting = false;
    // The telegram last sent, until its echo is found or the answer evaluated.
    std::vector<std::uint8_t> m_EchoCandidate;
    bool m_bEchoNoted = false;
    // Of the exchange under way: an echo was removed; anything but an echo arrived; with
    // fast answers, the window in which an answer may begin is over.
    bool m_bEchoRemoved = false;
    bool m_bAnswerStarted = false;
    bool m_bAnswerWindowOver = true;
    static constexpr int kLatencyExchanges = 3;
    int m_nLatencyMs = 0;
    int m_nLatencyExchanges = 0;
    bool m_bLatencySampled = false;  // in the exchange under way
    // When the telegram last sent had left the wire.
    std::int64_t m_nRequestEndMs = 0;
    AnswerTiming m_AnswerTiming;
    AnswerTiming m_ExchangeTiming;  // of the last transmission
    int m_nLineBaud = 2400;
    LineFigures m_LineFigures;
    // When a port lost during an exchange was last reported; -1: not since the last
    // telegram that went out.
    std::int64_t m_nPortLostAtMs = -1;
};

}  // namespace qexconf
