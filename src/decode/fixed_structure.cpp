/*
 * Turns the fixed data structure of a CI 73 answer into record rows. DecodeFixedStructure cuts the
 * frame to its own length, splits the two unit bytes into medium bits and unit codes, and has
 * CounterRow build a row for each counter that fits. The status byte sets number format and
 * historic flag for both counters.
 */
#include "decode/fixed_structure.h"

#include <array>
#include <optional>
#include <string>

#include "decode/value_text.h"

namespace qexconf {

namespace {

constexpr std::size_t kAccessNumber = 11;
constexpr std::size_t kStatus = 12;
constexpr std::size_t kUnits = 13;
constexpr std::size_t kCounters = 15;
constexpr std::size_t kCounterLength = 4;
constexpr std::size_t kFrameHead = 4;  // 68 L L 68
constexpr std::uint8_t kCountersBinary = 0x80;
constexpr std::uint8_t kCountersHistoric = 0x40;
constexpr std::uint8_t kSameUnitHistoric = 0x3E;

struct CounterUnit {
    const char* description;
    const char* unit;
    int exponent;
};

// The six-bit unit codes of the fixed structure in the words and units of the record
// table: a code names a unit and a power of ten of it (kWh is Wh at 10^3, l is m^3 at
// 10^-3). Runs of three codes step by ten.
CounterUnit UnitOf(std::uint8_t code) {
    struct Run {
        std::uint8_t first;
        std::uint8_t last;
        const char* description;
        const char* unit;
        int exponent;  // of the first code
    };
    static constexpr Run kRuns[] = {
        {0x02, 0x0A, "Energy", "Wh", 0},
        {0x0B, 0x13, "Energy", "J", 3},
        {0x14, 0x1C, "Power", "W", 0},
        {0x1D, 0x25, "Power", "J/h", 3},
        {0x26, 0x2E, "Volume", "m^3", -6},
        {0x2F, 0x37, "Volume Flow", "m^3/h", -6},
        {0x38, 0x38, "Temperature", "\u00B0C", -3},
    };
    for (const auto& run : kRuns) {
        // Code 0x05 lies in the first run, three above 0x02, and so means Wh at 10^3.
        if (code >= run.first && code <= run.last) {
            return {run.description, run.unit, run.exponent + (code - run.first)};
        }
    }
    // Codes 0x3A to 0x3F have no entry: the row then shows its value with neither description nor
    // unit.
    switch (code) {
        case 0x00:
            return {"Time", "h,m,s", 0};
        case 0x01:
            return {"Date", "D,M,Y", 0};
        case 0x39:
            return {"H.C.A", "", 0};
        default:
            return {"", "", 0};
    }
}

RecordRow CounterRow(ByteView frame, std::size_t position, bool binary, const CounterUnit& unit,
                     bool historic) {
    RecordRow row;
    row.description = unit.description;
    row.quantity = unit.description;
    row.unit = unit.unit;
    row.where.storage = historic ? 1 : 0;
    if (historic) {
        row.description += row.description.empty() ? "(storage 1)" : " (storage 1)";
    }
    // Stays empty for BCD bytes with a digit above 9: the row then shows the hex text, unscaled,
    // and carries no number.
    std::optional<std::int64_t> number;
    if (binary) {
        // Taken as unsigned: FF FF FF FF is 4294967295, not -1.
        number = static_cast<std::int64_t>(frame.UnsignedLittleEndian(position, kCounterLength));
        row.value = FormatInteger(*number);
    } else {
        // Bytes 56 34 12 00 give "00123456" and the number 123456; with exponent 0 the text keeps
        // its leading zeros.
        row.value = FormatHexBytesLastFirst(frame, position, kCounterLength);
        if (row.value.find_first_not_of("0123456789") == std::string::npos) {
            number = std::stoll(row.value);
        }
    }
    if (number && unit.exponent != 0) {
        row.exponent = unit.exponent;
        row.value = FormatScaledInteger(*number, unit.exponent);
    }
    // A time or date counter packs its fields into the digits: not a number to compute with.
    const bool packed = row.quantity == "Time" || row.quantity == "Date";
    // The test above uses quantity because description may carry the storage suffix.
    if (number && !packed) {
        row.number = NumberOfDecimalText(FormatScaledInteger(*number, unit.exponent));
    }
    return row;
}

}  // namespace

FixedStructureAnswer DecodeFixedStructure(ByteView rx) {
    // Checksum, stop byte and filler lie outside this view: L = 19 ends it at 23 = 15 + 2 * 4,
    // just enough for both counters.
    const ByteView frame = rx.First(std::size_t{rx.At(1)} + kFrameHead);
    FixedStructureAnswer answer;
    answer.accessNumber = frame.At(kAccessNumber);
    answer.status = frame.At(kStatus);
    const std::uint8_t first = frame.At(kUnits);
    const std::uint8_t second = frame.At(kUnits + 1);
    // Unit bytes 0x45 and 0x85 have the top bits 1 and 2, so the medium is 1 | (2 << 2) = 9.
    answer.medium = static_cast<std::uint8_t>((first >> 6) | ((second >> 6) << 2));
    const bool binary = (answer.status & kCountersBinary) != 0;
    const bool historic = (answer.status & kCountersHistoric) != 0;
    const CounterUnit firstUnit = UnitOf(first & 0x3F);
    const std::uint8_t secondCode = second & 0x3F;
    // Code 0x3E has a meaning for the second counter only: it takes the first one's unit and is
    // historic even when the status bit is clear.
    const CounterUnit secondUnit = secondCode == kSameUnitHistoric ? firstUnit : UnitOf(secondCode);
    const std::array<std::pair<CounterUnit, bool>, 2> counters = {
        std::pair{firstUnit, historic},
        std::pair{secondUnit, historic || secondCode == kSameUnitHistoric}};
    for (std::size_t k = 0; k < counters.size(); ++k) {
        const std::size_t position = kCounters + k * kCounterLength;
        // A counter that is cut off ends the loop; a row already decoded stays in the answer.
        if (!frame.Contains(position, kCounterLength)) {
            answer.counters.incomplete = true;
            break;
        }
        RecordRow row = CounterRow(frame, position, binary, counters[k].first, counters[k].second);
        row.n = static_cast<int>(k) + 1;
        answer.counters.rows.push_back(std::move(row));
    }
    return answer;
}

}  // namespace qexconf
