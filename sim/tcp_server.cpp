/*
 * Puts the bus behind a loopback TCP socket. Bytes read from the client go through the assembler,
 * and each telegram it yields goes to the hook and then to the bus. Bytes left over wait for more
 * input or for the gap timer, which flushes them as a telegram of their own. Answers take a
 * separate way back through WriteAnswerBytes. These paths share one client, one assembler and at
 * most one gap timer.
 */
#include "tcp_server.h"

#include <QHostAddress>

namespace qexconf::sim {

TcpServer::TcpServer(SimBus& bus, IClock& clock, LogSink log)
    : m_Bus(bus), m_Clock(clock), m_Log(std::move(log)) {
    QObject::connect(&m_Server, &QTcpServer::newConnection, [this]() { OnNewConnection(); });
}

TcpServer::~TcpServer() {
    // The timer's callback captures this, so it must not fire after destruction.
    if (m_GapTimer != 0) {
        m_Clock.StopTimer(m_GapTimer);
    }
    if (m_pClient) {
        // Signals are cut first, because abort() can emit disconnected while the server is being
        // torn down.
        m_pClient->disconnect();
        m_pClient->abort();
    }
}

bool TcpServer::Start(std::uint16_t port, std::string& error) {
    if (!m_Server.listen(QHostAddress::LocalHost, port)) {
        error = "tcp port " + std::to_string(port) + ": " + m_Server.errorString().toStdString();
        return false;
    }
    return true;
}

// With port 0 the real number is known only once Start has succeeded; before that serverPort()
// gives 0.
std::string TcpServer::Address() const {
    return "tcp://127.0.0.1:" + std::to_string(m_Server.serverPort());
}

void TcpServer::OnNewConnection() {
    while (QTcpSocket* socket = m_Server.nextPendingConnection()) {
        if (m_bDropConnections) {
            m_Log("tcp client " + socket->peerAddress().toString().toStdString() + ":" +
                  std::to_string(socket->peerPort()) + " dropped");
            socket->close();
            socket->deleteLater();
            continue;
        }
        if (m_pClient) {
            // Cutting the signals also removes the deleteLater connection made below, so the old
            // socket needs the explicit deleteLater.
            m_pClient->disconnect();
            m_pClient->abort();
            m_pClient->deleteLater();
            m_Log("tcp client replaced");
        }
        m_pClient = socket;
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        QObject::connect(socket, &QTcpSocket::readyRead, [this]() { OnReadable(); });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        m_Log("tcp client " + socket->peerAddress().toString().toStdString() + ":" +
              std::to_string(socket->peerPort()));
    }
}

void TcpServer::OnReadable() {
    if (!m_pClient) {
        return;
    }
    const QByteArray data = m_pClient->readAll();
    // Passed on before the feed, so that the assembler works with the bus's current rate.
    m_Assembler.SetBaud(m_Bus.LineBaud());
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(data.data()),
                                              static_cast<std::size_t>(data.size()));
    for (auto& telegram : m_Assembler.Feed(bytes)) {
        HandOver(telegram);
    }
    RestartGapTimer();
}

// Silence ends a telegram the assembler has not completed: each read starts the wait anew, and no
// timer runs while nothing is pending.
void TcpServer::RestartGapTimer() {
    if (m_GapTimer != 0) {
        m_Clock.StopTimer(m_GapTimer);
        m_GapTimer = 0;
    }
    if (!m_Assembler.HasPending()) {
        return;
    }
    m_GapTimer = m_Clock.SingleShot(m_Assembler.QuietGapMs(), [this]() {
        // The timer has fired, so its id is forgotten before the hand-over and is not stopped
        // later.
        m_GapTimer = 0;
        HandOver(m_Assembler.Flush());
    });
}

void TcpServer::HandOver(const std::vector<std::uint8_t>& telegram) {
    if (telegram.empty()) {
        return;
    }
    if (m_TelegramHook) {
        m_TelegramHook();
    }
    m_Bus.TelegramArrived(telegram);
}

void TcpServer::WriteAnswerBytes() {
    if (m_Bus.CommEvent() != kCommEventReceive) {
        return;  // a line error cannot be carried through TCP
    }
    const std::vector<std::uint8_t> bytes = m_Bus.Input();
    if (m_pClient && m_pClient->state() == QAbstractSocket::ConnectedState) {
        m_pClient->write(reinterpret_cast<const char*>(bytes.data()),
                         static_cast<qint64>(bytes.size()));
    }
}

}  // namespace qexconf::sim
