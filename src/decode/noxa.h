#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "decode/byte_view.h"

namespace qexconf {

inline constexpr int kNoxaPhases = 3;
inline constexpr int kNoxaPhaseRows = 6;
inline constexpr int kNoxaManufacturerRows = 7;

// NOXA meters answer in groups of four addresses: base 1, 5, 9, … and the three after it.
bool IsNoxaBaseAddress(int address);

// Everything the NOXA page shows of one answer. Every text below is written in black; the
// page first empties column 1 of the manufacturer grid 1095 (rows 0 … 6, centred) and
// rows 1 … 6 × columns 1 … 3 of the phase grid 1085.
struct NoxaData {
    std::uint8_t statusByte = 0;  // m_nStatusByte
    // Check boxes 1100 … 1107 labelled "8" … "1": statusBits[b] is bit b, so box "8" shows
    // statusBits[7] and box "1" statusBits[0].
    std::array<bool, 8> statusBits{};
    bool writeProtected = false;  // m_bWriteProtected, status bit 7

    // Primary-address combo box 1099 (its list "1", "5", … "97"): first delete item 0 when
    // its text is not "1" (an address inserted by an earlier answer). Then, at a base
    // address, select the item whose text equals addressText (no selection when there is
    // none, e.g. 101); at any other address insert addressText as item 0 and select it.
    std::string addressText;  // "%i" of the page's m_nPrimaryAddress
    bool isBaseAddress = false;

    // Phase grid 1085: phases[p - 1][r - 1] is column p, row r (1 "Energie, Wh",
    // 2 "Wirkleistung, W", 3 "Blindleistung, VAr", 4 "Spannung, V", 5 "Strom, A",
    // 6 "Phasenverschiebung, °").
    std::array<std::array<std::string, kNoxaPhaseRows>, kNoxaPhases> phases;

    // Manufacturer grid 1095, column 1, rows 0 … 6: "Kostenstelle", "Software Version",
    // "Bootloader Version", "RVM HW Version", "Temperatur, °C", "Schreibschutz" ("ja" or
    // "nein"), "Hardware Version".
    std::array<std::string, kNoxaManufacturerRows> manufacturerRows;

    // m_nTransformerRatio for edit 1093 (text colour black); 0 when the frame has no ratio
    // record (it has one only at base address + 3).
    int transformerRatio = 0;
    bool hasTransformerRatio = false;

    // Enabled states of the page's controls.
    bool writeProtectButtonEnabled = false;  // "Schreibschutz" 1080
    bool resetCountersEnabled = false;       // "Zähler zurücksetzen" 1092
    bool s0ControlsEnabled = false;          // S0 combo 1097 and its "<--Schreiben" 1098
    bool s0GroupBoxEnabled = false;          // group box "S0 Konfigurierung" 1110 (tooltip)
    // Primary-address combo 1099 and 1077, baud-rate combo 1076 and 1079, "NOXA Neustart" 1096.
    bool addressControlsEnabled = false;
    bool ratioControlsEnabled = false;  // ratio edit 1093 and its "<--Schreiben" 1094
    bool ratioGroupBoxEnabled = false;  // group box "Wandlerverhältnis (5 - 1200)" 1109 (tooltip)
};

// Reads the NOXA layout at its fixed positions in rx (the frame from its first byte);
// primaryAddress is the page's m_nPrimaryAddress, which decides the address group.
NoxaData DecodeNoxaData(ByteView rx, std::uint8_t primaryAddress);

}  // namespace qexconf
