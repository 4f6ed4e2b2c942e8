#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "decode/byte_view.h"

namespace qexconf {

// The function field of the DIF: which value of the quantity the record holds.
enum class RecordFunction : std::uint8_t { Instantaneous, Maximum, Minimum, ErrorState };

// "instantaneous", "maximum", "minimum", "error state".
const char* RecordFunctionName(RecordFunction function);

// Which register of the meter a record reads: storage number, tariff and subunit from the
// DIF and its DIFEs, and the function field.
struct RecordRegister {
    std::uint64_t storage = 0;
    std::uint32_t tariff = 0;
    std::uint32_t subunit = 0;
    RecordFunction function = RecordFunction::Instantaneous;
};

// One data record as the walk finds it, before it is given a meaning.
struct RawRecord {
    std::uint8_t dif = 0;
    std::uint8_t vif = 0;
    std::uint8_t lastVife = 0;        // the last VIFE of the chain, 0 when the VIF has none
    std::vector<std::uint8_t> vifes;  // the whole VIFE chain in frame order
    std::string plainTextUnit;        // the unit text of VIF 7C/FC, in reading order
    RecordRegister where;
    std::string value;  // value text of the data field, never empty
    // The number behind the value text, for fields that hold one: integers, decimal
    // (BCD) fields without a digit A–F, reals. Text, dates and raw bytes hold none.
    std::optional<std::int64_t> number;
    std::optional<double> real;
    std::string iso;                // a date (and time) in ISO 8601, empty for anything else
    bool manufacturerData = false;  // DIF 0F/1F: the rest of the frame is the maker's
    std::string manufacturerBytes;  // those bytes, "%02X" each, blank-separated
};

// The records of an answer and whether the frame ended inside a record.
struct WalkedRecords {
    std::vector<RawRecord> records;
    bool incomplete = false;
};

// Walks the data records of the RSP_UD frame at the start of rx (index 19 up to L + 3)
// and returns the records that carry a value; codings without a value (no data,
// selection for readout, unsupported LVAR, empty texts) yield none, and the idle filler
// 2F is skipped wherever it stands. DIF 0F or 1F ends the walk with a record holding the
// maker's bytes. A record that does not fit in front of the checksum is left out and the
// walk marked incomplete: nothing is read from the checksum, the stop byte or beyond.
WalkedRecords WalkRecords(ByteView rx);

// One record with its meaning: its number n (1, 2, …), the value as text, the unit and the
// description, the register it reads, the power of ten its value was scaled by and, for
// the maker's data, the maker's bytes.
struct RecordRow {
    int n = 0;
    std::string value;
    std::string unit;
    std::string description;
    // The value as a number in unit, with the full precision of the data; nothing for texts,
    // raw bytes, dates, decimal fields with a digit A–F, NaN, infinities and the maker's data.
    std::optional<double> number;
    // Dates and date-times in ISO 8601 ("2016-03-18", "2016-03-18T14:02:00"), the meter's
    // local time; empty for every other value.
    std::string iso;
    // The description without the register: "Energy" of "Energy (storage 1)", "Voltage
    // (manufacturer specific)" of "Voltage (manufacturer specific, minimum)".
    std::string quantity;
    RecordRegister where;
    int exponent = 0;
    bool manufacturerData = false;  // DIF 0F/1F: the blank row of the maker's bytes
    std::string manufacturerBytes;
};

struct RecordTable {
    std::vector<RecordRow> rows;
    bool incomplete = false;
};

// The records of the answer with a value: the walk with units, descriptions and the power
// of ten of each VIF applied. A record of another register than storage 0, tariff 0,
// subunit 0 and the instantaneous value says so after its description: "Energy (storage
// 1)", "Flow Temperature (maximum)".
RecordTable DecodeRecords(ByteView rx);

}  // namespace qexconf
