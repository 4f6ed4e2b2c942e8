#include "decode/records.h"

#include <array>

#include "decode/dates.h"
#include "decode/value_text.h"
#include "decode/vif.h"

namespace qexconf {

namespace {

// Bytes in front of the C field: 68 L L 68.
constexpr std::size_t kFrameHead = 4;
constexpr std::size_t kControlInformation = 6;
constexpr std::size_t kBehindControlInformation = 7;
constexpr std::size_t kBehindLongHeader = 19;
constexpr std::uint8_t kMostSignificantFirst = 0x76;
constexpr std::uint8_t kWithoutHeader = 0x78;
// CI 7A: access number, status and the two configuration bytes, no identification.
constexpr std::uint8_t kShortHeader = 0x7A;
constexpr std::size_t kBehindShortHeader = 11;
// EN 13757-3 allows ten DIFEs and ten VIFEs; a meter that sends more answers with an error.
constexpr std::size_t kMostExtensions = 10;
constexpr std::uint8_t kManufacturerData = 0x0F;
constexpr std::uint8_t kMoreRecordsFollow = 0x1F;
constexpr std::uint8_t kPlainTextVif = 0x7C;
constexpr std::uint8_t kVifDate = 0x6C;
constexpr std::uint8_t kVifDateTime = 0x6D;

// Reads extension bytes up to and including the first one with bit 7 clear; nothing when
// the chain runs to the end of the frame or holds more than ten bytes.
std::optional<std::vector<std::uint8_t>> ReadExtensionChain(ByteView frame, std::size_t& position) {
    std::vector<std::uint8_t> chain;
    while (frame.Contains(position) && chain.size() < kMostExtensions) {
        const std::uint8_t byte = frame.At(position++);
        chain.push_back(byte);
        if ((byte & 0x80) == 0) {
            return chain;
        }
    }
    return std::nullopt;
}

// The DIF's storage bit and function field, then per DIFE four more storage bits, two
// tariff bits and one subunit bit, least significant first.
RecordRegister RegisterOf(std::uint8_t dif, const std::vector<std::uint8_t>& difes) {
    RecordRegister where;
    where.function = static_cast<RecordFunction>((dif >> 4) & 3);
    where.storage = (dif >> 6) & 1u;
    unsigned storageShift = 1;
    unsigned tariffShift = 0;
    unsigned subunitShift = 0;
    for (std::uint8_t dife : difes) {
        if (storageShift < 64) {
            where.storage |= std::uint64_t{dife & 0x0Fu} << storageShift;
        }
        if (tariffShift < 32) {
            where.tariff |= std::uint32_t{(dife >> 4) & 3u} << tariffShift;
        }
        if (subunitShift < 32) {
            where.subunit |= std::uint32_t{(dife >> 6) & 1u} << subunitShift;
        }
        storageShift += 4;
        tariffShift += 2;
        subunitShift += 1;
    }
    return where;
}

// Length of the data field for each DIF data field code; the variable-length code 0xD
// and the special functions 0xF are handled apart.
constexpr std::array<std::size_t, 16> kFieldLengths = {0, 1, 2, 3, 4, 4, 6, 8,
                                                       0, 1, 2, 3, 4, 0, 6, 0};

// A decimal field of digits 0–9, sent most significant first: its number. A top digit F
// makes it negative. Any other digit A–F is a meter's error mark: no number.
std::optional<std::int64_t> DecimalNumber(const std::string& digits) {
    std::size_t first = 0;
    bool negative = false;
    if (!digits.empty() && digits.front() == '-') {
        negative = true;
        first = 1;
    } else if (!digits.empty() && digits.front() == 'f') {
        negative = true;
        first = 1;
    }
    if (first == digits.size()) {
        return std::nullopt;
    }
    std::int64_t number = 0;
    for (std::size_t i = first; i < digits.size(); ++i) {
        if (digits[i] < '0' || digits[i] > '9') {
            return std::nullopt;
        }
        number = number * 10 + (digits[i] - '0');
    }
    return negative ? -number : number;
}

void ReadDecimalField(ByteView field, std::size_t length, RawRecord& record) {
    const std::string digits = FormatHexBytesLastFirst(field, 0, length);
    record.number = DecimalNumber(digits);
    if (record.number && digits.front() == 'f') {
        record.value = "-" + digits.substr(1);
    } else {
        record.value = digits;
    }
}

// A date (and time) field of type G, F or I, when the record's VIF or a VIFE makes it one.
bool ReadDateField(ByteView field, RawRecord& record) {
    const std::uint8_t coding = record.dif & 0x0F;
    const std::uint8_t quantity = record.vif & 0x7F;
    const bool dateVife = HasTimePointVife(record.vif, record.vifes);
    if (coding == 0x2 && (quantity == kVifDate || dateVife)) {
        const std::array<std::uint8_t, 2> date = {field.At(0), field.At(1)};
        record.value = FormatDateTypeG(date);
        record.iso = IsoDateTypeG(date);
        return true;
    }
    if (coding == 0x4 && (quantity == kVifDateTime || dateVife)) {
        const std::array<std::uint8_t, 4> dateTime = {field.At(0), field.At(1), field.At(2),
                                                      field.At(3)};
        record.value = FormatDateTimeTypeF(dateTime);
        record.iso = IsoDateTimeTypeF(dateTime);
        return true;
    }
    if (coding == 0x6 && (quantity == kVifDateTime || dateVife)) {
        const std::array<std::uint8_t, 6> dateTime = {field.At(0), field.At(1), field.At(2),
                                                      field.At(3), field.At(4), field.At(5)};
        record.value = FormatDateTimeTypeI(dateTime);
        record.iso = IsoDateTimeTypeI(dateTime);
        return true;
    }
    return false;
}

// A fixed-length field, its bytes least significant first.
void ReadFixedField(ByteView field, RawRecord& record) {
    const std::uint8_t coding = record.dif & 0x0F;
    if (ReadDateField(field, record)) {
        return;
    }
    switch (coding) {
        case 0x0:
        case 0x8:
            return;
        case 0x5:
            record.real = field.RealLittleEndian(0);
            record.value = FormatScaledReal(field.RealLittleEndian(0), 0);
            return;
        case 0x9:
        case 0xA:
        case 0xB:
        case 0xC:
        case 0xE:
            ReadDecimalField(field, kFieldLengths[coding], record);
            return;
        default:
            record.number = field.SignedLittleEndian(0, kFieldLengths[coding]);
            record.value = FormatInteger(*record.number);
            return;
    }
}

// The count bytes of a data field from position on, least significant first as the
// decoding reads them: a CI 76 answer sends them most significant first, so they are turned
// around into turned.
ByteView FieldBytes(ByteView frame, std::size_t position, std::size_t count,
                    bool mostSignificantFirst, std::vector<std::uint8_t>& turned) {
    const ByteView field = frame.Part(position, count);
    if (!mostSignificantFirst) {
        return field;
    }
    turned.assign(field.Size(), 0);
    for (std::size_t i = 0; i < field.Size(); ++i) {
        turned[i] = field.At(field.Size() - 1 - i);
    }
    return ByteView(turned);
}

// The length of the data behind an LVAR byte below F7.
std::size_t VariableLength(std::uint8_t lvar) {
    if (lvar == 0xF6) {
        return 64;
    }
    if (lvar == 0xF5) {
        return 48;
    }
    if (lvar >= 0xF0) {
        return 4 * (lvar - 0xECu);
    }
    if (lvar >= 0xC0) {
        return lvar & 0x0Fu;
    }
    return lvar;
}

void ReadVariableData(ByteView data, std::uint8_t lvar, RawRecord& record) {
    if (lvar < 0xC0) {
        record.value = Latin1TextLastCharacterFirst(data, 0, data.Size());
    } else if (lvar < 0xE0 && data.Size() > 0) {
        const std::string digits = FormatHexBytesLastFirst(data, 0, data.Size());
        const bool negative = lvar >= 0xD0;
        record.value = (negative ? "-" : "") + digits;
        record.number = DecimalNumber(record.value);
    } else if (lvar == 0xD0) {
        record.value = "-";
    } else {
        record.value = FormatHexBytesLastFirst(data, 0, data.Size());
    }
}

// Data field 0xD: the LVAR byte says what follows and how long it is; the number of bytes
// read from the LVAR byte on, nothing when the field runs past the frame or its LVAR is
// reserved (F7 … FF: its length is unknown, so nothing behind it can be found).
std::optional<std::size_t> ReadVariableField(ByteView frame, std::size_t position,
                                             bool mostSignificantFirst, RawRecord& record) {
    constexpr std::uint8_t kFirstReservedLvar = 0xF7;
    if (!frame.Contains(position) || frame.At(position) >= kFirstReservedLvar) {
        return std::nullopt;
    }
    const std::uint8_t lvar = frame.At(position);
    const std::size_t dataLength = VariableLength(lvar);
    if (!frame.Contains(position + 1, dataLength)) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> turned;
    ReadVariableData(FieldBytes(frame, position + 1, dataLength, mostSignificantFirst, turned),
                     lvar, record);
    return 1 + dataLength;
}

// Reads the data field at position and moves position past it; false when the field runs
// past the frame.
bool ReadDataField(ByteView frame, std::size_t& position, bool mostSignificantFirst,
                   RawRecord& record) {
    const std::uint8_t coding = record.dif & 0x0F;
    if (coding == 0xD) {
        const auto length = ReadVariableField(frame, position, mostSignificantFirst, record);
        if (!length) {
            return false;
        }
        position += *length;
        return true;
    }
    const std::size_t length = kFieldLengths[coding];
    if (!frame.Contains(position, length)) {
        return false;
    }
    std::vector<std::uint8_t> turned;
    ReadFixedField(FieldBytes(frame, position, length, mostSignificantFirst, turned), record);
    position += length;
    return true;
}

// The VIF, the unit text of a plain-text VIF (length byte, characters last first, then
// the VIFEs of FC) and the VIFE chain.
bool ReadValueInformation(ByteView frame, std::size_t& position, RawRecord& record) {
    if (!frame.Contains(position)) {
        return false;
    }
    record.vif = frame.At(position++);
    if ((record.vif & 0x7F) == kPlainTextVif) {
        if (!frame.Contains(position)) {
            return false;
        }
        const std::size_t length = frame.At(position++);
        if (!frame.Contains(position, length)) {
            return false;
        }
        record.plainTextUnit = Latin1TextLastCharacterFirst(frame, position, length);
        position += length;
    }
    if ((record.vif & 0x80) != 0) {
        auto chain = ReadExtensionChain(frame, position);
        if (!chain) {
            return false;
        }
        record.vifes = std::move(*chain);
        record.lastVife = record.vifes.back();
    }
    return true;
}

// Reads one record from position on; nothing when it does not fit in the frame or breaks
// the rules of its layout (more than ten DIFEs or VIFEs, a reserved LVAR).
std::optional<RawRecord> ReadRecord(ByteView frame, std::size_t& position,
                                    bool mostSignificantFirst) {
    RawRecord record;
    record.dif = frame.At(position++);
    std::vector<std::uint8_t> difes;
    if ((record.dif & 0x80) != 0) {
        auto chain = ReadExtensionChain(frame, position);
        if (!chain) {
            return std::nullopt;
        }
        difes = std::move(*chain);
    }
    record.where = RegisterOf(record.dif, difes);
    if (!ReadValueInformation(frame, position, record) ||
        !ReadDataField(frame, position, mostSignificantFirst, record)) {
        return std::nullopt;
    }
    return record;
}

std::string HexBytes(ByteView frame, std::size_t from) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = from; frame.Contains(i); ++i) {
        if (!text.empty()) {
            text += ' ';
        }
        text += kDigits[frame.At(i) >> 4];
        text += kDigits[frame.At(i) & 0x0F];
    }
    return text;
}

RawRecord ManufacturerRecord(ByteView frame, std::size_t position) {
    RawRecord record;
    record.dif = frame.At(position);
    record.value = " ";
    record.manufacturerData = true;
    record.manufacturerBytes = HexBytes(frame, position + 1);
    return record;
}

// "(time point, backward flow, manufacturer specific, maximum, storage 1, tariff 2, subunit
// 1)", what of it applies; empty for the plain instantaneous value of storage 0, tariff 0,
// subunit 0.
std::string Qualifiers(const VifMeaning& meaning, const RecordRegister& where) {
    std::string parts;
    auto add = [&](const std::string& part) { parts += (parts.empty() ? "" : ", ") + part; };
    if (meaning.timePoint) {
        add("time point");
    }
    for (const std::string& modifier : meaning.modifiers) {
        add(modifier);
    }
    if (meaning.manufacturerSpecific) {
        add("manufacturer specific");
    }
    if (where.function != RecordFunction::Instantaneous) {
        add(RecordFunctionName(where.function));
    }
    if (where.storage != 0) {
        add("storage " + std::to_string(where.storage));
    }
    if (where.tariff != 0) {
        add("tariff " + std::to_string(where.tariff));
    }
    if (where.subunit != 0) {
        add("subunit " + std::to_string(where.subunit));
    }
    return parts.empty() ? parts : "(" + parts + ")";
}

std::string WithSuffix(std::string description, const std::string& suffix) {
    if (suffix.empty()) {
        return description;
    }
    return description.empty() ? suffix : description + " " + suffix;
}

// The value text scaled by the VIF's power of ten, and the number it stands for. Unscaled
// decimal fields keep their text as sent, leading zeros included.
void ScaleValue(const RawRecord& record, int exponent, RecordRow& row) {
    if (record.real) {
        row.exponent = exponent;
        row.value = FormatScaledReal(static_cast<float>(*record.real), exponent);
        row.number = NumberOfDecimalText(row.value);
    } else if (record.number && exponent == 0) {
        row.number = static_cast<double>(*record.number);
    } else if (record.number) {
        row.exponent = exponent;
        row.value = FormatScaledInteger(*record.number, exponent);
        row.number = NumberOfDecimalText(row.value);
    }
}

RecordRow RowOf(RawRecord& record) {
    RecordRow row;
    row.where = record.where;
    row.value = std::move(record.value);
    if (record.manufacturerData) {
        row.description = "Manufacturer specific data";
        row.manufacturerData = true;
        row.manufacturerBytes = std::move(record.manufacturerBytes);
        return row;
    }
    const VifMeaning meaning = DescribeVif(record.vif, record.vifes);
    row.unit = (record.vif & 0x7F) == kPlainTextVif ? record.plainTextUnit : meaning.unit;
    row.quantity = WithSuffix(meaning.description, Qualifiers(meaning, {}));
    row.description = WithSuffix(meaning.description, Qualifiers(meaning, record.where));
    row.iso = std::move(record.iso);
    ScaleValue(record, meaning.exponent, row);
    return row;
}

}  // namespace

const char* RecordFunctionName(RecordFunction function) {
    switch (function) {
        case RecordFunction::Maximum:
            return "maximum";
        case RecordFunction::Minimum:
            return "minimum";
        case RecordFunction::ErrorState:
            return "error state";
        case RecordFunction::Instantaneous:
            break;
    }
    return "instantaneous";
}

WalkedRecords WalkRecords(ByteView rx) {
    WalkedRecords walked;
    const std::uint8_t controlInformation = rx.At(kControlInformation);
    const std::size_t firstRecord = controlInformation == kWithoutHeader ? kBehindControlInformation
                                    : controlInformation == kShortHeader ? kBehindShortHeader
                                                                         : kBehindLongHeader;
    const bool mostSignificantFirst = controlInformation == kMostSignificantFirst;
    const std::size_t frameLength = std::size_t{rx.At(1)} + kFrameHead;
    if (firstRecord >= frameLength) {
        return walked;
    }
    const ByteView frame = rx.First(frameLength);
    std::size_t position = firstRecord;
    while (frame.Contains(position)) {
        const std::uint8_t dif = frame.At(position);
        if (dif == kManufacturerData || dif == kMoreRecordsFollow) {
            walked.records.push_back(ManufacturerRecord(frame, position));
            break;
        }
        if ((dif & 0x0F) == 0x0F) {
            // The filler and the other special functions carry neither VIF nor data.
            ++position;
            continue;
        }
        auto record = ReadRecord(frame, position, mostSignificantFirst);
        if (!record) {
            walked.incomplete = true;
            break;
        }
        if (!record->value.empty()) {
            walked.records.push_back(std::move(*record));
        }
    }
    if (frame.Size() < frameLength) {
        walked.incomplete = true;
    }
    return walked;
}

RecordTable DecodeRecords(ByteView rx) {
    WalkedRecords walked = WalkRecords(rx);
    RecordTable table;
    table.incomplete = walked.incomplete;
    for (auto& record : walked.records) {
        RecordRow row = RowOf(record);
        row.n = static_cast<int>(table.rows.size()) + 1;
        table.rows.push_back(std::move(row));
    }
    return table;
}

}  // namespace qexconf
