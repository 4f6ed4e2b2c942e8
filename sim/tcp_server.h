#pragma once

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "assembler.h"
#include "bus.h"
#include "link/clock.h"

namespace qexconf::sim {

// Serves a SimBus as a transparent M-Bus gateway on a loopback TCP port: the bytes of the
// one connected client are cut into telegrams for the meters, their answers go back with
// the bus's wire timing. A new client takes the place of the one before, as on a gateway
// that serves one master.
class TcpServer {
public:
    using LogSink = std::function<void(const std::string&)>;

    TcpServer(SimBus& bus, IClock& clock, LogSink log);
    ~TcpServer();
    TcpServer(const TcpServer&) = delete;
    TcpServer& operator=(const TcpServer&) = delete;

    // Listens on 127.0.0.1:port (0: a free port the system picks).
    bool Start(std::uint16_t port, std::string& error);
    // "tcp://127.0.0.1:PORT", the device to give the application.
    std::string Address() const;
    // Writes the answer bytes the bus has for the master to the client.
    void WriteAnswerBytes();
    // A gateway that serves another master, or none: every connection is closed as soon as
    // it has been accepted.
    void SetDropConnections(bool drop) { m_bDropConnections = drop; }
    // Called for every telegram a client sent, before the meters get it.
    void SetTelegramHook(std::function<void()> hook) { m_TelegramHook = std::move(hook); }

private:
    void OnNewConnection();
    void OnReadable();
    void RestartGapTimer();
    void HandOver(const std::vector<std::uint8_t>& telegram);

    SimBus& m_Bus;
    IClock& m_Clock;
    LogSink m_Log;
    QTcpServer m_Server;
    QPointer<QTcpSocket> m_pClient;
    TelegramAssembler m_Assembler{2400};
    IClock::TimerId m_GapTimer = 0;
    std::function<void()> m_TelegramHook;
    bool m_bDropConnections = false;
};

}  // namespace qexconf::sim
