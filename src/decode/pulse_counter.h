#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "decode/byte_view.h"

namespace qexconf {

// The maker's pulse counters; the version byte tells the model.
enum class PulseCounterModel { Px40A, Px7T };

// PX-40A for versions 113 … 130, PX-7T for 200 … 209, nothing otherwise.
std::optional<PulseCounterModel> PulseCounterModelOf(std::uint8_t version);
// 10 for the PX-40A, 3 for the PX-7T.
int CounterCountOf(PulseCounterModel model);

inline constexpr int kCounterGridRows = 10;

// One row of the counter grid 1011 (grid row k + 1 for counter k). All texts empty when the
// counter was not read.
struct CounterRow {
    std::string number;          // column 0, "%i" of k + 1
    std::string meterReading;    // column 1 "Zählerstand"
    std::string momentaryValue;  // column 2 "Momentanwert"
    std::string pulseConstant;   // column 3 "Impulskonstante"
};

// Everything the pulse-counter page shows of one answer. The page first clears every cell
// of rows 1 … 10 of grid 1011 to an empty black text, then writes the rows below, all in
// black (values from an answer are never red).
struct PulseCounterData {
    PulseCounterModel model = PulseCounterModel::Px40A;
    std::string caption;           // label 1070: "FENRIK PX-40A" or "FENRIK PX-7T"
    std::string groupTitle;        // group boxes 1023 and 1073: "PX-40A-Zählerdaten" …
    bool showPicture1061 = false;  // PX-40A picture; 1063 is shown when this is false
    bool showPicture1063 = false;  // PX-7T picture

    // m_bWriteProtected: status bits 6–7 (0 … 3), 0 = not protected.
    int writeProtected = 0;
    // 1019, 1018, 1012, 1016, the grid 1011, 1041, 1042 and 1045: enabled exactly when
    // writeProtected is 0, disabled otherwise.
    bool writeControlsEnabled = false;

    // Counters read: the model's count when the first DIF is 0x06, else 0 (grid stays empty).
    int countersRead = 0;
    std::array<CounterRow, kCounterGridRows> rows;

    // m_nStorageInterval in seconds, at least 60, for edit 1012 (text colour black).
    int storageInterval = 60;
};

// Reads the counter block at its fixed positions in rx (the frame from its first byte).
PulseCounterData DecodePulseCounterData(ByteView rx, PulseCounterModel model);

}  // namespace qexconf
