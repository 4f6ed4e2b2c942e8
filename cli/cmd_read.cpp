#include <iostream>
#include <memory>

#include "activation.h"
#include "commands.h"
#include "commands/operator_texts.h"
#include "decode_format.h"
#include "session.h"

namespace qexconf::cli {

namespace {

constexpr const char* kReadHelp =
    "Usage: qexconf-cli read --port COMn|DEVICE --baud N (--address A | --id ID) [--first]\n"
    "                        [--json]\n"
    "Reads one meter as \"Aktivieren\" on the network page does: with --address a REQ_UD2\n"
    "to primary address A (0 ... 255, 254 reaches any single meter); with --id the\n"
    "selection by the identification number ID (up to 8 hexadecimal digits, F is a\n"
    "wildcard, fewer digits are padded with leading 0; ID.MAN.VV.MM, e.g.\n"
    "77777777.ABC.01.07, selects one of meters sharing a number by its whole address),\n"
    "a pause of a tenth of the response time-out and a REQ_UD2 to 253. The answer is\n"
    "printed as 'decode' prints it.\n"
    "An answer that ends with DIF 0x1F (more records follow) is read whole: REQ_UD2 with\n"
    "the frame count bit toggled until the last telegram, at most 16; the records of all\n"
    "parts are printed in order, and the JSON object tells \"parts\" and \"complete\".\n"
    "--first reads only the first telegram.\n"
    "Exit codes: 0 answer decoded, 2 no answer, 3 garbled answer (collision), 4 answer\n"
    "incomplete (a part missing, garbled, from another meter, or repeated), 1 wrong\n"
    "arguments or port error.\n";

}  // namespace

int RunRead(const CommandArgs& arguments, std::ostream& out, std::ostream& err,
            const OpenSession& open) {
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
    const bool firstOnly = std::erase(args, std::string("--first")) > 0;
    if (!args.empty()) {
        err << "qexconf-cli read: unexpected argument '" << args[0] << "'\n";
        return 1;
    }

    const std::unique_ptr<CliSession> opened =
        open ? open(choice, err) : std::make_unique<CliSession>(choice, err);
    CliSession& session = *opened;
    session.Readout().SetWholeReads(!firstOnly);
    const Activation activation = ActivateMeter(session, meter, err);
    switch (activation.outcome) {
        case ActivationOutcome::Answered: {
            ReadSummary summary{activation.Parts(), activation.Complete(), session.Status()};
            if (firstOnly) {
                // Only the first telegram was asked for: whether more would follow is told.
                summary.complete = !AnnouncesMoreRecords(activation.answer);
            }
            if (summary.complete) {
                summary.incomplete.clear();
            }
            PrintRead(out, activation.Decoded(), summary, json, session.Clock().LocalTime());
            if (!activation.Complete()) {
                err << summary.incomplete << '\n';
                return 4;
            }
            return 0;
        }
        case ActivationOutcome::PortError:
            return 1;  // "COM-Port Fehler!" is on standard error
        case ActivationOutcome::Garbled:
            err << text::kGarbledAnswer << '\n';
            return 3;
        case ActivationOutcome::NoAnswer:
            break;
    }
    err << text::kNoAnswer << '\n';
    return 2;
}

}  // namespace qexconf::cli
