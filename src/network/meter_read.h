#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "decode/decoder.h"
#include "link/telegrams.h"
#include "network/meter_health.h"
#include "network/whole_readout.h"

namespace qexconf {

// The meter a read or a command is for: a primary address, or an identification number
// that selects it (its telegrams then go to 253). The number may hold F as a wildcard
// digit; the whole secondary address ID.MAN.VV.MM selects one of twins alone.
struct MeterChoice {
    std::optional<std::uint8_t> address;
    std::optional<std::string> id;
    std::optional<SecondaryAddress> whole;
    bool Selected() const { return id.has_value(); }
};

// The key the bus keeps the meter's figures under: its whole secondary address, its
// identification number as given, or its primary address.
inline std::string MeterHealthKey(const MeterChoice& meter) {
    if (meter.whole) {
        return MeterHealthKey(*meter.whole);
    }
    return meter.id ? *meter.id : MeterHealthKey(meter.address.value_or(0));
}

// How a read of one meter ended: its answer (whole or in parts, complete or not), no answer
// (silence, or an acknowledgement in its place), a garbled answer (a collision), or a port
// that would not open or take the telegram.
enum class ReadOutcome { Answered, NoAnswer, Garbled, PortError };

// What a read of one meter brought. An answer in one telegram is a readout of one part.
struct MeterReading {
    ReadOutcome outcome = ReadOutcome::NoAnswer;
    // Every telegram of the answer, and why the read ended; no parts without an answer.
    Readout readout;
    // What the pages show of it: the answer, or the records of all parts as one list.
    DecodedResponse decoded;
    // "Unvollständig: Teil 2 fehlt" and the like; empty for a complete answer.
    std::string incompleteText;

    int Parts() const { return static_cast<int>(readout.parts.size()); }
    bool Complete() const { return readout.Complete(); }
};

}  // namespace qexconf
