#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "commands.h"
#include "commands/prompts.h"
#include "link/clock.h"
#include "link/com_port.h"
#include "link/comm_log.h"
#include "link/engine.h"
#include "link/qt_clock.h"
#include "network/meter_bus.h"

namespace qexconf::cli {

// Where the command line's telegrams go: COMn (through the same port mapping as the
// window), a device path or a gateway tcp://HOST:PORT, at one baud rate.
struct LineChoice {
    int port = 1;
    std::string device;  // set when --port named a device or a gateway instead of COMn
    int baudIndex = kDefaultBaudIndex;
};

// Whether a port failure ("COM-Port Fehler!") cut short some work of this process: its exit
// code is then 1 even when a part of the work was done and printed.
bool PortFailedInThisProcess();

// Messages for the operator go to standard error; questions are answered "no".
class ConsolePrompts final : public IPrompts {
public:
    explicit ConsolePrompts(std::ostream& err) : m_Err(err) {}
    void Message(const std::string& text, MessageIcon icon) override;
    bool AskYesNo(const std::string& text) override;
    std::optional<std::string> OpenFileName(const std::string&, const std::string&) override {
        return std::nullopt;
    }
    std::optional<std::string> SaveFileName(const std::string&, const std::string&) override {
        return std::nullopt;
    }

private:
    std::ostream& m_Err;
};

// Prints every communication-log line as it is added.
class StreamLogObserver final : public ICommLogObserver {
public:
    explicit StreamLogObserver(std::ostream& out) : m_Out(out) {}
    void LineAdded(const std::string& line) override;
    void ScrollToLastLine() override {}
    void Cleared() override {}

private:
    std::ostream& m_Out;
};

// What a command hears of the engine while it waits. A handler left empty is not called.
struct AnswerHandlers {
    // A long frame for the running search or for the decoder; it lives until they return.
    std::function<void(std::span<const std::uint8_t> frame)> onAddFoundDevice = nullptr;
    std::function<void(std::span<const std::uint8_t> frame)> onDecodeResponse = nullptr;
    std::function<void(AnswerKind)> onFrameEvaluated = nullptr;
    std::function<void()> onTimeOut = nullptr;
    std::function<void(const Readout&)> onReadoutEnded = nullptr;
    // Any telegram went out; a poll request, with the time since the one before (-1 first).
    std::function<void()> onTelegramSent = nullptr;
    std::function<void(std::int64_t sinceLastMs)> onPollRequestSent = nullptr;
};

// The engine on a real line and the real clock, worked with the line settings the command
// line names. Commands hear of its answers through an AnswerWatch.
class CliSession final : public IEngineHost, public IDeviceListHost, public IReadoutView {
public:
    CliSession(const LineChoice& choice, std::ostream& err);
    // On a line and a virtual clock of the caller's (the simulated bus in tests).
    CliSession(const LineChoice& choice, VirtualClock& clock, ISerialLine& line, std::ostream& err);
    ~CliSession() override;

    CEngine& Engine() { return m_pBus->engine; }
    IClock& Clock() { return m_Clock; }
    CCommLog& Log() { return m_pBus->log; }
    IPrompts& Prompts() { return m_Prompts; }

    // The port, baud rate and addressing mode the engine reads at every open.
    LineSettings& Settings() { return m_pBus->settings; }
    // The bus the session works: engine, readout, list and the read of one meter.
    MeterBus& Bus() { return *m_pBus; }
    const std::string& Status() const { return m_strStatus; }
    // The port would not open or take a telegram at least once: nothing of it went out.
    bool PortFailedOnce() const { return m_bPortFailed; }

    // Runs the event loop until done() holds or limitMs passed; returns done().
    bool RunUntil(const std::function<bool()>& done, int limitMs);

    // The reads of several telegrams between the engine and this session.
    WholeReadout& Readout() { return m_pBus->readout; }

    // IEngineHost
    void PortFailed() override;
    void FrameReceived(std::span<const std::uint8_t> frame, bool forSearch) override;
    void FrameEvaluated(AnswerKind kind) override;
    void ResponseTimedOut() override;
    void TelegramSent() override;
    void PollRequestSent(std::int64_t sinceLastMs) override;

    // IReadoutView
    void ReadoutPartRequested(int part, int expectedParts) override;
    void ReadoutEnded(const qexconf::Readout& readout) override;

    // The network page's status field, as the scan sets it.
    void SetStatus(const std::string& status) { m_strStatus = status; }

private:
    friend class AnswerWatch;

    std::unique_ptr<QtClock> m_pQtClock;
    std::unique_ptr<CCOMPort> m_pPort;
    VirtualClock* m_pVirtualClock = nullptr;
    IClock& m_Clock;
    ISerialLine& m_Line;
    ConsolePrompts m_Prompts;
    CPlainMeterGrid m_Grid;
    std::unique_ptr<MeterBus> m_pBus;
    std::string m_strStatus;
    bool m_bPortFailed = false;
    AnswerHandlers m_Handlers;
};

// The session the arguments ask for: on the chosen line, or the caller's (the tests').
std::unique_ptr<CliSession> Open(const OpenSession& open, const LineChoice& choice,
                                 std::ostream& err);

// Gives the session a command's handlers for as long as the watch lives, and the ones before
// it back afterwards: on every way out of a command, whatever its handlers captured is no
// longer called. Declare it after what the handlers use, so that it ends first.
class AnswerWatch {
public:
    AnswerWatch(CliSession& session, AnswerHandlers handlers);
    ~AnswerWatch();
    AnswerWatch(const AnswerWatch&) = delete;
    AnswerWatch& operator=(const AnswerWatch&) = delete;

private:
    CliSession& m_Session;
    AnswerHandlers m_Before;
};

}  // namespace qexconf::cli
