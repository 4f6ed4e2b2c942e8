/*
 * Reads one meter again and again and reports how reliably it answered. RunHealth checks all words
 * before it opens the session, clears the engine's line figures and calls ActivateMeter once per
 * round. The single results are not collected here: the bus keeps the meter's figures, which are
 * fetched by the meter's key after the last round. PrintHealth joins them with the line's
 * findings.
 */
#include <iostream>
#include <memory>
#include <string>

#include "activation.h"
#include "arguments.h"
#include "commands.h"
#include "commands/field_checks.h"
#include "network/meter_health.h"
#include "session.h"

namespace qexconf::cli {

namespace {

constexpr const char* kHealthHelp =
    "Usage: qexconf-cli health --port COMn|DEVICE --baud N (--address A | --id ID)\n"
    "                          [--count N] [--interval S] [--json]\n"
    "Reads one meter N times (default 10) as 'read' does, S seconds apart (default 0:\n"
    "back to back), and prints what the bus saw of it: requests, answers, requests\n"
    "without an answer, garbled answers (collisions), incomplete readings, parts asked\n"
    "for once more, and the answer time (end of the request to the answer's first byte)\n"
    "as minimum, median and maximum in ms; then what was seen of the line: the echo of a\n"
    "level converter, its latency, line errors.\n"
    "--json prints one object: requests, answers, noAnswer, garbled, incomplete, repeats,\n"
    "partsPerReading, answerTimeMs {min, median, max} (null without an answer) and line\n"
    "{echo, burstLatencyMs, lineErrors, sameBytes}.\n"
    "Exit codes: 0 every request answered whole, 2 otherwise, 1 wrong arguments or port\n"
    "error.\n";

const CommandSyntax kHealthSyntax{.name = "health",
                                  .help = kHealthHelp,
                                  .meter = true,
                                  .flags = {"--json"},
                                  .options = {"--count", "--interval"}};

constexpr int kMaxCount = 100000;
// One day; in milliseconds this is 86,400,000, which still fits a 32-bit int when RunHealth
// multiplies by 1000.
constexpr int kMaxIntervalS = 86400;

struct HealthOptions {
    int count = 10;
    int intervalS = 0;
};

// Checks --count and --interval; the exit code when they are wrong.
std::optional<int> TakeHealthOptions(const CommandWords& words, HealthOptions& options,
                                     std::ostream& err) {
    // An option that was not given leaves the default of HealthOptions in place.
    if (const auto countText = words.Option("--count")) {
        const std::optional<int> count = ParseInteger(*countText);
        // The test for a missing value has to come first, as the range checks dereference count.
        if (!count || *count < 1 || *count > kMaxCount) {
            err << "qexconf-cli health: --count takes a number from 1 to " << kMaxCount << '\n';
            return 1;
        }
        options.count = *count;
    }
    if (const auto intervalText = words.Option("--interval")) {
        const std::optional<int> interval = ParseInteger(*intervalText);
        if (!interval || *interval < 0 || *interval > kMaxIntervalS) {
            err << "qexconf-cli health: --interval takes seconds from 0 to " << kMaxIntervalS
                << '\n';
            return 1;
        }
        options.intervalS = *interval;
    }
    return std::nullopt;
}

void PrintHealth(const MeterFigures& figures, const LineDiagnosis& line, bool json,
                 std::ostream& out) {
    if (json) {
        std::string object = MeterHealthJson(figures);
        // Takes off the closing brace so that the line's findings can be added as one more member;
        // the brace written after them closes the object again.
        object.pop_back();
        out << object << ",\"line\":" << line.Json() << "}\n";
        return;
    }
    // The figures as the window shows them when polling stops, without its heading.
    const std::string text = MeterHealthText(figures);
    // The heading ends at the first colon and blank. A text without one is printed whole.
    const std::size_t colon = text.find(": ");
    out << (colon == std::string::npos ? text : text.substr(colon + 2)) << '\n';
    for (const std::string& finding : line.Lines()) {
        out << finding << '\n';
    }
}

}  // namespace

int RunHealth(const CommandArgs& args, std::ostream& out, std::ostream& err,
              const OpenSession& open) {
    CommandWords words;
    if (const auto exit = TakeCommandWords(kHealthSyntax, args, words, out, err)) {
        return *exit;
    }
    HealthOptions options;
    if (const auto exit = TakeHealthOptions(words, options, err)) {
        return *exit;
    }
    const std::unique_ptr<CliSession> session = Open(open, words.line, err);
    // Cleared before the first read, so that the line findings cover this run only.
    session->Engine().ResetLineFigures();
    for (int n = 0; n < options.count; ++n) {
        if (n > 0 && options.intervalS > 0) {
            // The condition is never true, so this waits the full interval while the session keeps
            // running. The time counts from the end of one read to the start of the next: three
            // reads 5 s apart wait twice, 10 s in all.
            session->RunUntil([] { return false; }, options.intervalS * 1000);
        }
        // A port error ends the run at once and no figures are printed; a missing or garbled
        // answer only shows in the figures, and the next round follows.
        if (ActivateMeter(*session, words.meter).outcome == ReadOutcome::PortError) {
            return 1;
        }
    }
    const MeterFigures figures = session->Bus().Health().Figures(MeterHealthKey(words.meter));
    PrintHealth(figures, DiagnoseLine(*session), words.Flag("--json"), out);
    // All three conditions are needed. With a count of 10, nine answers to ten requests give 2,
    // and so do nine requests all answered, because one round is then missing from the figures.
    const bool whole = figures.answers == figures.requests && figures.incomplete == 0 &&
                       figures.requests == options.count;
    return session->ExitCode(whole ? 0 : 2);
}

}  // namespace qexconf::cli
