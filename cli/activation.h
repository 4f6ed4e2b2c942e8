#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>

#include "arguments.h"
#include "commands.h"
#include "decode/byte_view.h"
#include "decode/decoder.h"
#include "link/telegrams.h"
#include "network/whole_readout.h"
#include "session.h"

namespace qexconf::cli {

enum class ActivationOutcome { Answered, NoAnswer, Garbled, PortError };
struct Activation {
    ActivationOutcome outcome = ActivationOutcome::NoAnswer;
    RxBuffer answer{};
    // Set when the answer came in several telegrams (answer then holds the first).
    std::optional<Readout> readout;
    // What the pages show of it: the answer, or all parts of the readout.
    DecodedResponse Decoded() const;
    // Parts read, and whether the meter's answer is all there.
    int Parts() const { return readout ? static_cast<int>(readout->parts.size()) : 1; }
    bool Complete() const;
};

// Reads the meter as "Aktivieren" on the network page does: with an address a REQ_UD2
// there; with an identification number the selection, a pause of a tenth of the response
// time-out and a REQ_UD2 to 253. The session stays in that addressing mode afterwards.
Activation ActivateMeter(CliSession& session, const MeterChoice& meter, std::ostream& err);

// The exit code of an activation that brought no answer, with the reason on standard error:
// 1 for a port error ("COM-Port Fehler!" is there already), 3 for a garbled answer, 2 for none.
int ExitWithoutAnswer(const Activation& activation, std::ostream& err);

}  // namespace qexconf::cli
