#include <iostream>

#include "activation.h"
#include "commands.h"
#include "controls/operator_texts.h"
#include "decode_format.h"
#include "session.h"

namespace qexconf::cli {

namespace {

constexpr const char* kReadHelp =
    "Usage: qexconf-cli read --port COMn|DEVICE --baud N (--address A | --id ID) [--json]\n"
    "Reads one meter as \"Aktivieren\" on the network page does: with --address a REQ_UD2\n"
    "to primary address A (0 ... 255, 254 reaches any single meter); with --id the\n"
    "selection by the identification number ID (up to 8 hexadecimal digits, F is a\n"
    "wildcard, fewer digits are padded with leading 0; ID.MAN.VV.MM, e.g.\n"
    "77777777.ABC.01.07, selects one of meters sharing a number by its whole address),\n"
    "a pause of a tenth of the response time-out and a REQ_UD2 to 253. The answer is\n"
    "printed as 'decode' prints it.\n"
    "Exit codes: 0 answer decoded, 2 no answer, 1 wrong arguments or port error.\n";

}  // namespace

int RunRead(const CommandArgs& arguments, std::ostream& out, std::ostream& err) {
    CommandArgs args = arguments;
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
        (args.empty() ? err : out) << kReadHelp;
        return args.empty() ? 1 : 0;
    }
    LineChoice choice;
    if (const auto error = TakeLineChoice(args, choice)) {
        err << "qexconf-cli read: " << *error << '\n';
        return 1;
    }
    MeterChoice meter;
    if (const auto error = TakeMeterChoice(args, meter)) {
        err << "qexconf-cli read: " << *error << '\n';
        return 1;
    }
    const bool json = std::erase(args, std::string("--json")) > 0;
    if (!args.empty()) {
        err << "qexconf-cli read: unexpected argument '" << args[0] << "'\n";
        return 1;
    }

    CliSession session(choice, err);
    const Activation activation = ActivateMeter(session, meter, err);
    switch (activation.outcome) {
        case ActivationOutcome::Answered:
            PrintDecoded(out, activation.answer, json);
            return 0;
        case ActivationOutcome::PortError:
            return 1;  // "COM-Port Fehler!" is on standard error
        case ActivationOutcome::NoAnswer:
            break;
    }
    err << text::kNoAnswer << '\n';
    return 2;
}

}  // namespace qexconf::cli
