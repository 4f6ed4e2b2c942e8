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

// One row of the generic page's data grid: column 0 shows n ("%i"), then "Wert",
// "Einheit" (centred) and "Beschreibung", all in the grid's normal colours.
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

// The rows of the generic page's data grid: the walk with units, descriptions and the
// power of ten of each VIF applied. An empty list leaves the grid with its header row only.
std::vector<RecordRow> DecodeRecords(ByteView rx);

}  // namespace qexconf
