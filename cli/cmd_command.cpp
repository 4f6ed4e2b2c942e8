/*
 * Sends one command, named by a single word, to a meter and turns the result into an exit code.
 * RunCommand checks the words before it opens the session; ReadAndCheck then reads the meter where
 * its answer is needed and may refuse the command. After that req-ud1 waits for its answer in
 * RunReqUd1, while the other commands become a Proc of steps that a CommandRun finishes. The first
 * read's response is handed on because the NOXA commands use it for their base address.
 */
#include <algorithm>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "arguments.h"
#include "command_run.h"
#include "commands.h"
#include "commands/command_gates.h"
#include "commands/meter_commands.h"
#include "decode_format.h"
#include "operator/operator_texts.h"
#include "session.h"

namespace qexconf::cli {

namespace {

constexpr const char* kCommandHelp =
    "Usage: qexconf-cli command --port COMn|DEVICE --baud N (--address A | --id ID) WHAT\n"
    "                           [--json]\n"
    "Sends a command of the device pages; the command line itself is the confirmation.\n"
    "--id takes the identification number or the whole address ID.MAN.VV.MM, as 'write'.\n"
    "WHAT:\n"
    "  nke             SND_NKE, answered with E5\n"
    "  req-ud1         REQ_UD1; an answer with data is printed as 'read' prints it\n"
    "  app-reset       application reset, answered with E5\n"
    "  protect         write protection: to address 254 (253 with --id), which every\n"
    "                  meter answers; then the meter at A is read again\n"
    "  reset-counters  NOXA at base address A: erase the energy counters, read again\n"
    "  restart         NOXA at base address A: restart the meter, read again\n"
    "reset-counters and restart read the meter first and are refused (nothing sent) where\n"
    "the NOXA page does not offer them: no NOXA, not its base address, or for\n"
    "reset-counters a write-protected NOXA.\n"
    "Exit codes: 0 acknowledged (or answered), 2 no acknowledgement (or no answer to the\n"
    "first read), 3 garbled answer, 1 wrong arguments, a refused command or port error.\n";

// wordsOfItsOwn keeps WHAT in rest instead of having it refused as unexpected; RunCommand checks
// that word itself.
const CommandSyntax kCommandSyntax{.name = "command",
                                   .help = kCommandHelp,
                                   .meter = true,
                                   .flags = {"--json"},
                                   .wordsOfItsOwn = true};

const char* const kWhats[] = {"nke",     "req-ud1",        "app-reset",
                              "protect", "reset-counters", "restart"};

// The page's rule a command is subject to, by the meter's answer: the NOXA's commands only.
std::optional<GatedCommand> GateOf(const std::string& what) {
    return what == "reset-counters" ? std::optional(GatedCommand::ResetCounters)
           : what == "restart"      ? std::optional(GatedCommand::Restart)
                                    : std::nullopt;
}

// Reads the meter first where the command needs its answer, and refuses what the NOXA page
// does not offer; the exit code then.
std::optional<int> ReadAndCheck(CliSession& session, const std::string& what,
                                const MeterChoice& meter, std::optional<DecodedResponse>& response,
                                std::ostream& err) {
    const std::optional<GatedCommand> gate = GateOf(what);
    // A selected meter is read first whatever the command, even for nke. An ungated command to a
    // meter that is not selected goes out without a read, and response stays empty.
    if (meter.Selected() || gate) {
        if (const auto exit = ReadFirst(session, meter, err, response)) {
            return exit;
        }
    }
    if (gate) {
        // The gate is judged on the answer just read, so ReadFirst has to fill response whenever
        // it gives no exit code.
        if (const auto closed = ClosedBy(*gate, *response)) {
            err << "qexconf-cli command " << what << ": " << *closed << '\n';
            return 1;
        }
    }
    return std::nullopt;
}

// REQ_UD1: its answer is data (a long frame) or an E5, whatever the meter has to say.
int RunReqUd1(CliSession& session, const MeterChoice& meter, bool json, std::ostream& out,
              std::ostream& err) {
    std::optional<AnswerKind> kind;
    bool timedOut = false;
    AnswerHandlers handlers;
    // Data is printed only while no frame has been evaluated; what follows the first evaluated
    // frame is left out.
    handlers.onAnswer = [&](const BusAnswer& answer) {
        if (!kind) {
            PrintDecoded(out, answer.decoded, json);
        }
    };
    // value_or keeps the first kind, so a garbled frame after an acknowledgement does not change
    // the result.
    handlers.onFrameEvaluated = [&](AnswerKind k) { kind = kind.value_or(k); };
    handlers.onAnswerMissing = [&] { timedOut = true; };
    // The watch is in place before the request goes out, so the answer finds its handlers.
    // Declared after kind and timedOut, it is destroyed before these variables its handlers refer
    // to.
    const AnswerWatch watch(session, std::move(handlers));
    if (!RequestUserData1(session.Engine(), TargetOf(meter))) {
        return 1;
    }
    // Either handler ends the wait early. The limit is twice the engine's timeout, 2000 for a
    // timeout of 1000; with no kind by then the result is 2.
    session.RunUntil([&] { return kind.has_value() || timedOut; },
                     2 * session.Engine().m_nResponseTimeout);
    if (!kind) {
        err << text::kNoAnswer << '\n';
        return 2;
    }
    if (*kind == AnswerKind::Garbled) {
        err << text::kGarbledAnswer << '\n';
        return 3;
    }
    if (*kind == AnswerKind::Acknowledgement) {
        err << text::kAcknowledged << '\n';
    }
    return 0;
}

// The commands the device pages run through their steps: link commands and the NOXA's.
int RunCommandSteps(CliSession& session, const std::string& what, const MeterChoice& meter,
                    const std::optional<DecodedResponse>& response, bool json, std::ostream& out,
                    std::ostream& err) {
    CEngine& engine = session.Engine();
    const MeterTarget target = TargetOf(meter);
    CommandRun run(session, err);
    // The bool after the Proc is false for nke and app-reset and true for the commands after
    // which, by the help, the meter is read again.
    if (what == "nke") {
        return run.Finish(SendNke(engine, target, run.Steps()), false, json, out);
    }
    if (what == "app-reset") {
        return run.Finish(ApplicationReset(engine, target, run.Steps()), false, json, out);
    }
    if (what == "protect") {
        return run.Finish(WriteProtect(engine, target, kAddressProtect, run.Steps()), true, json,
                          out);
    }
    // Only the two gated commands get here, so response holds the first read's answer. Anything
    // but restart runs as the counter reset, so a word added to kWhats needs its own branch above.
    const std::uint8_t base = NoxaBase(meter, response);
    Proc proc = what == "restart" ? RestartNoxa(engine, base, run.Steps())
                                  : ResetNoxaCounters(engine, base, run.Steps());
    return run.Finish(std::move(proc), true, json, out);
}

}  // namespace

int RunCommand(const CommandArgs& args, std::ostream& out, std::ostream& err,
               const OpenSession& open) {
    CommandWords words;
    if (const auto exit = TakeCommandWords(kCommandSyntax, args, words, out, err)) {
        return *exit;
    }
    // An unknown option stays in rest as well, so 'nke --foo' counts two words and is refused
    // before a port is opened.
    if (words.rest.size() != 1 ||
        std::find(std::begin(kWhats), std::end(kWhats), words.rest[0]) == std::end(kWhats)) {
        err << "qexconf-cli command: give one of nke req-ud1 app-reset protect reset-counters "
               "restart\n";
        return 1;
    }
    const std::string& what = words.rest[0];
    const std::unique_ptr<CliSession> session = Open(open, words.line, err);
    std::optional<DecodedResponse> response;
    if (const auto exit = ReadAndCheck(*session, what, words.meter, response, err)) {
        return *exit;
    }
    const bool json = words.Flag("--json");
    if (what == "req-ud1") {
        return session->ExitCode(RunReqUd1(*session, words.meter, json, out, err));
    }
    return session->ExitCode(
        RunCommandSteps(*session, what, words.meter, response, json, out, err));
}

}  // namespace qexconf::cli
