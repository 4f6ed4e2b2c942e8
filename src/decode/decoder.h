#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decode/byte_view.h"
#include "decode/noxa.h"
#include "decode/pulse_counter.h"
#include "decode/records.h"

namespace qexconf {

// What kind of meter answered: the maker's pulse counters, its NOXA, or any other.
enum class MeterKind { Generic, PulseCounter, Noxa };

// "Generic", "PulseCounter" or "Noxa".
const char* MeterKindName(MeterKind kind);

// Who answered: the meter's address, identification number, manufacturer, version, medium.
struct Identification {
    std::uint8_t primaryAddress = 0;
    std::string secondaryAddress;  // identification number, eight lower-case hex characters
    std::string manufacturer;      // three letters
    std::uint8_t version = 0;
    std::uint8_t medium = 0;
};

// The three letters of an EN 13757-3 manufacturer code, five bits each, bit 15 ignored;
// a code of 0 gives "@@@".
std::string ManufacturerCodeToText(std::uint16_t code);

// Bytes 10, 9, 8, 7 of the frame, each "%02x": the digits are not checked, as meters
// with a BCD fault still have to be found and addressed.
std::string IdentificationText(ByteView frame);

// The identification of the long frame at the start of rx (bytes 5, 7–10, 11–12, 13, 14).
Identification ReadIdentification(ByteView rx);

// The identification from the texts a device-list entry holds (primary address,
// identification, manufacturer, version, medium), used when a meter is activated: numbers
// are read from their leading digits (0 if none) and kept as one byte; the identification
// text is padded with leading "0" to eight characters.
Identification IdentificationFromTexts(const std::array<std::string, 5>& cells);

// Decided from the manufacturer text and the version (bounds inclusive):
// "QEX"/"HOK"/"RAJ" with 113–130 or 200–209: pulse counter; then "MUZ"/"QEX" with 67 or
// 100–112: NOXA; everything else generic.
MeterKind DecideMeterKind(std::string_view manufacturer, std::uint8_t version);

// CI 70: the meter reports that it could not answer with data. The code is the byte after
// the CI field, when the frame holds one (EN 13757-3: 0 unspecified, 1 unimplemented CI,
// 2 buffer too long, 3 too many records, 4 premature end of record, 5 more than 10 DIFEs,
// 6 more than 10 VIFEs, 8 application busy, 9 too many readouts).
struct ApplicationError {
    std::optional<std::uint8_t> code;
};

// CI 73: the fixed data structure, an identification, an access number, a status byte, a
// medium and two counters; the counters are the answer's records.
struct FixedStructure {
    std::uint8_t accessNumber = 0;
    std::uint8_t status = 0;
    bool countersBinary = false;    // status bit 7; decimal (BCD) otherwise
    bool countersHistoric = false;  // status bit 6: the values of a fixed date
};

// What the C field of a long frame says it is: "RSP_UD" (08, 18, 28, 38: a meter's answer),
// "SND_UD" (53, 73: data the master sends to a meter), "unknown" for any other.
const char* LongFrameFunctionName(std::uint8_t control);

// What one RSP_UD answer says: who answered, its data records (for every kind) and, for
// the maker's meters, the block of their fixed layout; at most one of those is set.
struct DecodedResponse {
    Identification identification;
    MeterKind kind = MeterKind::Generic;
    std::vector<RecordRow> records;
    // A record did not fit in the frame or broke the record rules (more than ten DIFEs or
    // VIFEs, a reserved LVAR) and neither it nor anything behind it is among records; or the
    // data header is cut short, and the answer carries no identification.
    bool incomplete = false;
    // The C field of a long frame that is not an RSP_UD (a SND_UD heard on the line): nothing
    // but its address is decoded.
    std::optional<std::uint8_t> notAnAnswer;
    std::optional<ApplicationError> applicationError;  // CI 70: no identification, no records
    std::optional<FixedStructure> fixedStructure;      // CI 73
    std::optional<PulseCounterData> pulseCounter;      // set for MeterKind::PulseCounter
    std::optional<NoxaData> noxa;                      // set for MeterKind::Noxa
};

// Decodes the frame just received, identification taken from the frame (of a CI 70 or CI 78
// answer, and of one whose header is cut short, only the address: the rest of the header is
// not there). A frame that is not an RSP_UD is only named. Otherwise nothing in the frame is
// rejected: the caller has classified it as a valid long frame, and a frame that lies about its
// content only gives wrong or missing values.
DecodedResponse DecodeResponse(const RxBuffer& rx);

// Decodes a stored device entry copied to the start of rx, with the identification of its
// device-list entry (activation of a meter); the kind follows that identification.
DecodedResponse DecodeResponse(const RxBuffer& rx, const Identification& identification);

}  // namespace qexconf
