#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "decode/byte_view.h"

namespace qexconf {

// One data record as the walk finds it, before it is given a meaning.
struct RawRecord {
    std::uint8_t dif = 0;
    std::uint8_t vif = 0;
    std::uint8_t lastVife = 0;      // the last VIFE of the chain, 0 when the VIF has none
    std::string value;              // value text of the data field, never empty
    bool manufacturerData = false;  // DIF 0x?F: the rest of the frame is the maker's
};

// One record with its meaning: its number n (1, 2, …), the value as text, the unit and the
// description.
struct RecordRow {
    int n = 0;
    std::string value;
    std::string unit;
    std::string description;
};

// Walks the data records of the RSP_UD frame at the start of rx (index 19 up to L + 3)
// and returns the records that carry a value; codings without a value (no data,
// selection for readout, unsupported LVAR, empty texts) yield none. A DIF with data field
// 0xF ends the walk after its record. A record that would run past the end of rx ends the
// walk without a record: a meter that lies about its lengths reads on into the filler,
// but never outside the buffer.
std::vector<RawRecord> WalkRecords(ByteView rx);

// The records of the answer with a value: the walk with units, descriptions and the power
// of ten of each VIF applied.
std::vector<RecordRow> DecodeRecords(ByteView rx);

}  // namespace qexconf
