#pragma once

#include <array>
#include <string>
#include <vector>

#include "decode/decoder.h"
#include "decode/noxa.h"
#include "decode/pulse_counter.h"

namespace qexconf {

// What the device pages make of an answer's facts: the titles and row texts they show it
// under and the commands it leaves open. Plain C++, so that qexconf-cli reports what the
// pages show.

// The column headers of the generic page's record grid, after the record number.
inline constexpr std::array<const char*, 3> kRecordColumnTexts = {"Wert", "Einheit",
                                                                  "Beschreibung"};

// What a meter's application error (CI 70) means, by its code.
inline const char* ApplicationErrorMeaning(std::uint8_t code) {
    static constexpr std::array<const char*, 10> kMeanings = {"nicht n\u00E4her bezeichnet",
                                                              "CI-Feld nicht unterst\u00FCtzt",
                                                              "Puffer zu lang, abgeschnitten",
                                                              "zu viele Datens\u00E4tze",
                                                              "Datensatz vorzeitig beendet",
                                                              "mehr als 10 DIFE",
                                                              "mehr als 10 VIFE",
                                                              "reserviert",
                                                              "Anwendung besch\u00E4ftigt",
                                                              "zu viele Auslesungen"};
    return code < kMeanings.size() ? kMeanings[code] : "reserviert";
}

// "Anwendungsfehler: 8 (Anwendung beschäftigt)"; without a code "Anwendungsfehler".
inline std::string ApplicationErrorText(const ApplicationError& error) {
    if (!error.code) {
        return "Anwendungsfehler";
    }
    return "Anwendungsfehler: " + std::to_string(*error.code) + " (" +
           ApplicationErrorMeaning(*error.code) + ")";
}

// What the record grid shows below the records about the answer as a whole: a meter's
// application error, an answer cut inside a record.
inline std::vector<std::string> AnswerNotes(const DecodedResponse& response) {
    std::vector<std::string> notes;
    if (response.applicationError) {
        notes.push_back(ApplicationErrorText(*response.applicationError));
    }
    if (response.incomplete) {
        notes.emplace_back("Antwort unvollst\u00E4ndig: der letzte Datensatz fehlt");
    }
    return notes;
}

// The column headers of the pulse-counter page's counter grid, after the counter number.
inline constexpr std::array<const char*, 3> kCounterColumnTexts = {
    "Z\u00E4hlerstand", "Momentanwert", "Impulskonstante"};

// The pulse-counter page's model caption: "FENRIK PX-40A" or "FENRIK PX-7T".
inline std::string PulseCounterCaption(PulseCounterModel model) {
    return std::string("FENRIK ") + PulseCounterModelName(model);
}

// The title of the counter groups: "PX-40A-Zählerdaten" or "PX-7T-Zählerdaten".
inline std::string PulseCounterGroupTitle(PulseCounterModel model) {
    return std::string(PulseCounterModelName(model)) + "-Z\u00E4hlerdaten";
}

// A pulse counter takes writes only while none of its protection bits is set.
inline bool PulseCounterWritesOpen(const PulseCounterData& data) {
    return data.writeProtected == 0;
}

// The NOXA page's phase grid: the six values of a phase, one a row.
inline constexpr std::array<const char*, kNoxaPhaseValues> kNoxaPhaseValueTexts = {
    "Energie, Wh", "Wirkleistung, W", "Blindleistung, VAr",
    "Spannung, V", "Strom, A",        "Phasenverschiebung, \u00B0"};

// The NOXA page's manufacturer grid, row by row.
enum NoxaManufacturerRow {
    kNoxaRowCostCentre = 0,
    kNoxaRowSoftwareVersion = 1,
    kNoxaRowBootloaderVersion = 2,
    kNoxaRowRvmHardwareVersion = 3,
    kNoxaRowTemperature = 4,
    kNoxaRowWriteProtection = 5,
    kNoxaRowHardwareVersion = 6,
    kNoxaManufacturerRows = 7,
};
inline constexpr std::array<const char*, kNoxaManufacturerRows> kNoxaManufacturerRowTexts = {
    "Kostenstelle",        "Software Version", "Bootloader Version", "RVM HW Version",
    "Temperatur, \u00B0C", "Schreibschutz",    "Hardware Version"};

// How the NOXA page shows the write protection among the maker's data: "ja" or "nein".
inline const char* NoxaWriteProtectionText(bool writeProtected) {
    return writeProtected ? "ja" : "nein";
}

// The manufacturer grid's values, row by row.
inline std::array<std::string, kNoxaManufacturerRows> NoxaManufacturerRowValues(
    const NoxaData& data) {
    const NoxaManufacturerData& maker = data.manufacturer;
    return {maker.costCentre,        maker.softwareVersion,
            maker.bootloaderVersion, maker.rvmHardwareVersion,
            maker.temperature,       NoxaWriteProtectionText(data.writeProtected),
            maker.hardwareVersion};
}

// Which NOXA commands an answer leaves open. The S0 output, the group's address and baud
// rate and the restart belong to the base address of a group; the ratio to the address that
// reports it; the group boxes are enabled exactly when their commands are not, so that
// their tool tips tell why.
struct NoxaCommandStates {
    bool writeProtect = false;   // "Schreibschutz"
    bool resetCounters = false;  // "Zähler zurücksetzen"
    bool s0 = false;             // S0 configuration and its write
    bool addressAndRestart = false;
    bool ratio = false;

    static NoxaCommandStates Of(const NoxaData& data) {
        return {
            .writeProtect = !data.writeProtected,
            .resetCounters = data.isBaseAddress && !data.writeProtected,
            .s0 = data.isBaseAddress,
            .addressAndRestart = data.isBaseAddress,
            .ratio = data.hasTransformerRatio,
        };
    }
};

}  // namespace qexconf
