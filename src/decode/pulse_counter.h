#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "decode/byte_view.h"

namespace qexconf {

// The maker's pulse counters; the version byte tells the model.
enum class PulseCounterModel { Px40A, Px7T };

// PX-40A for versions 113 … 130, PX-7T for 200 … 209, nothing otherwise.
std::optional<PulseCounterModel> PulseCounterModelOf(std::uint8_t version);
// 10 for the PX-40A, 3 for the PX-7T.
int CounterCountOf(PulseCounterModel model);
// "PX-40A" or "PX-7T".
const char* PulseCounterModelName(PulseCounterModel model);

// The values of one counter, as texts in the meter's number formats.
struct CounterValues {
    std::string meterReading;    // integer
    std::string momentaryValue;  // integer
    std::string pulseConstant;   // three decimals
};

// What a pulse counter's answer says.
struct PulseCounterData {
    PulseCounterModel model = PulseCounterModel::Px40A;
    // Status bits 6–7 (0 … 3); 0: the meter accepts writes.
    int writeProtected = 0;
    // Counter k + 1 at index k: the model's count when the first DIF is 0x06, none otherwise.
    std::vector<CounterValues> counters;
    // Seconds, at least 60.
    int storageInterval = 60;
};

// Reads the counter block at its fixed positions in rx (the frame from its first byte).
PulseCounterData DecodePulseCounterData(ByteView rx, PulseCounterModel model);

}  // namespace qexconf
