/*
 * Puts the simulated bus behind a pseudo-terminal, so that a program can open the slave path like
 * a serial port. Bytes read from the master side go through the assembler, and each finished
 * telegram passes HandOver on its way to the bus. Answers come back through the bus's notification
 * and are written to the same master side. A telegram the assembler cannot close by itself is
 * flushed once the line has been quiet long enough. Bus and assembler must run at the same baud
 * rate, so the two are set together.
 */
#include "pty_server.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "link/serial_line.h"
#include "telegram.h"

namespace qexconf::sim {

namespace {

struct SpeedOfBaud {
    speed_t speed;
    int baud;
};

// termios speed codes need not equal the baud rate, hence the table. An entry added here must be a
// rate BaudRateOf knows, since FollowSlaveBaud dereferences its result.
constexpr SpeedOfBaud kSpeeds[] = {{B300, 300},   {B600, 600},   {B1200, 1200},   {B2400, 2400},
                                   {B4800, 4800}, {B9600, 9600}, {B19200, 19200}, {B38400, 38400}};

}  // namespace

PtyServer::PtyServer(SimBus& bus, IClock& clock, LogSink log)
    : m_Bus(bus), m_Clock(clock), m_Log(std::move(log)) {}

PtyServer::~PtyServer() {
    // The timer callbacks hold this object, so they are stopped first. The notifier then goes
    // before the descriptor it watches is closed.
    for (IClock::TimerId id : {m_GapTimer, m_ResumeTimer}) {
        if (id != 0) {
            m_Clock.StopTimer(id);
        }
    }
    m_pNotifier.reset();
    if (m_nSlave >= 0) {
        ::close(m_nSlave);
    }
    if (m_nMaster >= 0) {
        ::close(m_nMaster);
    }
}

bool PtyServer::Start(int baud, std::string& error) {
    // Baud 0 means to follow the speed set on the slave, starting from 2400.
    m_bFollowBaud = baud == 0;
    const int lineBaud = m_bFollowBaud ? 2400 : baud;
    const BaudRate* rate = BaudRateOf(lineBaud);
    if (rate == nullptr) {
        error = "unsupported baud rate " + std::to_string(baud);
        return false;
    }
    m_Bus.SetBaud(*rate);
    m_Assembler.SetBaud(lineBaud);
    // The slave can be opened only after grantpt and unlockpt. If a later step fails, the
    // descriptors stay in the members and the destructor closes them.
    m_nMaster = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (m_nMaster < 0 || ::grantpt(m_nMaster) != 0 || ::unlockpt(m_nMaster) != 0) {
        error = std::string("pseudo-terminal: ") + std::strerror(errno);
        return false;
    }
    const char* path = ::ptsname(m_nMaster);
    // This side keeps the slave open as well: FollowSlaveBaud and HandOver work on it, and the
    // terminal does not hang up when the other program closes its end.
    m_nSlave = path ? ::open(path, O_RDWR | O_NOCTTY) : -1;
    if (m_nSlave < 0) {
        error = std::string("pseudo-terminal slave: ") + std::strerror(errno);
        return false;
    }
    m_strSlavePath = path;
    // Raw mode stops the terminal from echoing answers back as requests and from altering control
    // bytes in binary telegrams. The master is made non-blocking because OnReadable reads until
    // nothing is left.
    termios raw{};
    ::tcgetattr(m_nSlave, &raw);
    ::cfmakeraw(&raw);
    ::cfsetspeed(&raw, B2400);
    ::tcsetattr(m_nSlave, TCSANOW, &raw);
    ::fcntl(m_nMaster, F_SETFL, ::fcntl(m_nMaster, F_GETFL) | O_NONBLOCK);

    // The bus is this side's serial line: always open, on the first port it serves.
    for (int port = 1; port <= kPortCount && !m_Bus.IsOpen(); ++port) {
        if (m_Bus.SetCommPort(port)) {
            m_Bus.Open();
        }
    }
    m_Bus.SetNotify([this]() { WriteAnswerBytes(); });

    m_pNotifier = std::make_unique<QSocketNotifier>(m_nMaster, QSocketNotifier::Read);
    QObject::connect(m_pNotifier.get(), &QSocketNotifier::activated, [this]() { OnReadable(); });
    return true;
}

// One notification may stand for several telegrams or a piece of one, so everything available is
// read in turn. An interrupted read is simply repeated.
void PtyServer::OnReadable() {
    std::uint8_t buffer[512];
    while (true) {
        const ssize_t n = ::read(m_nMaster, buffer, sizeof buffer);
        if (n > 0) {
            for (auto& telegram : m_Assembler.Feed({buffer, static_cast<std::size_t>(n)})) {
                HandOver(telegram);
            }
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            // Should the other side ever hang up the terminal, the notifier would fire
            // without end: look again a little later instead.
            m_pNotifier->setEnabled(false);
            m_ResumeTimer = m_Clock.SingleShot(200, [this]() {
                m_ResumeTimer = 0;
                m_pNotifier->setEnabled(true);
            });
        }
        break;
    }
    // Started anew after each batch, so the gap is measured from the last bytes.
    RestartGapTimer();
}

void PtyServer::RestartGapTimer() {
    if (m_GapTimer != 0) {
        m_Clock.StopTimer(m_GapTimer);
        m_GapTimer = 0;
    }
    if (!m_Assembler.HasPending()) {
        return;
    }
    m_GapTimer = m_Clock.SingleShot(m_Assembler.QuietGapMs(), [this]() {
        // Cleared before the hand-over, so that a timer already run out is not stopped later.
        m_GapTimer = 0;
        HandOver(m_Assembler.Flush());
    });
}

void PtyServer::HandOver(const std::vector<std::uint8_t>& telegram) {
    if (telegram.empty()) {
        return;
    }
    // The speed is looked up for each telegram, before the bus sees it, so the answer already runs
    // at the new rate.
    if (m_bFollowBaud) {
        FollowSlaveBaud();
    }
    if (m_TelegramHook) {
        m_TelegramHook();
    }
    // What an earlier answer left unread belongs to a port that has since been reopened.
    ::tcflush(m_nSlave, TCIFLUSH);
    // Must follow the flush, which would otherwise discard bytes of the new answer.
    m_Bus.TelegramArrived(telegram);
}

void PtyServer::FollowSlaveBaud() {
    termios settings{};
    if (::tcgetattr(m_nSlave, &settings) != 0) {
        return;
    }
    const speed_t speed = ::cfgetospeed(&settings);
    for (const SpeedOfBaud& entry : kSpeeds) {
        // An unlisted speed changes nothing, and an unchanged one is neither set nor logged again.
        if (entry.speed == speed && entry.baud != m_Bus.LineBaud()) {
            m_Bus.SetBaud(*BaudRateOf(entry.baud));
            m_Assembler.SetBaud(entry.baud);
            m_Log("line now at " + std::to_string(entry.baud) + " baud");
        }
    }
}

void PtyServer::WriteAnswerBytes() {
    if (m_Bus.CommEvent() != kCommEventReceive) {
        return;  // a line error cannot be carried through a pseudo-terminal
    }
    const std::vector<std::uint8_t> bytes = m_Bus.Input();
    // The master does not block: if the reader lets its buffer fill up, the write comes back short
    // or with -1. The rest is logged and dropped, not sent again.
    const ssize_t written = ::write(m_nMaster, bytes.data(), bytes.size());
    if (written != static_cast<ssize_t>(bytes.size())) {
        m_Log("answer bytes lost: " + std::to_string(bytes.size()) + " to write, " +
              std::to_string(written) + " written");
    }
}

}  // namespace qexconf::sim
