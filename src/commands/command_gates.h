#pragma once

#include <array>
#include <optional>
#include <string>

#include "decode/decoder.h"

namespace qexconf {

// The writes and commands that only the page of some meters offers, or offers only while
// the meter's last answer allows it.
enum class GatedCommand {
    StorageInterval,
    CounterReadings,
    PulseConstants,
    BaudRate,
    TransformerRatio,
    S0Config,
    ResetCounters,
    Restart,
};

// The rates of the NOXA page's baud list: the ones a NOXA takes.
inline constexpr std::array<int, 3> kNoxaBaudRates = {300, 2400, 9600};

// Why the page of the meter that gave this answer does not offer the command (no such page,
// or its control greyed out by the answer); nullopt when it does. The rules are the pages'
// own (PulseCounterWritesOpen, NoxaCommandStates); baud is the rate of a baud-rate write.
std::optional<std::string> ClosedBy(GatedCommand command, const DecodedResponse& answer,
                                    int baud = 0);

}  // namespace qexconf
