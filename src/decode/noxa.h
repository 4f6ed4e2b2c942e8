#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "decode/byte_view.h"

namespace qexconf {

inline constexpr int kNoxaPhases = 3;
inline constexpr int kNoxaPhaseValues = 6;

// The six values of one phase, in this order, as texts in the meter's number formats.
enum NoxaPhaseValue {
    kPhaseEnergy = 0,         // Wh
    kPhaseActivePower = 1,    // W
    kPhaseReactivePower = 2,  // VAr
    kPhaseVoltage = 3,        // V
    kPhaseCurrent = 4,        // A
    kPhaseAngle = 5,          // °
};
using NoxaPhase = std::array<std::string, kNoxaPhaseValues>;

// NOXA meters answer in groups of four addresses: base 1, 5, 9, … and the three after it.
bool IsNoxaBaseAddress(int address);

// The maker's data block of a NOXA answer, as texts in the meter's number formats.
struct NoxaManufacturerData {
    std::string costCentre;
    std::string softwareVersion;
    std::string bootloaderVersion;
    std::string hardwareVersion;     // decimal
    std::string rvmHardwareVersion;  // upper-case hexadecimal
    std::string temperature;         // °C
};

// What a NOXA answer says.
struct NoxaData {
    std::uint8_t statusByte = 0;
    bool writeProtected = false;  // status bit 7
    // The address that answered is the base of its group of four: the S0 output, the address
    // and baud rate of the group and the restart belong to it.
    bool isBaseAddress = false;
    std::array<NoxaPhase, kNoxaPhases> phases;  // phases 1, 2, 3
    NoxaManufacturerData manufacturer;
    // Only the base address + 3 reports the transformer ratio; 0 without it.
    bool hasTransformerRatio = false;
    int transformerRatio = 0;
};

// Reads the NOXA layout at its fixed positions in rx (the frame from its first byte);
// primaryAddress is the address that answered, which decides the address group.
NoxaData DecodeNoxaData(ByteView rx, std::uint8_t primaryAddress);

}  // namespace qexconf
