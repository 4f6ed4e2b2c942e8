#include "link/com_port.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <cstdlib>

#include "link/engine.h"
#include "link/qt_clock.h"
#include "link/telegrams.h"

namespace qexconf {
namespace {

// The meter's side of a pseudo-terminal pair: the engine's port opens the slave device.
class PtyMeter {
public:
    PtyMeter() {
        m_nMaster = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (m_nMaster >= 0 && grantpt(m_nMaster) == 0 && unlockpt(m_nMaster) == 0) {
            m_strSlave = ptsname(m_nMaster);
            termios raw{};
            tcgetattr(m_nMaster, &raw);
            cfmakeraw(&raw);
            tcsetattr(m_nMaster, TCSANOW, &raw);
            m_pNotifier = std::make_unique<QSocketNotifier>(m_nMaster, QSocketNotifier::Read);
            QObject::connect(m_pNotifier.get(), &QSocketNotifier::activated, [this]() { Read(); });
        }
    }
    ~PtyMeter() { CloseMaster(); }

    bool Ok() const { return !m_strSlave.empty(); }
    const std::string& Slave() const { return m_strSlave; }
    void CloseMaster() {
        m_pNotifier.reset();
        if (m_nMaster >= 0) {
            ::close(m_nMaster);
            m_nMaster = -1;
        }
    }

    void Write(const std::vector<std::uint8_t>& bytes) {
        ASSERT_EQ(::write(m_nMaster, bytes.data(), bytes.size()),
                  static_cast<ssize_t>(bytes.size()));
    }
    int Reads() const { return m_nReads; }

    std::vector<std::uint8_t> received;
    std::function<void()> onTelegram;

private:
    void Read() {
        std::uint8_t buffer[256];
        const ssize_t n = ::read(m_nMaster, buffer, sizeof buffer);
        ++m_nReads;
        if (n <= 0) {
            m_pNotifier->setEnabled(false);
            return;
        }
        received.insert(received.end(), buffer, buffer + n);
        if (received.size() >= 5 && received.back() == 0x16 && onTelegram) {
            onTelegram();
        }
    }

    int m_nMaster = -1;
    int m_nReads = 0;
    std::string m_strSlave;
    std::unique_ptr<QSocketNotifier> m_pNotifier;
};

class NineSixHundredHost : public IEngineHost {
public:
    int PortIndex() override { return 0; }
    int BaudIndex() override { return 5; }
    void PortFailed() override { ++portFailures; }

    int portFailures = 0;
};

void RunEventsFor(int ms, const std::function<bool()>& done = {}) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms && !(done && done())) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

struct Exchange {
    Exchange(const std::string& device) : engine(clock, port, log, host) {
        port.SetDevicePath(device);
    }
    int Count(const std::string& text) const {
        int count = 0;
        for (const auto& line : log.Lines()) {
            count += line.find(text) != std::string::npos ? 1 : 0;
        }
        return count;
    }
    QtClock clock;
    CCOMPort port;
    CCommLog log;
    NineSixHundredHost host;
    CEngine engine;
};

TEST(ComPortTest, ShortExchangeAt9600BaudOverAPseudoTerminal) {
    PtyMeter meter;
    ASSERT_TRUE(meter.Ok());
    Exchange exchange(meter.Slave());
    meter.onTelegram = [&]() { meter.Write({0xE5}); };

    ASSERT_TRUE(exchange.engine.SendTelegram(BuildReqUd2(1)));
    RunEventsFor(3000, [&]() { return exchange.engine.g_AckEvent.IsSet(); });
    EXPECT_EQ(meter.received, BuildReqUd2(1));
    EXPECT_TRUE(exchange.engine.g_AckEvent.IsSet());
    EXPECT_EQ(exchange.host.portFailures, 0);
    EXPECT_EQ(exchange.Count("Rx Puffer:"), 1);
    EXPECT_EQ(exchange.Count("TimeOut"), 0);
    // A pseudo-terminal has no parity: it is used all the same, with one line saying so.
    EXPECT_EQ(exchange.Count("Parität"), 1);
}

TEST(ComPortTest, OtherSideClosingMidExchangeClosesThePortOnceWithoutABusyLoop) {
    PtyMeter meter;
    ASSERT_TRUE(meter.Ok());
    Exchange exchange(meter.Slave());
    meter.onTelegram = [&]() { meter.CloseMaster(); };

    ASSERT_TRUE(exchange.engine.SendTelegram(BuildReqUd2(1)));
    RunEventsFor(1500);
    EXPECT_EQ(exchange.Count("COM-Port getrennt"), 1);
    EXPECT_FALSE(exchange.port.IsOpen());
    EXPECT_EQ(exchange.Count("TimeOut"), 1) << "the exchange still ends by its time-out";

    // The next transmission tries to open the device again; it is gone for good here.
    EXPECT_FALSE(exchange.engine.SendTelegram(BuildReqUd2(1)));
    EXPECT_EQ(exchange.host.portFailures, 1);
}

}  // namespace
}  // namespace qexconf
