#pragma once

#include <cstdint>
#include <string>

#include <QString>

namespace qexconf {
class CEngine;
class MeasurementLogFile;
}  // namespace qexconf

// What a device page needs of the main window: the one engine and the state the pages
// share. The main window implements it; page tests can give the pages a fake.
class IMainServices {
public:
    virtual ~IMainServices() = default;

    // The one transaction engine: the page's meter commands send through it and wait for
    // its events; the page itself asks it whether it polls, and stops polling.
    virtual qexconf::CEngine& Engine() = 0;
    // The one measurement log, started on the pulse-counter page and ended only by either
    // maker page's "Stop"; polling stopped otherwise leaves it on for the next "Pollen".
    virtual qexconf::MeasurementLogFile& MeasurementLog() = 0;
    // REQ_UD2 now and every seconds to the generic page's meter, whichever page asks.
    virtual void StartPolling(int seconds) = 0;
    // The network page's addressing mode: 0 "Primär", 1 "Sekundär" (telegrams go to 253).
    virtual int AddressMode() = 0;
    // After a meter acknowledged a new primary or secondary address: the device entry, the
    // meter grid and all device pages follow.
    virtual void UpdatePrimaryAddress(std::uint8_t address) = 0;
    virtual void UpdateSecondaryAddress(const std::string& identification) = 0;
    // Shows the baud rate in all four baud selectors (the network page's drives the port).
    virtual void SyncBaudCombos(const QString& baudText) = 0;
    // Address of the write-protection telegram in primary mode (254).
    virtual std::uint8_t ProtectAddress() const = 0;
};
