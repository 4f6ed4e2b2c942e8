/*
 * Reads one meter and turns what came back into printed text and an exit code. The words are
 * checked before the session is opened, so a refused word ends the run without one. The session is
 * then set for a whole read or a single telegram, one activation runs, and the line diagnosis is
 * printed. A read without an answer ends there; otherwise the decoded answer is printed and rated
 * complete or not.
 */
#include <iostream>
#include <memory>

#include "activation.h"
#include "arguments.h"
#include "commands.h"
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

const CommandSyntax kReadSyntax{
    .name = "read", .help = kReadHelp, .meter = true, .flags = {"--json", "--first"}};

// Prints the answer of the read, and why it is incomplete on standard error; the exit code.
int PrintAnswer(const MeterReading& reading, CliSession& session, bool firstOnly, bool json,
                std::ostream& out, std::ostream& err) {
    // A copy for printing, so that --first can change its verdict while the exit code still
    // follows the reading itself.
    ReadSummary summary{reading.Parts(), reading.Complete(), reading.incompleteText};
    if (firstOnly) {
        // Only the first telegram was asked for: whether more would follow is told.
        summary.complete = !AnnouncesMoreRecords(reading.readout.parts.front());
    }
    if (summary.complete) {
        summary.incomplete.clear();
    }
    PrintRead(out, reading.decoded, summary, json, session.Clock().LocalTime());
    // Tests the reading, not the summary: with --first an announced but unread telegram makes
    // summary.complete false, yet a reading that counts as complete still gives 0.
    if (!reading.Complete()) {
        err << summary.incomplete << '\n';
        return 4;
    }
    return 0;
}

}  // namespace

int RunRead(const CommandArgs& args, std::ostream& out, std::ostream& err,
            const OpenSession& open) {
    CommandWords words;
    if (const auto exit = TakeCommandWords(kReadSyntax, args, words, out, err)) {
        return *exit;
    }
    const bool firstOnly = words.Flag("--first");
    const std::unique_ptr<CliSession> session = Open(open, words.line, err);
    // Must be set before ActivateMeter, which does the reading.
    session->Bus().readout.SetWholeReads(!firstOnly);
    session->Engine().ResetLineFigures();
    const MeterReading reading = ActivateMeter(*session, words.meter);
    // Comes before the outcome is tested, so the diagnosis is also printed when no meter answered.
    PrintLineDiagnosis(*session, err);
    // PrintAnswer takes parts.front() with --first, so a reading without an answer must not get
    // past this test.
    if (reading.outcome != ReadOutcome::Answered) {
        return ExitWithoutAnswer(reading, err);
    }
    return session->ExitCode(
        PrintAnswer(reading, *session, firstOnly, words.Flag("--json"), out, err));
}

}  // namespace qexconf::cli
