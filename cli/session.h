#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "controls/prompts.h"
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

// Removes "--name VALUE" from args and gives VALUE; an empty text when the option is the
// last word, nullopt when it is not there.
std::optional<std::string> TakeOption(std::vector<std::string>& args, const std::string& name);

// Whether a port failure ("COM-Port Fehler!") cut short some work of this process: its exit
// code is then 1 even when a part of the work was done and printed.
bool PortFailedInThisProcess();

// Parses --port and --baud out of args (removing them); an error text when they are wrong.
std::optional<std::string> TakeLineChoice(std::vector<std::string>& args, LineChoice& choice);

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

// The engine on a real line and the real clock, with the network page's values fixed by
// the command line. Commands add what they need through the hooks.
class CliSession final : public IEngineHost, public IDeviceListHost {
public:
    CliSession(const LineChoice& choice, std::ostream& err);
    // On a line and a virtual clock of the caller's (the simulated bus in tests).
    CliSession(const LineChoice& choice, VirtualClock& clock, ISerialLine& line, std::ostream& err);
    ~CliSession() override;

    CEngine& Engine() { return m_pBus->engine; }
    IClock& Clock() { return m_Clock; }
    CCommLog& Log() { return m_pBus->log; }
    IPrompts& Prompts() { return m_Prompts; }

    void SetAddressMode(int mode) { m_nAddressMode = mode; }
    void SetScanRunning(bool running) { m_bScanRunning = running; }
    const std::string& Status() const { return m_strStatus; }
    // The rate the next telegram goes out at (after a meter switched to it).
    void SetBaudIndex(int baudIndex) { m_Choice.baudIndex = baudIndex; }
    // The address polling reads in primary mode.
    void SetPollAddress(int address) { m_nPollAddress = address; }

    // Runs the event loop until done() holds or limitMs passed; returns done().
    bool RunUntil(const std::function<bool()>& done, int limitMs);

    std::function<void()> onAddFoundDevice;
    std::function<void()> onDecodeResponse;
    std::function<void(AnswerKind)> onFrameEvaluated;
    std::function<void()> onTimeOut;

    // IEngineHost
    int PortIndex() override { return m_Choice.port - 1; }
    int BaudIndex() override { return m_Choice.baudIndex; }
    int AddressMode() override { return m_nAddressMode; }
    bool ScanRunning() override { return m_bScanRunning; }
    int PollPrimaryAddress() override { return m_nPollAddress; }
    void PortFailed() override;
    void FrameReceived(std::span<const std::uint8_t> frame, bool forSearch) override;
    void FrameEvaluated(AnswerKind kind) override;
    void ResponseTimedOut() override;

    // The network page's status field, as the scan sets it.
    void SetStatus(const std::string& status) { m_strStatus = status; }

private:
    LineChoice m_Choice;
    std::unique_ptr<QtClock> m_pQtClock;
    std::unique_ptr<CCOMPort> m_pPort;
    VirtualClock* m_pVirtualClock = nullptr;
    IClock& m_Clock;
    ISerialLine& m_Line;
    ConsolePrompts m_Prompts;
    CPlainMeterGrid m_Grid;
    std::unique_ptr<MeterBus> m_pBus;
    int m_nAddressMode = 0;
    int m_nPollAddress = 0;
    bool m_bScanRunning = false;
    std::string m_strStatus;
};

}  // namespace qexconf::cli
