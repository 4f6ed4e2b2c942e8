#include "decode/records.h"

#include <array>
#include <optional>

#include "decode/dates.h"
#include "decode/value_text.h"
#include "decode/vif.h"

namespace qexconf {

namespace {

constexpr std::size_t kFirstRecord = 19;
// L below this leaves no room for a record behind the fixed header.
constexpr std::uint8_t kSmallestLengthWithRecords = 16;
// Moving this far past a manufacturer-data DIF lies beyond any L + 4, ending the walk.
constexpr std::size_t kManufacturerDataSkip = 255;
constexpr std::uint8_t kVifDate = 0x6C;
constexpr std::uint8_t kVifDateTime = 0x6D;

// Reads extension bytes up to and including the first one with bit 7 clear and returns
// that one; nothing when the chain runs to the end of the buffer (the 0xFA filler has
// bit 7 set, so a lying frame's chain only stops there).
std::optional<std::uint8_t> ReadExtensionChain(ByteView rx, std::size_t& position) {
    while (rx.Contains(position)) {
        const std::uint8_t byte = rx.At(position++);
        if ((byte & 0x80) == 0) {
            return byte;
        }
    }
    return std::nullopt;
}

// Length of the data field for each DIF data field code; the variable-length code 0xD
// and the special functions 0xF are handled apart.
constexpr std::array<std::size_t, 16> kFieldLengths = {0, 1, 2, 3, 4, 4, 6, 8,
                                                       0, 1, 2, 3, 4, 0, 6, 0};

std::string FixedFieldText(ByteView rx, std::size_t position, std::uint8_t coding,
                           std::uint8_t vif) {
    switch (coding) {
        case 0x1:
            return FormatInteger(rx.SignedLittleEndian(position, 1));
        case 0x2:
            if (vif == kVifDate) {
                return FormatDateTypeG({rx.At(position), rx.At(position + 1)});
            }
            return FormatInteger(rx.SignedLittleEndian(position, 2));
        case 0x3:
            return FormatInteger(static_cast<std::int64_t>(rx.UnsignedLittleEndian(position, 3)));
        case 0x4:
            if (vif == kVifDateTime) {
                return FormatDateTimeTypeF({rx.At(position), rx.At(position + 1),
                                            rx.At(position + 2), rx.At(position + 3)});
            }
            return FormatInteger(rx.SignedLittleEndian(position, 4));
        case 0x5:
            return FormatFixed3(rx.RealLittleEndian(position));
        case 0x6:
            return FormatInteger(static_cast<std::int64_t>(rx.UnsignedLittleEndian(position, 6)));
        case 0x7:
            return FormatInteger(rx.SignedLittleEndian(position, 8));
        case 0x9:
        case 0xA:
        case 0xB:
        case 0xC:
        case 0xE:
            return FormatHexBytesLastFirst(rx, position, kFieldLengths[coding]);
        default:
            return {};
    }
}

struct VariableField {
    std::size_t length = 0;  // bytes consumed from the LVAR byte on
    std::string value;
};

// Data field 0xD: the LVAR byte says what follows and how long it is. Nothing when the
// field runs past the buffer.
std::optional<VariableField> ReadVariableField(ByteView rx, std::size_t position) {
    if (!rx.Contains(position)) {
        return std::nullopt;
    }
    const std::uint8_t lvar = rx.At(position);
    if (lvar >= 0xFB) {
        // Not supported: no value, and the LVAR byte is read again as the next DIF.
        return VariableField{};
    }
    std::size_t dataLength = lvar;
    std::string prefix;
    if (lvar >= 0xF0) {
        dataLength = lvar - 0xF0u;
        prefix = "0.";
    } else if (lvar >= 0xE0) {
        dataLength = lvar - 0xE0u;
    } else if (lvar >= 0xD0) {
        dataLength = lvar - 0xD0u;
        prefix = "-";
    } else if (lvar >= 0xC0) {
        dataLength = lvar - 0xC0u;
    }
    if (!rx.Contains(position + 1, dataLength)) {
        return std::nullopt;
    }
    VariableField field;
    field.length = 1 + dataLength;
    if (lvar < 0xC0) {
        field.value = TextLastCharacterFirst(rx, position + 1, dataLength);
    } else {
        field.value = prefix + FormatHexBytesLastFirst(rx, position + 1, dataLength);
    }
    return field;
}

// Reads the data field at position and moves position past it; false when the field runs
// past the buffer.
bool ReadDataField(ByteView rx, std::size_t& position, RawRecord& record) {
    const std::uint8_t coding = record.dif & 0x0F;
    if (coding == 0xF) {
        record.value = " ";
        record.manufacturerData = true;
        position += kManufacturerDataSkip;
        return true;
    }
    if (coding == 0xD) {
        const auto field = ReadVariableField(rx, position);
        if (!field) {
            return false;
        }
        record.value = field->value;
        position += field->length;
        return true;
    }
    const std::size_t length = kFieldLengths[coding];
    if (!rx.Contains(position, length)) {
        return false;
    }
    record.value = FixedFieldText(rx, position, coding, record.vif);
    position += length;
    return true;
}

// Reads one record from position on; nothing when it runs past the buffer.
std::optional<RawRecord> ReadRecord(ByteView rx, std::size_t& position) {
    RawRecord record;
    if (!rx.Contains(position)) {
        return std::nullopt;
    }
    record.dif = rx.At(position++);
    if ((record.dif & 0x80) != 0 && !ReadExtensionChain(rx, position)) {
        return std::nullopt;
    }
    if (!rx.Contains(position)) {
        return std::nullopt;
    }
    record.vif = rx.At(position++);
    if ((record.vif & 0x80) != 0) {
        const auto lastVife = ReadExtensionChain(rx, position);
        if (!lastVife) {
            return std::nullopt;
        }
        record.lastVife = *lastVife;
    }
    if (!ReadDataField(rx, position, record)) {
        return std::nullopt;
    }
    return record;
}

}  // namespace

std::vector<RawRecord> WalkRecords(ByteView rx) {
    std::vector<RawRecord> records;
    const std::uint8_t length = rx.At(1);
    if (length < kSmallestLengthWithRecords) {
        return records;
    }
    const std::size_t end = std::size_t{length} + 4;
    std::size_t position = kFirstRecord;
    do {
        auto record = ReadRecord(rx, position);
        if (!record) {
            break;
        }
        if (!record->value.empty()) {
            records.push_back(std::move(*record));
        }
    } while (position < end);
    return records;
}

std::vector<RecordRow> DecodeRecords(ByteView rx) {
    std::vector<RecordRow> rows;
    for (auto& record : WalkRecords(rx)) {
        RecordRow row;
        row.n = static_cast<int>(rows.size()) + 1;
        row.value = std::move(record.value);
        if (record.manufacturerData) {
            row.description = "Manufacturer specific data";
        }
        DescribeVif(record.vif, record.lastVife, row.value, row.unit, row.description);
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace qexconf
