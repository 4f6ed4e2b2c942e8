#pragma once

#include <cstdint>

#include "decode/byte_view.h"
#include "decode/records.h"

namespace qexconf {

// What a CI 73 answer holds after its identification number (bytes 7–10): access number,
// status, medium (four bits spread over the two unit bytes) and the two counters, as rows
// with the units of the system's own table.
struct FixedStructureAnswer {
    std::uint8_t accessNumber = 0;
    std::uint8_t status = 0;
    std::uint8_t medium = 0;
    RecordTable counters;
};

FixedStructureAnswer DecodeFixedStructure(ByteView rx);

}  // namespace qexconf
