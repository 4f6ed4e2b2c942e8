/*
 * Carries telegrams over a TCP socket, with the port's open state (m_bOpen) kept apart from the
 * connection itself. Open() reuses a standing connection or starts one under m_ConnectTimer, and
 * OnConnected() or ConnectFailed() ends that attempt. Arriving bytes raise a receive notification,
 * after which the handler fetches them with Input(). A valid address must be set before Open() can
 * succeed.
 */
#include "tcp_line.h"

#include <charconv>
#include <utility>

#include "port_directory.h"

namespace qexconf {

TcpLine::TcpLine(QObject* parent) : QObject(parent) {
    connect(&m_Socket, &QTcpSocket::readyRead, this, &TcpLine::OnReadyRead);
    connect(&m_Socket, &QTcpSocket::disconnected, this, &TcpLine::OnDisconnected);
    connect(&m_Socket, &QTcpSocket::connected, this, &TcpLine::OnConnected);
    connect(&m_Socket, &QTcpSocket::errorOccurred, this,
            [this](QAbstractSocket::SocketError error) {
                // The timer runs only during an attempt to connect, so errors on a standing
                // connection are not taken for a failed attempt.
                if (m_ConnectTimer.isActive()) {
                    ConnectFailed(error == QAbstractSocket::ConnectionRefusedError);
                }
            });
    m_ConnectTimer.setSingleShot(true);
    connect(&m_ConnectTimer, &QTimer::timeout, this, [this]() { ConnectFailed(false); });
}

TcpLine::~TcpLine() {
    // The signals are cut first, because abort() can emit disconnected and would otherwise call
    // OnDisconnected() during destruction.
    m_Socket.disconnect(this);
    m_Socket.abort();
}

bool TcpLine::Connecting() const {
    return m_Socket.state() == QAbstractSocket::HostLookupState ||
           m_Socket.state() == QAbstractSocket::ConnectingState;
}

void TcpLine::OnConnected() {
    m_ConnectTimer.stop();
    m_Socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
}

void TcpLine::ConnectFailed(bool refused) {
    m_ConnectTimer.stop();
    m_strConnectFailure =
        OpenFailureText(refused ? OpenFailure::Refused : OpenFailure::Unreachable, m_strAddress);
    // Cleared before abort(), so that a disconnected signal from it is not reported as a lost
    // port.
    m_bOpen = false;
    m_Socket.abort();
}

bool TcpLine::ParseAddress(const std::string& text, std::string& host, std::uint16_t& port) {
    constexpr std::string_view kScheme = "tcp://";
    if (!text.starts_with(kScheme)) {
        return false;
    }
    const std::string rest = text.substr(kScheme.size());
    // The last colon separates the port, which leaves the colons of a bracketed IPv6 address in
    // the name. The port must be a whole decimal number from 1 to 65535, and host and port stay
    // untouched on failure.
    const std::size_t colon = rest.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == rest.size()) {
        return false;
    }
    std::string name = rest.substr(0, colon);
    if (name.front() == '[' && name.back() == ']') {
        name = name.substr(1, name.size() - 2);  // tcp://[::1]:10001
    }
    const char* first = rest.data() + colon + 1;
    const char* last = rest.data() + rest.size();
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(first, last, value);
    if (ec != std::errc{} || end != last || value == 0 || value > 65535 || name.empty()) {
        return false;
    }
    host = name;
    port = static_cast<std::uint16_t>(value);
    return true;
}

bool TcpLine::SetAddress(const std::string& address) {
    // The same address keeps its connection. An empty host marks an address that did not parse, so
    // the earlier result is repeated.
    if (address == m_strAddress) {
        return !m_strHost.empty();
    }
    Close();
    m_ConnectTimer.stop();
    m_Socket.abort();
    m_strConnectFailure.clear();
    m_strAddress = address;
    m_strHost.clear();
    return ParseAddress(address, m_strHost, m_nPort);
}

void TcpLine::SetBaud(const BaudRate& /*rate*/) {
    // The gateway's own port runs at the rate it was set up with.
}

void TcpLine::Close() {
    m_bOpen = false;
    if (m_Socket.isOpen()) {
        m_Socket.readAll();
    }
}

bool TcpLine::Open() {
    m_strOpenFailure.clear();
    if (m_strHost.empty()) {
        m_strOpenFailure = OpenFailureText(OpenFailure::NoDevice, m_strAddress);
        return false;
    }
    if (!m_strConnectFailure.empty()) {
        // Reports a failure that came after an earlier Open() had returned. Taking the text out
        // clears it, so the Open() after this one tries to connect again.
        m_strOpenFailure = std::exchange(m_strConnectFailure, {});
        return false;
    }
    if (m_Socket.state() == QAbstractSocket::UnconnectedState) {
        m_Socket.abort();
        m_Socket.connectToHost(QString::fromStdString(m_strHost), m_nPort);
        m_ConnectTimer.start(kConnectWaitMs);
        if (m_bWaitForConnection && !m_Socket.waitForConnected(kConnectWaitMs)) {
            ConnectFailed(m_Socket.error() == QAbstractSocket::ConnectionRefusedError);
            m_strOpenFailure = std::exchange(m_strConnectFailure, {});
            return false;
        }
    }
    if (m_Socket.state() == QAbstractSocket::ConnectedState) {
        // Repeated here because the connected signal may not have stopped the timer yet; doing it
        // twice does no harm.
        OnConnected();
        m_Socket.readAll();  // what came while the port was closed belongs to nobody
    }
    m_nCommEvent = 0;
    m_bOpen = true;
    return true;
}

bool TcpLine::Output(std::span<const std::uint8_t> bytes) {
    const bool connecting = Connecting();
    if (!m_bOpen || (!connecting && m_Socket.state() != QAbstractSocket::ConnectedState)) {
        return false;
    }
    const auto size = static_cast<qint64>(bytes.size());
    if (m_Socket.write(reinterpret_cast<const char*>(bytes.data()), size) != size) {
        return false;
    }
    if (connecting) {
        return true;  // goes out with the connection
    }
    // Sent means handed to the network, not queued in this process: a port closed right
    // after would otherwise lose the telegram.
    while (m_Socket.bytesToWrite() > 0) {
        // kWriteWaitMs limits each wait for progress, not the telegram as a whole.
        if (!m_Socket.waitForBytesWritten(kWriteWaitMs)) {
            return false;
        }
    }
    return true;
}

std::vector<std::uint8_t> TcpLine::Input() {
    const QByteArray data = m_Socket.readAll();
    return std::vector<std::uint8_t>(data.begin(), data.end());
}

void TcpLine::OnReadyRead() {
    if (!m_bOpen) {
        // Read and dropped, so that a late answer is not taken for the reply to the next telegram.
        m_Socket.readAll();
        return;
    }
    m_nCommEvent = kCommEventReceive;
    Notify();
}

void TcpLine::OnDisconnected() {
    if (m_bOpen) {
        // Cleared before the notification, so the handler already sees the port closed and may
        // open it again.
        m_bOpen = false;
        Info("Verbindung getrennt: " + m_strAddress);
        m_nCommEvent = kCommEventPortLost;
        Notify();
    }
}

}  // namespace qexconf
