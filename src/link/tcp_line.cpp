#include "tcp_line.h"

#include <charconv>

#include "port_directory.h"

namespace qexconf {

TcpLine::TcpLine(QObject* parent) : QObject(parent) {
    connect(&m_Socket, &QTcpSocket::readyRead, this, &TcpLine::OnReadyRead);
    connect(&m_Socket, &QTcpSocket::disconnected, this, &TcpLine::OnDisconnected);
}

TcpLine::~TcpLine() {
    m_Socket.disconnect(this);
    m_Socket.abort();
}

bool TcpLine::ParseAddress(const std::string& text, std::string& host, std::uint16_t& port) {
    constexpr std::string_view kScheme = "tcp://";
    if (!text.starts_with(kScheme)) {
        return false;
    }
    const std::string rest = text.substr(kScheme.size());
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
    if (address == m_strAddress) {
        return !m_strHost.empty();
    }
    Close();
    m_Socket.abort();
    m_strAddress = address;
    m_strHost.clear();
    return ParseAddress(address, m_strHost, m_nPort);
}

bool TcpLine::SetSettings(const std::string& settings) {
    return BaudOfSettings(settings) != 0;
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
    if (m_Socket.state() != QAbstractSocket::ConnectedState) {
        m_Socket.abort();
        m_Socket.connectToHost(QString::fromStdString(m_strHost), m_nPort);
        if (!m_Socket.waitForConnected(kConnectWaitMs)) {
            const bool refused = m_Socket.error() == QAbstractSocket::ConnectionRefusedError;
            m_strOpenFailure = OpenFailureText(
                refused ? OpenFailure::Refused : OpenFailure::Unreachable, m_strAddress);
            m_Socket.abort();
            return false;
        }
        m_Socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    }
    m_Socket.readAll();  // what came while the port was closed belongs to nobody
    m_nCommEvent = 0;
    m_bOpen = true;
    return true;
}

bool TcpLine::Output(std::span<const std::uint8_t> bytes) {
    if (!m_bOpen || m_Socket.state() != QAbstractSocket::ConnectedState) {
        return false;
    }
    const auto size = static_cast<qint64>(bytes.size());
    if (m_Socket.write(reinterpret_cast<const char*>(bytes.data()), size) != size) {
        return false;
    }
    // Sent means handed to the network, not queued in this process: a port closed right
    // after would otherwise lose the telegram.
    while (m_Socket.bytesToWrite() > 0) {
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
        m_Socket.readAll();
        return;
    }
    m_nCommEvent = kCommEventReceive;
    Notify();
}

void TcpLine::OnDisconnected() {
    if (m_bOpen) {
        m_bOpen = false;
        Info("Verbindung getrennt: " + m_strAddress);
    }
}

}  // namespace qexconf
