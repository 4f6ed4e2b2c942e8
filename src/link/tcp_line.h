#pragma once

#include <QObject>
#include <QTcpSocket>
#include <QTimer>
#include <cstdint>
#include <string>

#include "serial_line.h"

namespace qexconf {

// The serial line through a transparent Ethernet gateway, "tcp://HOST:PORT": the bytes
// go to the bus as they come, the baud rate is the gateway's. The connection is made by
// the first Open() and kept while the engine closes and reopens the port for every
// telegram (closing only discards what is waiting); a connection that was lost is made
// again by the next Open(). A refused or lost connection is a port error, as an unplugged
// converter is: a loss while the port is open is notified (kCommEventPortLost).
//
// The connection (and the lookup of the host name) is made without blocking: Open()
// starts it and the telegrams written meanwhile go out once it stands. A connection that
// is refused or not made within kConnectWaitMs makes the next Open() fail. A program
// without a window to keep alive may wait for the connection instead
// (SetWaitForConnection), so that the telegram that opens it already fails.
class TcpLine final : public QObject, public ISerialLine {
    Q_OBJECT
public:
    static constexpr int kConnectWaitMs = 3000;
    static constexpr int kWriteWaitMs = 1000;

    explicit TcpLine(QObject* parent = nullptr);
    ~TcpLine() override;

    // "tcp://HOST:PORT" into host and port; false when the text is not one.
    static bool ParseAddress(const std::string& text, std::string& host, std::uint16_t& port);
    // The gateway to use; a new address drops the connection to the old one.
    bool SetAddress(const std::string& address);
    const std::string& Address() const { return m_strAddress; }
    void SetWaitForConnection(bool wait) { m_bWaitForConnection = wait; }
    // Why the last Open() failed, for the log.
    const std::string& OpenFailure() const { return m_strOpenFailure; }

    bool IsOpen() const override { return m_bOpen; }
    void Close() override;
    bool Open() override;
    bool SetCommPort(int /*port*/) override { return true; }
    void SetBaud(const BaudRate& rate) override;
    void SetRThreshold(int /*bytes*/) override {}
    void SetInputLen(int /*bytes*/) override {}
    bool Output(std::span<const std::uint8_t> bytes) override;
    int InBufferCount() const override { return static_cast<int>(m_Socket.bytesAvailable()); }
    std::vector<std::uint8_t> Input() override;
    int CommEvent() const override { return m_nCommEvent; }

private:
    void OnReadyRead();
    void OnDisconnected();
    void OnConnected();
    void ConnectFailed(bool refused);
    bool Connecting() const;

    QTcpSocket m_Socket;
    QTimer m_ConnectTimer;
    std::string m_strConnectFailure;  // of a connection that failed after Open() returned
    bool m_bWaitForConnection = false;
    std::string m_strAddress;
    std::string m_strHost;
    std::uint16_t m_nPort = 0;
    std::string m_strOpenFailure;
    bool m_bOpen = false;
    int m_nCommEvent = 0;
};

}  // namespace qexconf
