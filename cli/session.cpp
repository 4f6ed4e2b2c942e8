#include "session.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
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
    : m_pQtClock(std::make_unique<QtClock>()),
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
    m_pBus->settings = LineSettings{choice.port - 1, choice.baudIndex, kAddressModePrimary};
    // What the port says about itself (why it would not open, a connection that was
    // lost) belongs on standard error as well as in the log.
    m_pPort->SetInfoSink([this, &err](const std::string& line) {
        m_pBus->log.AddLine(line, true);
        err << line << '\n' << std::flush;
    });
}

CliSession::CliSession(const LineChoice& choice, VirtualClock& clock, ISerialLine& line,
                       std::ostream& err)
    : m_pVirtualClock(&clock), m_Clock(clock), m_Line(line), m_Prompts(err) {
    m_pBus = std::make_unique<MeterBus>(m_Clock, m_Line,
                                        BusFaces{*this, m_Grid, m_Prompts, *this, this});
    m_pBus->settings = LineSettings{choice.port - 1, choice.baudIndex, kAddressModePrimary};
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

void CliSession::TelegramSent() {
    if (m_Handlers.onTelegramSent) {
        m_Handlers.onTelegramSent();
    }
}

void CliSession::PollRequestSent(std::int64_t sinceLastMs) {
    if (m_Handlers.onPollRequestSent) {
        m_Handlers.onPollRequestSent(sinceLastMs);
    }
}

void CliSession::ResponseTimedOut() {
    m_strStatus = text::kNoAnswer;
    if (m_Handlers.onTimeOut) {
        m_Handlers.onTimeOut();
    }
}

std::unique_ptr<CliSession> Open(const OpenSession& open, const LineChoice& choice,
                                 std::ostream& err) {
    return open ? open(choice, err) : std::make_unique<CliSession>(choice, err);
}

AnswerWatch::AnswerWatch(CliSession& session, AnswerHandlers handlers)
    : m_Session(session), m_Before(std::exchange(session.m_Handlers, std::move(handlers))) {}

AnswerWatch::~AnswerWatch() {
    m_Session.m_Handlers = std::move(m_Before);
}

}  // namespace qexconf::cli
