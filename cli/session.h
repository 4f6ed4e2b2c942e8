#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "commands.h"
#include "link/clock.h"
#include "link/com_port.h"
#include "link/comm_log.h"
#include "link/engine.h"
#include "link/qt_clock.h"
#include "network/bus_listener.h"
#include "network/meter_bus.h"
#include "operator/prompts.h"
#include "scan_view.h"

namespace qexconf::cli {

// Where the command line's telegrams go: COMn (through the same port mapping as the
// window), a device path or a gateway tcp://HOST:PORT, at one baud rate.
struct LineChoice {
    int port = 1;
    std::string device;  // set when --port named a device or a gateway instead of COMn
    int baudIndex = kDefaultBaudIndex;
};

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

// The bus on a real line and the real clock, worked with the line settings the command line
// names; its meter list is the one the scan and the searches fill. Commands hear of the bus
// through an AnswerWatch.
class CliSession final : public IBusListener, public IDeviceListHost {
public:
    CliSession(const LineChoice& choice, std::ostream& err);
    // On a line and a virtual clock of the caller's (the simulated bus in tests).
    CliSession(const LineChoice& choice, VirtualClock& clock, ISerialLine& line, std::ostream& err);
    ~CliSession() override;

    MeterBus& Bus() { return *m_pBus; }
    CEngine& Engine() { return m_pBus->engine; }
    IClock& Clock() { return m_Clock; }
    CCommLog& Log() { return m_pBus->log; }
    IPrompts& Prompts() { return m_Prompts; }
    // The meter grid of the bus's list, as the network page would show it.
    const IMeterGrid& Grid() const { return m_Grid; }
    // The network page's fields as the scan and the searches read them, and the scanner.
    CliScanView& ScanView() { return *m_pScanView; }
    CNetworkScanner& Scanner() { return *m_pBus->scanner; }

    // The status field of the network page, as the bus and the scan set it.
    const std::string& Status() const { return m_pBus->Status(); }
    // The port would not open or take a telegram at least once: nothing of it went out.
    bool PortFailedOnce() const { return m_bPortFailed; }
    // A script must not take the partial result of a run a port failure ended as complete:
    // the exit code 0 becomes 1 then, and so does 4 (incomplete), whose missing part the
    // port lost, not the meter.
    int ExitCode(int code) const { return (code == 0 || code == 4) && m_bPortFailed ? 1 : code; }

    // Runs the event loop until done() holds or limitMs passed; returns done().
    bool RunUntil(const std::function<bool()>& done, int limitMs);

    // IBusListener
    void PortFailed() override;
    // IDeviceListHost
    void StopPolling() override { m_pBus->StopPolling(); }

private:
    void Build(const LineChoice& choice, std::ostream& err);

    std::unique_ptr<QtClock> m_pQtClock;
    std::unique_ptr<CCOMPort> m_pPort;
    VirtualClock* m_pVirtualClock = nullptr;
    IClock& m_Clock;
    ISerialLine& m_Line;
    ConsolePrompts m_Prompts;
    CPlainMeterGrid m_Grid;
    std::unique_ptr<MeterBus> m_pBus;
    std::unique_ptr<CliScanView> m_pScanView;
    bool m_bPortFailed = false;
};

// The session the arguments ask for: on the chosen line, or the caller's (the tests').
std::unique_ptr<CliSession> Open(const OpenSession& open, const LineChoice& choice,
                                 std::ostream& err);

// What a command hears of the bus while it waits. A handler left empty is not called.
struct AnswerHandlers {
    // An answer decoded for the pages (a single telegram or a whole readout).
    std::function<void(const BusAnswer& answer)> onAnswer = nullptr;
    // A scan or search listed a meter in this row of the session's list.
    std::function<void(int row)> onMeterFound = nullptr;
    std::function<void(AnswerKind)> onFrameEvaluated = nullptr;
    // No answer within the response time-out, or another meter's to a poll request.
    std::function<void()> onAnswerMissing = nullptr;
    std::function<void(PollOutcome)> onPollRequestDecided = nullptr;
    std::function<void(const std::string& text)> onPollInterval = nullptr;
};

// Listens to the session's bus with a command's handlers for as long as the watch lives: on
// every way out of a command, whatever its handlers captured is no longer called. Declare it
// after what the handlers use, so that it ends first.
class AnswerWatch final : public IBusListener {
public:
    AnswerWatch(CliSession& session, AnswerHandlers handlers);
    ~AnswerWatch() override;
    AnswerWatch(const AnswerWatch&) = delete;
    AnswerWatch& operator=(const AnswerWatch&) = delete;

    void AnswerShown(const BusAnswer& answer) override;
    void MeterFound(int row) override;
    void FrameEvaluated(AnswerKind kind) override;
    void AnswerMissing() override;
    void PollRequestDecided(PollOutcome outcome) override;
    void PollIntervalShown(const std::string& text) override;

private:
    CliSession& m_Session;
    AnswerHandlers m_Handlers;
};

}  // namespace qexconf::cli
