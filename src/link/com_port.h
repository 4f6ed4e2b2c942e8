#pragma once

#include <QObject>
#include <QSerialPort>
#include <string>

#include "serial_line.h"

namespace qexconf {

// The device behind COMn: QEXCONF_COM<n>=<device path> when set, else the n-th converter
// present, USB serial converters first (/dev/ttyUSB*), then /dev/ttyACM*, then /dev/ttyS*.
// Empty when there is none.
std::string DeviceForPort(int port);

// The serial line over a real device.
class CCOMPort final : public QObject, public ISerialLine {
    Q_OBJECT
public:
    explicit CCOMPort(QObject* parent = nullptr);
    ~CCOMPort() override;

    bool IsOpen() const override { return m_Port.isOpen(); }
    void Close() override;
    bool Open() override;
    bool SetCommPort(int port) override;
    bool SetSettings(const std::string& settings) override;
    void SetRThreshold(int /*bytes*/) override {}
    void SetInputLen(int /*bytes*/) override {}
    bool Output(std::span<const std::uint8_t> bytes) override;
    int InBufferCount() const override { return static_cast<int>(m_Port.bytesAvailable()); }
    std::vector<std::uint8_t> Input() override;
    int CommEvent() const override { return m_nCommEvent; }

    // A device path used instead of the port number's mapping (the command line's --port).
    void SetDevicePath(const std::string& path) { m_strFixedDevice = path; }
    const std::string& DevicePath() const { return m_strDevice; }

private:
    void OnReadyRead();
    void OnError(QSerialPort::SerialPortError error);

    QSerialPort m_Port;
    std::string m_strFixedDevice;
    std::string m_strDevice;
    int m_nBaud = 2400;
    int m_nCommEvent = 0;
    bool m_bParityNoted = false;
};

}  // namespace qexconf
