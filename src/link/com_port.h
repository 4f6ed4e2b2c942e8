#pragma once

#include <QObject>
#include <QSerialPort>
#include <memory>
#include <string>

#include "line_marks.h"
#include "port_directory.h"
#include "serial_line.h"

namespace qexconf {

class TcpLine;

// The converters present on this machine, from QSerialPortInfo and /dev/serial/by-id.
std::vector<PortDevice> PresentSerialDevices();
// QEXCONF_COM<n>, or an empty text.
std::string PortOverride(int port);

// The serial line over a real device: a serial port, or a gateway named tcp://HOST:PORT.
class CCOMPort final : public QObject, public ISerialLine {
    Q_OBJECT
public:
    explicit CCOMPort(QObject* parent = nullptr);
    // With another list of present devices (tests).
    explicit CCOMPort(PortDirectory::DeviceLister lister, QObject* parent = nullptr);
    ~CCOMPort() override;

    bool IsOpen() const override;
    void Close() override;
    bool Open() override;
    bool SetCommPort(int port) override;
    void SetBaud(const BaudRate& rate) override;
    void SetRThreshold(int /*bytes*/) override {}
    void SetInputLen(int /*bytes*/) override {}
    bool Output(std::span<const std::uint8_t> bytes) override;
    int InBufferCount() const override;
    std::vector<std::uint8_t> Input() override;
    int CommEvent() const override { return m_nCommEvent; }
    PortDirectory* Ports() override { return &m_Directory; }
    bool ThroughNetwork() const override { return m_pTcp != nullptr; }

    // A device path used instead of the port number's mapping (the command line's --port).
    void SetDevicePath(const std::string& path) { m_strFixedDevice = path; }
    const std::string& DevicePath() const { return m_strDevice; }
    // A gateway's connection is awaited by the telegram that opens it (the command line),
    // instead of being made while the event loop goes on (the window).
    void SetWaitForConnection(bool wait) { m_bWaitForConnection = wait; }
    // Why the last Open() failed (also written to the communication log); empty after a
    // successful one.
    const std::string& OpenFailure() const { return m_strOpenFailure; }

private:
    bool OpenSerial();
    bool OpenTcp();
    void MarkLineErrors();
    void Fail(const std::string& reason);
    void OnReadyRead();
    void OnError(QSerialPort::SerialPortError error);
    void ReportLost();

    PortDirectory m_Directory;
    QSerialPort m_Port;
    std::unique_ptr<TcpLine> m_pTcp;  // while the device is a gateway
    LineMarks m_Marks;
    bool m_bMarked = false;  // the descriptor marks line errors (PARMRK)
    std::vector<std::uint8_t> m_Received;
    std::string m_strFixedDevice;
    std::string m_strDevice;
    std::string m_strOpenFailure;
    int m_nCommPort = 1;
    int m_nBaud = 2400;
    int m_nCommEvent = 0;
    bool m_bParityNoted = false;
    bool m_bWaitForConnection = false;
};

}  // namespace qexconf
