/*
 * Ties a bus to a line and a clock for the length of one command and lets the command wait for
 * what happens on it. Both constructors end in Build, which creates the bus, registers the session
 * as its listener and attaches the scan view. A command then starts work on the bus, waits in
 * RunUntil, and gets events through an AnswerWatch, whose handlers typically change what the wait
 * condition looks at.
 */
#include "session.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <ostream>
#include <utility>

#include "operator/operator_texts.h"

namespace qexconf::cli {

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

// The clock and line references point into the objects made just before them, so those two members
// must stay declared first.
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
    // Comes before the info sink is set, since the sink writes to the log of the bus. The sink
    // keeps a reference to err, which therefore has to outlive the port.
    Build(choice, err);
    // What the port says about itself (why it would not open, a connection that was
    // lost) belongs on standard error as well as in the log.
    m_pPort->SetInfoSink([this, &err](const std::string& line) {
        m_pBus->log.AddLine(line, true);
        err << line << '\n' << std::flush;
    });
}

// Clock and line remain the caller's and must outlive the session; no Qt clock or port is created.
CliSession::CliSession(const LineChoice& choice, VirtualClock& clock, ISerialLine& line,
                       std::ostream& err)
    : m_pVirtualClock(&clock), m_Clock(clock), m_Line(line), m_Prompts(err) {
    Build(choice, err);
}

void CliSession::Build(const LineChoice& choice, std::ostream& err) {
    m_pBus = std::make_unique<MeterBus>(m_Clock, m_Line, BusFaces{m_Grid, m_Prompts, *this});
    // Ports count from 1 in the choice and from 0 in the line settings: COM1 becomes 0.
    m_pBus->SetLineSettings(LineSettings{choice.port - 1, choice.baudIndex, kAddressModePrimary});
    m_pBus->AddListener(*this);
    // The scan and the searches report their steps on standard error.
    m_pScanView = std::make_unique<CliScanView>(err);
    m_pBus->AttachScanView(*m_pScanView);
}

CliSession::~CliSession() {
    // The scan view is declared after the bus, so the implicit order would destroy it first, while
    // still attached.
    m_pBus.reset();
    m_Line.Close();
}

bool CliSession::RunUntil(const std::function<bool()>& done, int limitMs) {
    // Virtual time advances without Qt, so no event loop is needed here.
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
    // The loop is the timer's context object: when the wait ends early, the pending shot goes away
    // with it.
    QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
    poll.start(5);
    // A condition that already holds returns at once. It is otherwise tested every 5 ms and once
    // more at the end, so it should be cheap and stay true once met.
    if (!done()) {
        loop.exec();
    }
    return done();
}

void CliSession::PortFailed() {
    // Stays set for the rest of the session, so a later success does not bring back exit code 0.
    m_bPortFailed = true;
    m_Prompts.Message(text::kPortError, MessageIcon::Stop);
}

std::unique_ptr<CliSession> Open(const OpenSession& open, const LineChoice& choice,
                                 std::ostream& err) {
    return open ? open(choice, err) : std::make_unique<CliSession>(choice, err);
}

AnswerWatch::AnswerWatch(CliSession& session, AnswerHandlers handlers)
    : m_Session(session), m_Handlers(std::move(handlers)) {
    m_Session.Bus().AddListener(*this);
}

AnswerWatch::~AnswerWatch() {
    // Goes through the session, which must therefore still exist when the watch ends.
    m_Session.Bus().RemoveListener(*this);
}

void AnswerWatch::AnswerShown(const BusAnswer& answer) {
    // Calling an empty std::function would throw, hence this test here and in the forwarders
    // below.
    if (m_Handlers.onAnswer) {
        m_Handlers.onAnswer(answer);
    }
}

void AnswerWatch::MeterFound(int row) {
    if (m_Handlers.onMeterFound) {
        m_Handlers.onMeterFound(row);
    }
}

void AnswerWatch::FrameEvaluated(AnswerKind kind) {
    if (m_Handlers.onFrameEvaluated) {
        m_Handlers.onFrameEvaluated(kind);
    }
}

void AnswerWatch::AnswerMissing() {
    if (m_Handlers.onAnswerMissing) {
        m_Handlers.onAnswerMissing();
    }
}

void AnswerWatch::PollRequestDecided(PollOutcome outcome) {
    if (m_Handlers.onPollRequestDecided) {
        m_Handlers.onPollRequestDecided(outcome);
    }
}

void AnswerWatch::PollIntervalShown(const std::string& text) {
    if (m_Handlers.onPollInterval) {
        m_Handlers.onPollInterval(text);
    }
}

}  // namespace qexconf::cli
