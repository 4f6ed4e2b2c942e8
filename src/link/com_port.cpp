#include "com_port.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSerialPortInfo>
#include <cerrno>
#include <cstdlib>
#include <map>

#include "tcp_line.h"

namespace qexconf {

namespace {

bool IsGateway(const std::string& device) {
    return device.starts_with("tcp://");
}

}  // namespace

std::vector<PortDevice> PresentSerialDevices() {
    // The stable names are links to the ttys: look them up by the tty they point at.
    std::map<QString, QString> stableOf;
    const QDir byId(QStringLiteral("/dev/serial/by-id"));
    for (const QFileInfo& link : byId.entryInfoList(QDir::System | QDir::Files)) {
        stableOf[link.canonicalFilePath()] = link.absoluteFilePath();
    }
    std::vector<PortDevice> devices;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        const QString path = info.systemLocation();
        const auto stable = stableOf.find(QFileInfo(path).canonicalFilePath());
        devices.push_back({path.toStdString(),
                           stable == stableOf.end() ? std::string() : stable->second.toStdString(),
                           info.manufacturer().toStdString(), info.description().toStdString(),
                           info.serialNumber().toStdString()});
    }
    return devices;
}

std::string PortOverride(int port) {
    const std::string variable = "QEXCONF_COM" + std::to_string(port);
    const char* value = std::getenv(variable.c_str());
    return value ? value : "";
}

CCOMPort::CCOMPort(QObject* parent) : CCOMPort(PresentSerialDevices, parent) {}

CCOMPort::CCOMPort(PortDirectory::DeviceLister lister, QObject* parent)
    : QObject(parent), m_Directory(std::move(lister), PortOverride) {
    connect(&m_Port, &QSerialPort::readyRead, this, &CCOMPort::OnReadyRead);
    connect(&m_Port, &QSerialPort::errorOccurred, this, &CCOMPort::OnError);
}

CCOMPort::~CCOMPort() {
    Close();
}

bool CCOMPort::IsOpen() const {
    return m_pTcp ? m_pTcp->IsOpen() : m_Port.isOpen();
}

void CCOMPort::Close() {
    if (m_pTcp) {
        m_pTcp->Close();
    }
    if (m_Port.isOpen()) {
        m_Port.close();
    }
    m_Received.clear();
    m_Marks.Reset();
}

bool CCOMPort::SetCommPort(int port) {
    m_nCommPort = port;
    m_strDevice = m_strFixedDevice.empty() ? m_Directory.DeviceFor(port) : m_strFixedDevice;
    return true;  // a port without a device fails when it is opened, and says why
}

void CCOMPort::SetBaud(const BaudRate& rate) {
    m_nBaud = rate.baud;
}

void CCOMPort::Fail(const std::string& reason) {
    m_strOpenFailure = reason;
    Info(reason);
}

bool CCOMPort::Open() {
    m_strOpenFailure.clear();
    m_nCommEvent = 0;
    if (m_strDevice.empty()) {
        Fail("COM" + std::to_string(m_nCommPort) + ": kein Gerät zugeordnet");
        return false;
    }
    return IsGateway(m_strDevice) ? OpenTcp() : OpenSerial();
}

bool CCOMPort::OpenTcp() {
    if (!m_pTcp) {
        m_pTcp = std::make_unique<TcpLine>();
        m_pTcp->SetNotify([this]() {
            if (m_pTcp->CommEvent() == kCommEventPortLost) {
                ReportLost();
                return;
            }
            m_nCommEvent = m_pTcp->CommEvent();
            Notify();
        });
        m_pTcp->SetInfoSink([this](const std::string& line) { Info(line); });
    }
    m_pTcp->SetAddress(m_strDevice);
    m_pTcp->SetWaitForConnection(m_bWaitForConnection);
    if (!m_pTcp->Open()) {
        Fail(m_pTcp->OpenFailure());
        return false;
    }
    return true;
}

bool CCOMPort::OpenSerial() {
    m_pTcp.reset();
    m_Port.setPortName(QString::fromStdString(m_strDevice));
    // Parity is asked for after the device is open: a device that refuses it (a
    // pseudo-terminal clears PARENB) is still used, everything else must hold.
    m_Port.setParity(QSerialPort::NoParity);
    m_Port.setBaudRate(m_nBaud);
    m_Port.setDataBits(QSerialPort::Data8);
    m_Port.setStopBits(QSerialPort::OneStop);
    m_Port.setFlowControl(QSerialPort::NoFlowControl);
    if (!m_Port.open(QIODevice::ReadWrite)) {
        m_Port.clearError();
        // Qt folds "busy" and "not allowed" into one error: ask the device itself.
        const int probe = ::open(m_strDevice.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        const int error = errno;
        if (probe >= 0) {
            ::close(probe);
        }
        Fail(OpenFailureText(probe >= 0 ? OpenFailure::Busy : OpenFailureOfErrno(error),
                             m_strDevice));
        return false;
    }
    if (!m_Port.setParity(QSerialPort::EvenParity)) {
        m_Port.clearError();
        if (!m_bParityNoted) {
            m_bParityNoted = true;
            Info(m_strDevice + ": gerade Parität nicht unterstützt, Betrieb ohne Parität");
        }
    }
    MarkLineErrors();
    return true;
}

void CCOMPort::MarkLineErrors() {
    // Qt leaves the terminal ignoring bytes with parity and framing errors (IGNPAR, no
    // INPCK), so a collision that only shows as a framing error would look like silence.
    // Marked, they reach the engine as line errors; a break is marked instead of ignored.
    const int descriptor = static_cast<int>(m_Port.handle());
    termios settings{};
    m_bMarked = false;
    if (::tcgetattr(descriptor, &settings) != 0) {
        return;
    }
    settings.c_iflag |= INPCK | PARMRK;
    settings.c_iflag &= ~static_cast<tcflag_t>(IGNPAR | IGNBRK | BRKINT | ISTRIP);
    ::tcsetattr(descriptor, TCSANOW, &settings);
    m_bMarked = ::tcgetattr(descriptor, &settings) == 0 && (settings.c_iflag & PARMRK) != 0;
}

bool CCOMPort::Output(std::span<const std::uint8_t> bytes) {
    if (m_pTcp) {
        return m_pTcp->Output(bytes);
    }
    if (!m_Port.isOpen()) {
        return false;
    }
    const auto size = static_cast<qint64>(bytes.size());
    if (m_Port.write(reinterpret_cast<const char*>(bytes.data()), size) != size) {
        return false;
    }
    // QSerialPort only queues the bytes; the next telegram reopens the port and would
    // throw them away. Sent means handed to the device, within the frame's wire time.
    const qint64 limitMs = size * 11 * 1000 / m_nBaud + 100;
    QElapsedTimer waited;
    waited.start();
    while (m_Port.bytesToWrite() > 0) {
        const qint64 left = limitMs - waited.elapsed();
        if (left <= 0 || !m_Port.waitForBytesWritten(static_cast<int>(left))) {
            return false;
        }
    }
    return true;
}

int CCOMPort::InBufferCount() const {
    return m_pTcp ? m_pTcp->InBufferCount() : static_cast<int>(m_Received.size());
}

std::vector<std::uint8_t> CCOMPort::Input() {
    if (m_pTcp) {
        return m_pTcp->Input();
    }
    std::vector<std::uint8_t> taken;
    taken.swap(m_Received);
    return taken;
}

void CCOMPort::OnReadyRead() {
    const QByteArray data = m_Port.readAll();
    const std::span<const std::uint8_t> raw(reinterpret_cast<const std::uint8_t*>(data.data()),
                                            static_cast<std::size_t>(data.size()));
    const std::vector<LineChunk> chunks =
        m_bMarked ? m_Marks.Feed(raw)
                  : std::vector<LineChunk>{{kCommEventReceive, {raw.begin(), raw.end()}}};
    for (const LineChunk& chunk : chunks) {
        if (!m_Port.isOpen()) {
            break;
        }
        if (chunk.commEvent == kCommEventReceive) {
            if (chunk.data.empty()) {
                continue;
            }
            m_Received.insert(m_Received.end(), chunk.data.begin(), chunk.data.end());
        }
        m_nCommEvent = chunk.commEvent;
        Notify();
    }
}

void CCOMPort::OnError(QSerialPort::SerialPortError error) {
    if (error != QSerialPort::ReadError && error != QSerialPort::ResourceError) {
        return;
    }
    // A device that went away reports the error over and over while it stays open: close
    // it at the first report; the next transmission tries to open it again.
    if (!m_Port.isOpen()) {
        return;
    }
    m_Port.clearError();
    m_Port.close();
    Info("COM-Port getrennt: " + m_strDevice);
    ReportLost();
}

void CCOMPort::ReportLost() {
    // From the event loop, not from inside the port's signal: the engine's host may show a
    // message box, whose own event loop must not run within it.
    QMetaObject::invokeMethod(
        this,
        [this]() {
            m_nCommEvent = kCommEventPortLost;
            Notify();
        },
        Qt::QueuedConnection);
}

}  // namespace qexconf
