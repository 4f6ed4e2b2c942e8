#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace qexconf {

// A serial device present on the machine.
struct PortDevice {
    std::string path;          // "/dev/ttyUSB0"
    std::string stablePath;    // "/dev/serial/by-id/usb-FTDI_...", empty when there is none
    std::string manufacturer;  // "FTDI"
    std::string description;   // "FT232R USB UART"
    std::string serialNumber;  // "A10K1234"
};

// "COM1 = /dev/ttyUSB0 (FTDI FT232R USB UART, S/N A10K1234)"; the parenthesis is left out
// when the device tells nothing about itself.
std::string PortText(int port, const PortDevice& device);

// Why a port could not be opened.
enum class OpenFailure { NoDevice, Busy, AccessDenied, Refused, Unreachable };

// The errno of a failed open() of a device, as one of the reasons.
OpenFailure OpenFailureOfErrno(int error);
// The line for the communication log and the command line's standard error.
std::string OpenFailureText(OpenFailure failure, const std::string& device);

// Which device stands behind COM1 ... COM19. A port is tied to its device when the
// operator chooses it (and at start), never again behind his back: a converter that was
// unplugged makes the port fail instead of letting COM1 become another device. The
// device is the stable /dev/serial/by-id/ name where there is one, so that a converter
// plugged back in on another ttyUSB is found again.
//
// A converter keeps its number for the whole session, also while it is unplugged. The
// converters present at start are numbered from COM1 in a fixed order, USB serial
// converters first (ttyUSB*), then ttyACM*, then ttyS*, each by number; one that appears
// later takes the lowest number still free, so that a converter plugged in beside a
// built-in ttyS0 gets a port of its own instead of pushing ttyS0 aside. QEXCONF_COM<n>
// names a device (or tcp://HOST:PORT) of its own, and its number is never given away.
class PortDirectory {
public:
    using DeviceLister = std::function<std::vector<PortDevice>()>;
    using Override = std::function<std::string(int port)>;

    PortDirectory(DeviceLister lister, Override overrideOf);

    // Reads the list of present devices again (the port selector is being opened).
    void Refresh();
    // The operator chose COMn: its device is fixed from now on. Gives the status text.
    std::string Choose(int port);
    // The tooltip of COMn: the fixed device, or the one a choice would fix now.
    std::string Describe(int port) const;
    // The device to open for COMn, fixing it first if COMn was never chosen or nothing
    // was there when it was. Empty when there is no device for it.
    std::string DeviceFor(int port);

private:
    struct Mapping {
        std::string device;  // what is opened; empty: nothing was there
        std::string text;    // PortText, or the override's text
        std::string overridden;
    };
    Mapping Candidate(int port) const;
    const PortDevice* Present(const std::string& device) const;
    void NumberNewcomers();

    DeviceLister m_Lister;
    Override m_Override;
    std::vector<PortDevice> m_Present;      // converters in the order they are numbered
    std::map<int, std::string> m_Numbered;  // COMn: the device's stable name, or its path
    std::map<int, Mapping> m_Fixed;
};

}  // namespace qexconf
