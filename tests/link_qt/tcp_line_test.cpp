/*
 * Drives the engine over TCP to a QTcpServer in the same process, or to an address where nobody
 * answers. Gateway and engine share one thread, so accepting, receiving and losing the connection
 * happen while RunEventsFor turns the event loop. The hosts count callbacks, and the tests expect
 * a lost, refused or hanging connection to end as one port failure. Two of them also time
 * SendTelegram, which must return without waiting for the connection.
 */
#include "link/tcp_line.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>

#include "link/com_port.h"
#include "link/engine.h"
#include "link/qt_clock.h"
#include "link/telegrams.h"

namespace qexconf {
namespace {

void RunEventsFor(int ms, const std::function<bool()>& done = {}) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms && !(done && done())) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

TEST(TcpLine, ParsesGatewayAddresses) {
    struct Case {
        std::string text;
        bool ok;
        std::string host;
        std::uint16_t port;
    };
    // Brackets around an IPv6 address are dropped from the host, ports run from 1 to 65535, and
    // letters after the number make the address invalid.
    const Case cases[] = {
        {"tcp://192.168.1.50:10001", true, "192.168.1.50", 10001},
        {"tcp://gateway.local:2000", true, "gateway.local", 2000},
        {"tcp://[::1]:502", true, "::1", 502},
        {"tcp://host", false, "", 0},
        {"tcp://:10001", false, "", 0},
        {"tcp://host:0", false, "", 0},
        {"tcp://host:65536", false, "", 0},
        {"tcp://host:12ab", false, "", 0},
        {"/dev/ttyUSB0", false, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string host;
        std::uint16_t port = 0;
        EXPECT_EQ(TcpLine::ParseAddress(c.text, host, port), c.ok);
        if (c.ok) {
            EXPECT_EQ(host, c.host);
            EXPECT_EQ(port, c.port);
        }
    }
}

class TwentyFourHundredHost : public IEngineHost {
public:
    void PortFailed() override { ++portFailures; }

    int portFailures = 0;
};

TEST(TcpLine, GatewayAnswersAndALostOrRefusedConnectionIsAPortError) {
    QTcpServer gateway;
    // Port 0 lets the system choose a free one, so serverPort can be asked only after listen.
    ASSERT_TRUE(gateway.listen(QHostAddress::LocalHost, 0));
    const std::string address = "tcp://127.0.0.1:" + std::to_string(gateway.serverPort());
    QPointer<QTcpSocket> client;
    QByteArray received;
    QObject::connect(&gateway, &QTcpServer::newConnection, [&]() {
        client = gateway.nextPendingConnection();
        QObject::connect(client, &QTcpSocket::readyRead, [&]() {
            received += client->readAll();
            // TCP may deliver a telegram in pieces; the reply waits until the collected bytes end
            // in the stop byte.
            if (received.endsWith('\x16')) {
                client->write("\xE5", 1);
            }
        });
    });

    QtClock clock;
    CCOMPort port;
    port.SetDevicePath(address);
    CCommLog log;
    TwentyFourHundredHost host;
    CEngine engine(clock, port, log, host);
    // Two telegrams in one turn of the event loop both get through.
    ASSERT_TRUE(engine.SendTelegram(BuildSndNke(1)));
    ASSERT_TRUE(engine.SendTelegram(BuildSndNke(2)));
    RunEventsFor(3000, [&]() { return engine.m_AckEvent.IsSet(); });
    EXPECT_TRUE(engine.m_AckEvent.IsSet());
    EXPECT_EQ(received.size(), 10);

    // Closing the server only ends listening; abort then drops the existing connection. With
    // nobody listening, the next attempt is refused.
    gateway.close();
    client->abort();
    RunEventsFor(500, [&]() { return !port.IsOpen(); });
    EXPECT_FALSE(port.IsOpen());
    // The connection is made again without blocking; its refusal fails the next telegram.
    QElapsedTimer blocked;
    blocked.start();
    EXPECT_TRUE(engine.SendTelegram(BuildSndNke(1)));
    EXPECT_LT(blocked.elapsed(), 100);
    RunEventsFor(3000, [&]() { return !port.IsOpen(); });
    EXPECT_FALSE(engine.SendTelegram(BuildSndNke(1)));
    // Counts for the whole test: the lost connection, the refused attempt and the refused telegram
    // together give one failure.
    EXPECT_EQ(host.portFailures, 1);
    const auto& lines = log.Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Verbindung getrennt: " + address),
              lines.end());
    EXPECT_EQ(port.OpenFailure(), address + ": Verbindung abgelehnt");
}

class CountingHost : public IEngineHost {
public:
    void PortFailed() override { ++portFailures; }
    void FrameEvaluated(AnswerKind kind) override { garbled += kind == AnswerKind::Garbled; }
    void ResponseTimedOut() override { ++timeOuts; }

    LineSettings settings{0, 7, 0};  // 38400 baud: T is one second
    int portFailures = 0;
    int garbled = 0;
    int timeOuts = 0;
};

TEST(TcpLine, GatewayThatClosesEveryConnectionItAcceptsIsAPortErrorNeverAnEmptyBus) {
    struct Case {
        const char* name;
        bool closes;
        int portFailures;
        int timeOuts;
    };
    const Case cases[] = {
        {"a gateway whose bus is silent", false, 0, 1},
        {"a gateway that closes at once", true, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTcpServer gateway;
        ASSERT_TRUE(gateway.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&gateway, &QTcpServer::newConnection, [&]() {
            // The server owns the socket as its parent, so in the silent case the connection is
            // not closed from this side before gateway is destroyed at the end of the round.
            QTcpSocket* client = gateway.nextPendingConnection();
            if (c.closes) {
                client->close();
            }
        });
        QtClock clock;
        CCOMPort port;
        port.SetDevicePath("tcp://127.0.0.1:" + std::to_string(gateway.serverPort()));
        port.SetWaitForConnection(true);
        CCommLog log;
        CountingHost host;
        CEngine engine(clock, port, log, host);
        engine.UseLineSettings(host.settings);
        // The telegram may already fail when the close beats it; either way one failure.
        const bool sent = engine.SendTelegram(BuildReqUd2(1));
        if (sent) {
            // 1500 ms outlasts the one-second T, so the silent gateway reaches its time-out; the
            // first event of either kind ends the wait.
            RunEventsFor(1500, [&]() { return host.portFailures + host.timeOuts > 0; });
        }
        EXPECT_EQ(host.portFailures, c.portFailures);
        EXPECT_EQ(host.timeOuts, c.timeOuts);
        EXPECT_EQ(host.garbled, 0);
        // A scan goes on with its next address at once: no second connection, no second
        // message.
        if (c.closes && sent) {
            // The telegram is refused after the failure and the count stays at 1: the second
            // refusal is not reported again.
            EXPECT_FALSE(engine.SendTelegram(BuildReqUd2(2)));
            EXPECT_EQ(host.portFailures, 1);
        }
    }
}

TEST(TcpLine, GatewayThatNeverAnswersTheConnectionFailsTheNextTelegramWithoutBlocking) {
    // 192.0.2.1 (TEST-NET-1) is routed nowhere: the attempt hangs as with a gateway behind
    // a lost route, or fails at once where the machine has no route at all.
    QtClock clock;
    CCOMPort port;
    const std::string address = "tcp://192.0.2.1:10001";
    port.SetDevicePath(address);
    CCommLog log;
    TwentyFourHundredHost host;
    CEngine engine(clock, port, log, host);
    QElapsedTimer blocked;
    blocked.start();
    // The result is left unchecked because either outcome is possible, depending on the machine's
    // routes.
    engine.SendTelegram(BuildSndNke(1));
    EXPECT_LT(blocked.elapsed(), 100) << "the window went on";
    // One second beyond the line's own limit for connecting, so a hanging attempt has been given
    // up by then.
    RunEventsFor(TcpLine::kConnectWaitMs + 1000, [&]() { return !port.IsOpen(); });
    EXPECT_FALSE(engine.SendTelegram(BuildSndNke(1)));
    EXPECT_EQ(host.portFailures, 1);
    const std::string failure = port.OpenFailure();
    EXPECT_TRUE(failure == address + ": keine Verbindung (Rechner nicht erreichbar)" ||
                failure == address + ": Verbindung abgelehnt")
        << failure;
}

}  // namespace
}  // namespace qexconf
