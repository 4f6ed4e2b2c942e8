#include "com_port.h"

#include <QSerialPortInfo>
#include <algorithm>
#include <cstdlib>
#include <vector>

namespace qexconf {

namespace {

// Converters in a fixed order so that COM1 stays the same device between runs.
int DeviceRank(const QString& name) {
    if (name.startsWith("ttyUSB")) {
        return 0;
    }
    if (name.startsWith("ttyACM")) {
        return 1;
    }
    if (name.startsWith("ttyS")) {
        return 2;
    }
    return 3;
}

int DeviceNumber(const QString& name) {
    int start = static_cast<int>(name.size());
    while (start > 0 && name[start - 1].isDigit()) {
        --start;
    }
    return name.mid(start).toInt();
}

}  // namespace

std::string DeviceForPort(int port) {
    if (port < 1 || port > kPortCount) {
        return {};
    }
    const std::string variable = "QEXCONF_COM" + std::to_string(port);
    if (const char* overridden = std::getenv(variable.c_str()); overridden && *overridden) {
        return overridden;
    }
    std::vector<QSerialPortInfo> ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        if (DeviceRank(info.portName()) < 3) {
            ports.push_back(info);
        }
    }
    std::sort(ports.begin(), ports.end(), [](const QSerialPortInfo& a, const QSerialPortInfo& b) {
        const int rankA = DeviceRank(a.portName());
        const int rankB = DeviceRank(b.portName());
        if (rankA != rankB) {
            return rankA < rankB;
        }
        return DeviceNumber(a.portName()) < DeviceNumber(b.portName());
    });
    if (static_cast<std::size_t>(port) > ports.size()) {
        return {};
    }
    return ports[static_cast<std::size_t>(port) - 1].systemLocation().toStdString();
}

CCOMPort::CCOMPort(QObject* parent) : QObject(parent) {
    connect(&m_Port, &QSerialPort::readyRead, this, &CCOMPort::OnReadyRead);
    connect(&m_Port, &QSerialPort::errorOccurred, this, &CCOMPort::OnError);
}

CCOMPort::~CCOMPort() {
    Close();
}

void CCOMPort::Close() {
    if (m_Port.isOpen()) {
        m_Port.close();
    }
}

bool CCOMPort::SetCommPort(int port) {
    m_strDevice = m_strFixedDevice.empty() ? DeviceForPort(port) : m_strFixedDevice;
    return !m_strDevice.empty();
}

bool CCOMPort::SetSettings(const std::string& settings) {
    const int baud = BaudOfSettings(settings);
    if (baud == 0) {
        return false;
    }
    m_nBaud = baud;
    return true;
}

bool CCOMPort::Open() {
    if (m_strDevice.empty()) {
        return false;
    }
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
        return false;
    }
    if (!m_Port.setParity(QSerialPort::EvenParity)) {
        m_Port.clearError();
        if (!m_bParityNoted) {
            m_bParityNoted = true;
            Info(m_strDevice + ": gerade Parität nicht unterstützt, Betrieb ohne Parität");
        }
    }
    m_nCommEvent = 0;
    return true;
}

bool CCOMPort::Output(std::span<const std::uint8_t> bytes) {
    if (!m_Port.isOpen()) {
        return false;
    }
    const auto written = m_Port.write(reinterpret_cast<const char*>(bytes.data()),
                                      static_cast<qint64>(bytes.size()));
    return written == static_cast<qint64>(bytes.size());
}

std::vector<std::uint8_t> CCOMPort::Input() {
    const QByteArray data = m_Port.readAll();
    return std::vector<std::uint8_t>(data.begin(), data.end());
}

void CCOMPort::OnReadyRead() {
    m_nCommEvent = kCommEventReceive;
    Notify();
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
}

}  // namespace qexconf
