#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>

#include "commands.h"
#include "decode/byte_view.h"
#include "decode/decoder.h"
#include "link/telegrams.h"
#include "network/whole_readout.h"
#include "session.h"

namespace qexconf::cli {

// The meter a command is for: a primary address, or an identification number that selects
// it (its telegrams then go to 253).
struct MeterChoice {
    std::optional<std::uint8_t> address;
    std::optional<std::string> id;
    // --id ID.MAN.VV.MM: the whole secondary address, which selects one of twins alone.
    std::optional<SecondaryAddress> whole;
    bool Selected() const { return id.has_value(); }
};

// Takes --address A (0 ... 255) or --id ID (up to 8 hexadecimal digits, F a wildcard, or
// ID.MAN.VV.MM) out of args; an error text when neither, both or a wrong value is given.
std::optional<std::string> TakeMeterChoice(CommandArgs& args, MeterChoice& meter);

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

}  // namespace qexconf::cli
