#pragma once

#include <cstdint>
#include <string>

namespace qexconf {
class MeasurementLogFile;
class MeterBus;
}  // namespace qexconf

// What a device page needs of the main window: the one bus and the state the pages share.
// The main window implements it; page tests can give the pages a fake.
class IMainServices {
public:
    virtual ~IMainServices() = default;

    // The one bus: the page's meter commands send through its engine and wait for the
    // engine's events; the page asks it whether it polls, and stops polling; its line
    // settings say how a meter is addressed, and a page that wrote a meter's new baud rate
    // sets the line to it (every baud selector follows the bus).
    virtual qexconf::MeterBus& Bus() = 0;
    // The one measurement log, started on the pulse-counter page and ended only by either
    // maker page's "Stop"; polling stopped otherwise leaves it on for the next "Pollen".
    virtual qexconf::MeasurementLogFile& MeasurementLog() = 0;
    // REQ_UD2 now and every seconds to the generic page's meter, whichever page asks.
    virtual void StartPolling(int seconds) = 0;
    // After a meter acknowledged a new primary or secondary address: the device entry, the
    // meter grid and all device pages follow.
    virtual void UpdatePrimaryAddress(std::uint8_t address) = 0;
    virtual void UpdateSecondaryAddress(const std::string& identification) = 0;
    // Address of the write-protection telegram in primary mode (254).
    virtual std::uint8_t ProtectAddress() const = 0;
};
