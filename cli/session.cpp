#include "session.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <ostream>
#include <utility>

#include "commands/operator_texts.h"

namespace qexconf::cli {

namespace {
bool portFailedInProcess = false;
}  // namespace

bool PortFailedInThisProcess() {
    return portFailedInProcess;
}

std::optional<std::string> TakeOption(std::vector<std::string>& args, const std::string& name) {
    auto it = std::find(args.begin(), args.end(), name);
    if (it == args.end()) {
        return std::nullopt;
    }
    if (it + 1 == args.end()) {
        args.erase(it);
        return std::string();
    }
    std::string value = *(it + 1);
    args.erase(it, it + 2);
    return value;
}

std::optional<std::string> TakeLineChoice(std::vector<std::string>& args, LineChoice& choice) {
    const auto port = TakeOption(args, "--port");
    const auto baud = TakeOption(args, "--baud");
    if (!port || port->empty()) {
        return "--port COMn, --port DEVICE or --port tcp://HOST:PORT is needed";
    }
    if (port->rfind("COM", 0) == 0) {
        const std::string digits = port->substr(3);
        const bool numeric = !digits.empty() && digits.size() <= 2 &&
                             std::all_of(digits.begin(), digits.end(), ::isdigit);
        const int number = numeric ? std::stoi(digits) : 0;
        if (number < 1 || number > kPortCount) {
            return "--port: COM1 ... COM19, a device path or tcp://HOST:PORT";
        }
        choice.port = number;
    } else {
        choice.device = *port;
    }
    if (baud) {
        const bool numeric = !baud->empty() && baud->size() <= 6 &&
                             std::all_of(baud->begin(), baud->end(), ::isdigit);
        choice.baudIndex = numeric ? BaudIndexOf(std::stoi(*baud)) : -1;
        if (choice.baudIndex < 0) {
            return "--baud: one of 300, 600, 1200, 2400, 4800, 9600, 19200, 38400";
        }
    }
    return std::nullopt;
}

void ConsolePrompts::Message(const std::string& text, MessageIcon) {
    m_Err << text << '\n';
}

bool ConsolePrompts::AskYesNo(const std::string& text) {
    m_Err << text << " (nein)\n";
    return false;
}

void StreamLogObserver::LineAdded(const std::string& line) {
    m_Out << line << '\n' << std::flush;
}

CliSession::CliSession(const LineChoice& choice, std::ostream& err)
    : m_Settings{choice.port - 1, choice.baudIndex, kAddressModePrimary},
      m_pQtClock(std::make_unique<QtClock>()),
      m_pPort(std::make_unique<CCOMPort>()),
      m_Clock(*m_pQtClock),
      m_Line(*m_pPort),
      m_Prompts(err) {
    // Without a window to keep alive the first telegram may wait for a gateway's
    // connection, so that a refused one already fails it.
    m_pPort->SetWaitForConnection(true);
    if (!choice.device.empty()) {
        m_pPort->SetDevicePath(choice.device);
    } else {
        m_pPort->Ports()->Choose(choice.port);
    }
    m_pBus = std::make_unique<MeterBus>(m_Clock, m_Line,
                                        BusFaces{*this, m_Grid, m_Prompts, *this, this});
    m_pBus->engine.UseLineSettings(m_Settings);
    // What the port says about itself (why it would not open, a connection that was
    // lost) belongs on standard error as well as in the log.
    m_pPort->SetInfoSink([this, &err](const std::string& line) {
        m_pBus->log.AddLine(line, true);
        err << line << '\n' << std::flush;
    });
}

CliSession::CliSession(const LineChoice& choice, VirtualClock& clock, ISerialLine& line,
                       std::ostream& err)
    : m_Settings{choice.port - 1, choice.baudIndex, kAddressModePrimary},
      m_pVirtualClock(&clock),
      m_Clock(clock),
      m_Line(line),
      m_Prompts(err) {
    m_pBus = std::make_unique<MeterBus>(m_Clock, m_Line,
                                        BusFaces{*this, m_Grid, m_Prompts, *this, this});
    m_pBus->engine.UseLineSettings(m_Settings);
}

CliSession::~CliSession() {
    m_pBus.reset();
    m_Line.Close();
}

bool CliSession::RunUntil(const std::function<bool()>& done, int limitMs) {
    if (m_pVirtualClock != nullptr) {
        return m_pVirtualClock->RunUntil(done, limitMs);
    }
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&]() {
        if (done()) {
            loop.quit();
        }
    });
    QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
    poll.start(5);
    if (!done()) {
        loop.exec();
    }
    return done();
}

void CliSession::PortFailed() {
    m_bPortFailed = true;
    portFailedInProcess = true;
    m_Prompts.Message(text::kPortError, MessageIcon::Stop);
}

void CliSession::FrameReceived(std::span<const std::uint8_t> frame, bool forSearch) {
    const auto& handler = forSearch ? m_Handlers.onAddFoundDevice : m_Handlers.onDecodeResponse;
    if (handler) {
        handler(frame);
    }
}

void CliSession::FrameEvaluated(AnswerKind kind) {
    if (kind == AnswerKind::Garbled) {
        m_strStatus = text::kCollision;
    }
    if (m_Handlers.onFrameEvaluated) {
        m_Handlers.onFrameEvaluated(kind);
    }
}

void CliSession::ReadoutPartRequested(int part, int expectedParts) {
    m_strStatus = ReadoutPartText(part, expectedParts);
}

void CliSession::ReadoutEnded(const qexconf::Readout& readout) {
    m_strStatus = ReadoutIncompleteText(readout);
    if (m_Handlers.onReadoutEnded) {
        m_Handlers.onReadoutEnded(readout);
    }
}

void CliSession::ResponseTimedOut() {
    m_strStatus = text::kNoAnswer;
    if (m_Handlers.onTimeOut) {
        m_Handlers.onTimeOut();
    }
}

AnswerWatch::AnswerWatch(CliSession& session, AnswerHandlers handlers)
    : m_Session(session), m_Before(std::exchange(session.m_Handlers, std::move(handlers))) {}

AnswerWatch::~AnswerWatch() {
    m_Session.m_Handlers = std::move(m_Before);
}

}  // namespace qexconf::cli
