/*
 * Tells whether a decoded answer leaves a command open: an empty optional means open, a text gives
 * the reason it is closed. ClosedBy picks the check by command, and the helpers first make sure
 * the answer holds data of the right meter type before they read it. The conditions come from
 * PulseCounterWritesOpen and NoxaCommandStates; here they are only selected and put into words.
 */
#include "commands/command_gates.h"

#include <algorithm>

#include "commands/answer_display.h"

namespace qexconf {

namespace {

std::optional<std::string> ClosedForPulseCounter(const DecodedResponse& answer) {
    if (!answer.pulseCounter) {
        return "the meter that answered is no pulse counter";
    }
    if (!PulseCounterWritesOpen(*answer.pulseCounter)) {
        return "the pulse counter is write-protected";
    }
    return std::nullopt;
}

// The open parameter picks the one flag that matters for the command; lambdas without captures
// convert to this plain function pointer.
std::optional<std::string> ClosedForNoxa(const DecodedResponse& answer,
                                         bool (*open)(const NoxaCommandStates&)) {
    if (!answer.noxa) {
        return "the meter that answered is no NOXA";
    }
    if (open(NoxaCommandStates::Of(*answer.noxa))) {
        return std::nullopt;
    }
    // Resetting the counters needs a base address and no write protection; if both fail, the
    // address is the reason given.
    if (!answer.noxa->isBaseAddress) {
        return "the address is not the NOXA's base address";
    }
    if (answer.noxa->writeProtected) {
        return "the NOXA is write-protected";
    }
    return "the NOXA reports no transformer ratio at this address";
}

}  // namespace

std::optional<std::string> ClosedBy(GatedCommand command, const DecodedResponse& answer, int baud) {
    switch (command) {
        case GatedCommand::StorageInterval:
        case GatedCommand::CounterReadings:
        case GatedCommand::PulseConstants:
            return ClosedForPulseCounter(answer);
        case GatedCommand::BaudRate:
            // The rate is checked for this command alone, and only when a NOXA answered; other
            // meters leave every rate open.
            if (answer.noxa && std::find(kNoxaBaudRates.begin(), kNoxaBaudRates.end(), baud) ==
                                   kNoxaBaudRates.end()) {
                return "a NOXA takes 300, 2400 or 9600 baud";
            }
            return std::nullopt;
        case GatedCommand::TransformerRatio:
            return ClosedForNoxa(answer, [](const NoxaCommandStates& s) { return s.ratio; });
        case GatedCommand::S0Config:
            return ClosedForNoxa(answer, [](const NoxaCommandStates& s) { return s.s0; });
        case GatedCommand::ResetCounters:
            return ClosedForNoxa(answer,
                                 [](const NoxaCommandStates& s) { return s.resetCounters; });
        case GatedCommand::Restart:
            return ClosedForNoxa(answer,
                                 [](const NoxaCommandStates& s) { return s.addressAndRestart; });
    }
    // A command without a case counts as open, so a new one is gated only once it has a case
    // above.
    return std::nullopt;
}

}  // namespace qexconf
