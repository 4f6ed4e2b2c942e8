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

// What one RSP_UD answer says: who answered, its data records (for every kind) and, for
// the maker's meters, the block of their fixed layout; at most one of those is set.
struct DecodedResponse {
    Identification identification;
    MeterKind kind = MeterKind::Generic;
    std::vector<RecordRow> records;
    std::optional<PulseCounterData> pulseCounter;  // set for MeterKind::PulseCounter
    std::optional<NoxaData> noxa;                  // set for MeterKind::Noxa
};

// Decodes the frame just received, identification taken from the frame. Nothing in the
// frame is rejected: the caller has classified it as a valid long frame, and a frame
// that lies about its content only gives wrong or missing values.
DecodedResponse DecodeResponse(const RxBuffer& rx);

// Decodes a stored device entry copied to the start of rx, with the identification of its
// device-list entry (activation of a meter); the kind follows that identification.
DecodedResponse DecodeResponse(const RxBuffer& rx, const Identification& identification);

}  // namespace qexconf
