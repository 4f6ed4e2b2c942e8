#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace qexconf {

class PortDirectory;
struct BaudRate;

// Kinds of notification a serial line reports, as the engine reads them.
enum CommEventKind : int {
    kCommEventReceive = 2,
    kCommEventBreak = 1001,
    kCommEventFrame = 1004,
    kCommEventRxParity = 1009,
    // The device went away or the gateway dropped the connection while the port was open.
    kCommEventPortLost = 1100,
};

// The serial facility the engine needs: the operations of a serial-communications control.
// Implemented by CCOMPort over a real device (or a TCP gateway, TcpLine) and by the
// simulated bus.
class ISerialLine {
public:
    virtual ~ISerialLine() = default;

    virtual bool IsOpen() const = 0;                               // PortOpen (read)
    virtual void Close() = 0;                                      // PortOpen = false
    virtual bool Open() = 0;                                       // PortOpen = true
    virtual bool SetCommPort(int port) = 0;                        // CommPort, 1 ... 19
    virtual void SetBaud(const BaudRate& rate) = 0;                // a row of kBaudRates, 8E1
    virtual void SetRThreshold(int bytes) = 0;                     // notify every n bytes
    virtual void SetInputLen(int bytes) = 0;                       // 0: read everything
    virtual bool Output(std::span<const std::uint8_t> bytes) = 0;  // whole frame at once
    virtual int InBufferCount() const = 0;                         // bytes waiting
    virtual std::vector<std::uint8_t> Input() = 0;                 // take the waiting bytes
    virtual int CommEvent() const = 0;                             // kind of last notification
    // The devices behind COM1 ... COM19, for the port selector; nullptr for a line
    // without port numbers.
    virtual PortDirectory* Ports() { return nullptr; }
    // The line reaches the bus through a network (a gateway), whose delays are longer and
    // less even than a converter's.
    virtual bool ThroughNetwork() const { return false; }

    // The notification (OnComm): called on the event loop's thread, after which the
    // handler reads CommEvent() and the waiting bytes.
    void SetNotify(std::function<void()> onComm) { m_OnComm = std::move(onComm); }
    // Lines the line itself wants in the communication log (a refused parity, a device
    // that went away).
    void SetInfoSink(std::function<void(const std::string&)> sink) { m_InfoSink = std::move(sink); }

protected:
    void Notify() {
        if (m_OnComm) {
            m_OnComm();
        }
    }
    void Info(const std::string& line) {
        if (m_InfoSink) {
            m_InfoSink(line);
        }
    }

private:
    std::function<void()> m_OnComm;
    std::function<void(const std::string&)> m_InfoSink;
};

// One baud-rate entry: combo text, settings string, response time-out T in ms.
struct BaudRate {
    const char* text;
    const char* settings;
    int responseTimeoutMs;
    int baud;
};

inline constexpr BaudRate kBaudRates[] = {
    {"300", "300,e,8,1", 10000, 300},      {"600", "600,e,8,1", 5000, 600},
    {"1200", "1200,e,8,1", 3000, 1200},    {"2400", "2400,e,8,1", 2000, 2400},
    {"4800", "4800,e,8,1", 2000, 4800},    {"9600", "9600,e,8,1", 1000, 9600},
    {"19200", "19200,e,8,1", 1000, 19200}, {"38400", "38400,e,8,1", 1000, 38400},
};
inline constexpr int kBaudRateCount = 8;
inline constexpr int kDefaultBaudIndex = 3;  // "2400"
inline constexpr int kPortCount = 19;        // COM1 ... COM19

// Index into kBaudRates for a baud rate in bit/s, or -1.
int BaudIndexOf(int baud);
// The row of kBaudRates for a baud rate in bit/s, or nullptr when the table has none.
const BaudRate* BaudRateOf(int baud);

}  // namespace qexconf
