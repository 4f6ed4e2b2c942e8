/*
 * Decodes a received long frame into a DecodedResponse. The one-argument DecodeResponse checks the
 * length and the C field first, then lets the CI field decide how much of the identification can
 * be read from the frame. The two-argument overload decodes the content by CI field and adds the
 * maker's own block, chosen from manufacturer and version. A stored device entry starts at that
 * overload, with the identification of its device-list entry.
 */
#include "decode/decoder.h"

#include <cctype>

#include "decode/fixed_structure.h"
#include "decode/value_text.h"

namespace qexconf {

namespace {

// Offsets count from 0 at the first start byte: 68 L L 68 fill 0 to 3, so C is at 4.
constexpr std::size_t kAddress = 5;
constexpr std::size_t kIdentification = 7;
constexpr std::size_t kManufacturer = 11;
constexpr std::size_t kVersion = 13;
constexpr std::size_t kMedium = 14;
constexpr std::size_t kIdentificationLength = 8;
constexpr std::size_t kControlInformation = 6;
constexpr std::size_t kControl = 4;
constexpr std::uint8_t kApplicationError = 0x70;
constexpr std::uint8_t kFixedStructure = 0x73;
constexpr std::uint8_t kWithoutHeader = 0x78;
// Access number, status and configuration (four bytes), no identification.
constexpr std::uint8_t kShortHeader = 0x7A;
constexpr std::uint8_t kLengthOfTheShortHeader = 7;
// C A CI and the twelve bytes of the data header (identification to signature).
constexpr std::uint8_t kLengthOfTheHeader = 15;
// C, A and CI: a frame with less names neither its kind nor its sender.
constexpr std::uint8_t kLengthOfTheAddressFields = 3;
// 68 L L 68 C A CI: a CI 70 answer with L = 3 carries no error code.
constexpr std::size_t kErrorCode = 7;
// L leaves out these four start bytes, so L + 4 is the offset just behind the last byte that L
// covers.
constexpr std::size_t kFrameHead = 4;

bool IsOneOf(std::string_view text, std::initializer_list<std::string_view> candidates) {
    for (std::string_view candidate : candidates) {
        if (text == candidate) {
            return true;
        }
    }
    return false;
}

// atoi: blanks, sign, leading digits; 0 when there are none. Kept as one byte, as an
// address or version is.
std::uint8_t LeadingNumberAsByte(const std::string& text) {
    std::size_t i = 0;
    // The cast matters: std::isspace and std::isdigit are undefined for a negative char, which a
    // byte above 0x7F can be.
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    unsigned value = 0;
    // "300" runs 3, 30, 300 & 0xFF = 44; reducing at each step also keeps a long row of digits
    // from overflowing.
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        // Only the low byte survives, so the digits can be taken modulo 256.
        value = (value * 10 + static_cast<unsigned>(text[i] - '0')) & 0xFFu;
    }
    // Unsigned subtraction wraps, so "-1" gives 255.
    return static_cast<std::uint8_t>(negative ? 0u - value : value);
}

// The ACD and DFC bits (0x20, 0x10) may be set in an answer.
bool IsAnswer(std::uint8_t control) {
    return (control & 0xCF) == 0x08;
}

// Answers that carry the twelve-byte data header in front of their records.
bool HasLongHeader(std::uint8_t controlInformation) {
    // Decided by exclusion: a CI code not listed here counts as having the long header, and so
    // needs an L of at least 15.
    return controlInformation != kApplicationError && controlInformation != kFixedStructure &&
           controlInformation != kWithoutHeader && controlInformation != kShortHeader;
}

bool HeaderCutShort(ByteView frame) {
    const std::uint8_t controlInformation = frame.At(kControlInformation);
    if (controlInformation == kShortHeader) {
        return frame.At(1) < kLengthOfTheShortHeader;
    }
    return HasLongHeader(controlInformation) && frame.At(1) < kLengthOfTheHeader;
}

}  // namespace

const char* LongFrameFunctionName(std::uint8_t control) {
    if (IsAnswer(control)) {
        return "RSP_UD";
    }
    // The FCB (0x20) toggles from one SND_UD to the next.
    if ((control & 0xDF) == 0x53) {
        return "SND_UD";
    }
    return "unknown";
}

const char* MeterKindName(MeterKind kind) {
    switch (kind) {
        case MeterKind::PulseCounter:
            return "PulseCounter";
        case MeterKind::Noxa:
            return "Noxa";
        case MeterKind::Generic:
            break;
    }
    return "Generic";
}

// 0x44B8 splits into 17, 5 and 24, and adding 0x40 to each gives "QEX". Values 1 to 26 give A to
// Z; 27 to 31 give the five characters behind Z.
std::string ManufacturerCodeToText(std::uint16_t code) {
    return {static_cast<char>(((code >> 10) & 0x1F) + 0x40),
            static_cast<char>(((code >> 5) & 0x1F) + 0x40),
            static_cast<char>((code & 0x1F) + 0x40)};
}

// Bytes 78 56 34 12 give "12345678".
std::string IdentificationText(ByteView frame) {
    return FormatHexBytesLastFirst(frame, kIdentification, 4);
}

// Reads fixed offsets without a look at L or CI, so the caller has to rule out a short or missing
// header first.
Identification ReadIdentification(ByteView rx) {
    Identification identification;
    identification.primaryAddress = rx.At(kAddress);
    identification.secondaryAddress = IdentificationText(rx);
    identification.manufacturer = ManufacturerCodeToText(
        static_cast<std::uint16_t>(rx.UnsignedLittleEndian(kManufacturer, 2)));
    identification.version = rx.At(kVersion);
    identification.medium = rx.At(kMedium);
    return identification;
}

Identification IdentificationFromTexts(const std::array<std::string, 5>& cells) {
    Identification identification;
    identification.primaryAddress = LeadingNumberAsByte(cells[0]);
    identification.secondaryAddress = cells[1];
    // "1234" becomes "00001234"; a longer text stays uncut. The comparison also keeps the unsigned
    // subtraction below from wrapping.
    if (identification.secondaryAddress.size() < kIdentificationLength) {
        identification.secondaryAddress.insert(
            0, kIdentificationLength - identification.secondaryAddress.size(), '0');
    }
    identification.manufacturer = cells[2];
    identification.version = LeadingNumberAsByte(cells[3]);
    identification.medium = LeadingNumberAsByte(cells[4]);
    return identification;
}

// QEX stands in both lists, so its version decides: 112 is Noxa, 113 a pulse counter. MUZ with 113
// is Generic.
MeterKind DecideMeterKind(std::string_view manufacturer, std::uint8_t version) {
    if (IsOneOf(manufacturer, {"QEX", "HOK", "RAJ"}) && PulseCounterModelOf(version)) {
        return MeterKind::PulseCounter;
    }
    if (IsOneOf(manufacturer, {"MUZ", "QEX"}) &&
        (version == 67 || (version >= 100 && version <= 112))) {
        return MeterKind::Noxa;
    }
    return MeterKind::Generic;
}

DecodedResponse DecodeResponse(const RxBuffer& rx) {
    const ByteView view(rx);
    Identification address;
    if (view.At(1) < kLengthOfTheAddressFields) {
        DecodedResponse empty;
        empty.incomplete = true;
        return empty;
    }
    address.primaryAddress = view.At(kAddress);
    // The C field is tested before the CI field, since data sent to a meter would otherwise be
    // decoded as its answer.
    if (!IsAnswer(view.At(kControl))) {
        DecodedResponse request;
        request.identification = address;
        request.notAnAnswer = view.At(kControl);
        return request;
    }
    const std::uint8_t controlInformation = view.At(kControlInformation);
    // Only the address is known here. The manufacturer stays empty, which makes the kind Generic,
    // so no maker's block is decoded. A short header that is cut off goes to the next branch
    // instead.
    if (controlInformation == kApplicationError || controlInformation == kWithoutHeader ||
        (controlInformation == kShortHeader && !HeaderCutShort(view))) {
        return DecodeResponse(rx, address);
    }
    if (HeaderCutShort(view)) {
        // What stands where the header should be is checksum, stop byte and filler.
        DecodedResponse response = DecodeResponse(rx, address);
        // Set after the call, because the overload assigns incomplete from what it found in the
        // records.
        response.incomplete = true;
        return response;
    }
    Identification identification = ReadIdentification(view);
    if (view.At(kControlInformation) == kFixedStructure) {
        // Bytes 11–14 are access number, status and units here; no maker, no version.
        identification.manufacturer.clear();
        identification.version = 0;
        // This call is for the medium only, whose bits lie in both unit bytes; the overload
        // decodes the structure again for the counters.
        identification.medium = DecodeFixedStructure(view).medium;
    }
    return DecodeResponse(rx, identification);
}

DecodedResponse DecodeResponse(const RxBuffer& rx, const Identification& identification) {
    const ByteView view(rx);
    DecodedResponse response;
    response.identification = identification;
    const std::uint8_t controlInformation = view.At(kControlInformation);
    if (controlInformation == kApplicationError) {
        ApplicationError error;
        // L = 3 gives 7 > 7, so the code stays unset; L = 4 gives 8 > 7, and byte 7 is the code.
        if (std::size_t{view.At(1)} + kFrameHead > kErrorCode) {
            error.code = view.At(kErrorCode);
        }
        response.applicationError = error;
    } else if (controlInformation == kFixedStructure) {
        FixedStructureAnswer fixed = DecodeFixedStructure(view);
        response.fixedStructure =
            FixedStructure{fixed.accessNumber, fixed.status, (fixed.status & 0x80) != 0,
                           (fixed.status & 0x40) != 0};
        response.records = std::move(fixed.counters.rows);
        response.incomplete = fixed.counters.incomplete;
    } else {
        RecordTable table = DecodeRecords(view);
        response.records = std::move(table.rows);
        response.incomplete = table.incomplete;
    }
    response.kind = DecideMeterKind(identification.manufacturer, identification.version);
    // The dereference below is valid because DecideMeterKind returns PulseCounter only when
    // PulseCounterModelOf has a value for this same version.
    if (response.kind == MeterKind::PulseCounter) {
        response.pulseCounter =
            DecodePulseCounterData(view, *PulseCounterModelOf(identification.version));
    } else if (response.kind == MeterKind::Noxa) {
        response.noxa = DecodeNoxaData(view, identification.primaryAddress);
    }
    return response;
}

}  // namespace qexconf
