/*
 * Runs the serial port class and the engine against a pseudo-terminal, with PtyMeter on the master
 * side and the port opening the slave by name. Exchange bundles clock, port, log, host and engine
 * for one line. A test sets onTelegram first, sends through the engine and then calls
 * RunEventsFor, because the meter's side reads only while Qt events are processed. Outcomes are
 * judged by the bytes the meter got, the host's counters and the text of the log lines.
 */
#include "link/com_port.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <cstdlib>

#include "link/frame.h"

#include "link/engine.h"
#include "link/qt_clock.h"
#include "link/telegrams.h"

namespace qexconf {
namespace {

// The meter's side of a pseudo-terminal pair: the engine's port opens the slave device.
class PtyMeter {
public:
    // Leaves the slave name empty if the pair cannot be opened, which Ok reports; tests must check
    // that before using the object.
    PtyMeter() {
        // O_NOCTTY keeps the terminal from becoming the controlling one of the test process;
        // O_NONBLOCK keeps a read without data from stopping the event loop.
        m_nMaster = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (m_nMaster >= 0 && grantpt(m_nMaster) == 0 && unlockpt(m_nMaster) == 0) {
            m_strSlave = ptsname(m_nMaster);
            termios raw{};
            tcgetattr(m_nMaster, &raw);
            // Raw mode switches off echo, line editing and character translation, which would
            // alter binary telegrams.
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
        // The notifier goes before the descriptor, so that it never watches a closed or reused
        // number. Setting -1 afterwards makes a second call, such as the destructor's, do nothing.
        m_pNotifier.reset();
        if (m_nMaster >= 0) {
            ::close(m_nMaster);
            m_nMaster = -1;
        }
    }

    // A short write fails the test too, but ASSERT_EQ only leaves this function; the calling test
    // goes on.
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
            // End of file or a lasting error could keep the descriptor readable and fire the
            // notifier in every turn of the loop. Nothing enables it again, so this meter receives
            // no more after that.
            m_pNotifier->setEnabled(false);
            return;
        }
        received.insert(received.end(), buffer, buffer + n);
        // received is not emptied between telegrams, so size and last byte are judged over
        // everything so far: once five bytes are in, each read that ends in 16 triggers the
        // callback, and two telegrams in one read trigger it once.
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
    void PortFailed() override { ++portFailures; }
    void FrameReceived(std::span<const std::uint8_t>, bool) override { ++decoded; }

    LineSettings settings{0, 5, 0};
    int portFailures = 0;
    int decoded = 0;
};

// The condition is tested before each turn, so one already fulfilled returns at once. The return
// does not tell whether it was met or time ran out; callers check that themselves. Without a
// condition the full time passes.
void RunEventsFor(int ms, const std::function<bool()>& done = {}) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms && !(done && done())) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

struct Exchange {
    explicit Exchange(const std::string& device) : engine(clock, port, log, host) {
        port.SetDevicePath(device);
        engine.UseLineSettings(host.settings);
    }
    explicit Exchange(PortDirectory::DeviceLister lister)
        : port(std::move(lister)), engine(clock, port, log, host) {
        engine.UseLineSettings(host.settings);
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
    // Has to stay the last member: members are built in this order and destroyed in reverse, so
    // clock, port, log and host exist whenever the engine does.
    CEngine engine;
};

TEST(ComPortTest, ShortExchangeAt9600BaudOverAPseudoTerminal) {
    PtyMeter meter;
    ASSERT_TRUE(meter.Ok());
    Exchange exchange(meter.Slave());
    meter.onTelegram = [&]() { meter.Write({0xE5}); };

    ASSERT_TRUE(exchange.engine.SendTelegram(BuildReqUd2(1)));
    RunEventsFor(3000, [&]() { return exchange.engine.m_AckEvent.IsSet(); });
    EXPECT_EQ(meter.received, BuildReqUd2(1));
    EXPECT_TRUE(exchange.engine.m_AckEvent.IsSet());
    EXPECT_EQ(exchange.host.portFailures, 0);
    EXPECT_EQ(exchange.Count("Rx Puffer:"), 1);
    EXPECT_EQ(exchange.Count("TimeOut"), 0);
    // A pseudo-terminal has no parity: it is used all the same, with one line saying so.
    EXPECT_EQ(exchange.Count("Parität"), 1);
}

TEST(ComPortTest, OtherSideClosingMidExchangeClosesThePortOnceWithoutABusyLoop) {
    PtyMeter meter;
    ASSERT_TRUE(meter.Ok());
    // The port opens a name of its own for the pseudo-terminal, gone with it: the number
    // of a closed pseudo-terminal is soon another test's, which would open again.
    QTemporaryDir dir;
    const std::string device = dir.filePath(QStringLiteral("converter")).toStdString();
    ASSERT_EQ(::symlink(meter.Slave().c_str(), device.c_str()), 0);
    Exchange exchange(device);
    meter.onTelegram = [&]() {
        meter.CloseMaster();
        ::unlink(device.c_str());
    };

    ASSERT_TRUE(exchange.engine.SendTelegram(BuildReqUd2(1)));
    // No end condition: the full time runs so that a repeated disconnect message or failure would
    // be counted.
    RunEventsFor(1500);
    EXPECT_EQ(exchange.Count("COM-Port getrennt"), 1);
    EXPECT_FALSE(exchange.port.IsOpen());
    EXPECT_EQ(exchange.host.portFailures, 1) << "the exchange ends with the port's failure";
    EXPECT_EQ(exchange.Count("TimeOut"), 0);

    // The next transmission tries to open the device again; it is gone for good here.
    RunEventsFor(1100);
    EXPECT_FALSE(exchange.engine.SendTelegram(BuildReqUd2(1)));
    EXPECT_EQ(exchange.host.portFailures, 2);
}

TEST(ComPortTest, DataByteFFInAnAnswerArrivesOnceAndTheFrameIsDecoded) {
    PtyMeter meter;
    ASSERT_TRUE(meter.Ok());
    Exchange exchange(meter.Slave());
    // A long frame whose data record holds FF: the terminal marks line errors, so it
    // doubles every FF, and the port must undo that.
    std::vector<std::uint8_t> frame = {0x68, 0x11, 0x11, 0x68, 0x08, 0x01, 0x72, 0x78,
                                       0x56, 0x34, 0x12, 0x24, 0x40, 0x01, 0x07, 0x01,
                                       0x00, 0x00, 0x00, 0x01, 0xFD, 0xFF, 0x00, 0x16};
    // 24 bytes less the four at the start, the checksum and the stop byte leave 18 = 12 hex, which
    // replaces the 11 in both length fields.
    frame[1] = frame[2] = static_cast<std::uint8_t>(frame.size() - 6);
    ASSERT_TRUE(FillChecksum(frame));
    meter.onTelegram = [&]() { meter.Write(frame); };

    ASSERT_TRUE(exchange.engine.SendTelegram(BuildReqUd2(1)));
    RunEventsFor(3000, [&]() { return exchange.host.decoded > 0; });
    EXPECT_EQ(exchange.host.decoded, 1);
    EXPECT_EQ(exchange.Count("Rx Puffer: CS Error"), 0);
}

TEST(ComPortTest, TwoTelegramsSentBackToBackBothReachTheOtherSide) {
    PtyMeter meter;
    ASSERT_TRUE(meter.Ok());
    Exchange exchange(meter.Slave());
    // The second transmission closes and reopens the port in the same turn of the event
    // loop: the first telegram must already be out.
    ASSERT_TRUE(exchange.engine.SendTelegram(BuildSndNke(1)));
    ASSERT_TRUE(exchange.engine.SendTelegram(BuildReqUd2(2)));
    std::vector<std::uint8_t> both = BuildSndNke(1);
    const Telegram second = BuildReqUd2(2);
    both.insert(both.end(), second.begin(), second.end());
    RunEventsFor(2000, [&]() { return meter.received.size() >= both.size(); });
    EXPECT_EQ(meter.received, both);
}

TEST(ComPortTest, FailedOpenSaysWhyInTheLog) {
    PtyMeter meter;
    ASSERT_TRUE(meter.Ok());
    Exchange holder(meter.Slave());
    // Sending opens the port, and holder keeps the device in use while the second case tries it.
    ASSERT_TRUE(holder.engine.SendTelegram(BuildSndNke(1)));

    struct Case {
        std::string device;
        std::string reason;
    };
    const Case cases[] = {
        {"/dev/qexconf-no-such-tty", "/dev/qexconf-no-such-tty: Gerät nicht vorhanden"},
        {meter.Slave(), meter.Slave() + ": Gerät belegt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        Exchange exchange(c.device);
        EXPECT_FALSE(exchange.engine.SendTelegram(BuildSndNke(1)));
        EXPECT_EQ(exchange.host.portFailures, 1);
        // rfind with start 0 returns 0 only for a message that begins with the reason; more text
        // may follow it.
        EXPECT_EQ(exchange.port.OpenFailure().rfind(c.reason, 0), 0u)
            << exchange.port.OpenFailure();
        EXPECT_EQ(exchange.Count(c.reason), 1);
    }
}

TEST(ComPortTest, ChosenDeviceThatDisappearedFailsAndItsNumberNeverBecomesAnotherDevice) {
    // With this variable set in the environment the test stops before any device is chosen.
    ASSERT_EQ(std::getenv("QEXCONF_COM1"), nullptr);
    PtyMeter first;
    PtyMeter second;
    ASSERT_TRUE(first.Ok() && second.Ok());
    // Pseudo-terminals stand in for two converters, listed as ttyUSB devices with stable
    // names that are links to them, as udev makes them.
    QTemporaryDir byId;
    ASSERT_TRUE(byId.isValid());
    const auto stableName = [&](const std::string& serial) {
        return byId.filePath(QString::fromStdString("usb-FTDI_" + serial)).toStdString();
    };
    ASSERT_EQ(::symlink(first.Slave().c_str(), stableName("A1").c_str()), 0);
    ASSERT_EQ(::symlink(second.Slave().c_str(), stableName("A2").c_str()), 0);
    std::vector<PortDevice> present = {
        {"/dev/ttyUSB1", stableName("A1"), "FTDI", "FT232R USB UART", "A1"}};
    // The lister returns the current content of present, so assigning a new list below and calling
    // Refresh acts out unplugging and plugging.
    Exchange exchange([&]() { return present; });
    PortDirectory& ports = *exchange.port.Ports();
    EXPECT_EQ(ports.Choose(1), "COM1 = /dev/ttyUSB1 (FTDI FT232R USB UART, S/N A1)");
    first.onTelegram = [&]() { first.Write({0xE5}); };
    ASSERT_TRUE(exchange.engine.SendTelegram(BuildSndNke(1)));
    RunEventsFor(2000, [&]() { return exchange.engine.m_AckEvent.IsSet(); });
    // Only the link for A1 leads to first, so its reply shows that the port was opened by the
    // stable name.
    EXPECT_TRUE(exchange.engine.m_AckEvent.IsSet());

    // Unplugged; another converter now is the only one present.
    first.CloseMaster();
    ::unlink(stableName("A1").c_str());
    present = {{"/dev/ttyUSB2", stableName("A2"), "FTDI", "FT232R USB UART", "A2"}};
    ports.Refresh();
    EXPECT_FALSE(exchange.engine.SendTelegram(BuildSndNke(1)));
    EXPECT_EQ(exchange.host.portFailures, 1);
    RunEventsFor(300);
    EXPECT_TRUE(second.received.empty());
    EXPECT_EQ(ports.Describe(1), "COM1 = " + stableName("A1") + " (nicht angeschlossen)");

    // COM1 stays the converter that went away; the one there now is COM2.
    EXPECT_EQ(ports.Choose(1), "COM1 = " + stableName("A1") + " (nicht angeschlossen)");
    EXPECT_EQ(ports.Choose(2), "COM2 = /dev/ttyUSB2 (FTDI FT232R USB UART, S/N A2)");
    // The index counts from 0, so 1 means COM2. UseLineSettings is not called again; the test
    // expects the changed member to take effect by itself.
    exchange.host.settings.portIndex = 1;
    ASSERT_TRUE(exchange.engine.SendTelegram(BuildSndNke(1)));
    RunEventsFor(2000, [&]() { return !second.received.empty(); });
    EXPECT_EQ(second.received, BuildSndNke(1));
}

}  // namespace
}  // namespace qexconf
