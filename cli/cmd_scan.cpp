/*
 * Searches the bus for meters, prints the grid of those found and saves the list if asked. The
 * scan's own words are gathered one by one into a set of options and then checked against each
 * other, before a session is opened. Mode, speed and margin are set on the session before the
 * scanner starts, because the start itself receives only the address range. A handler names each
 * meter on standard error as it is found; the session's grid and list are read once the scan is
 * over.
 */
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "arguments.h"
#include "commands.h"
#include "network/meter_list.h"
#include "network/scan.h"
#include "scan_view.h"
#include "session.h"

namespace qexconf::cli {

namespace {

constexpr const char* kScanHelp =
    "Usage: qexconf-cli scan --port COMn|DEVICE --baud N [--secondary] [--from A --to B]\n"
    "                        [--fast [--answer-margin-ms MS]] [--json] [--save FILE]\n"
    "Finds the meters on the bus as \"Start\" on the network page does: SND_NKE to 255,\n"
    "then REQ_UD2 to every primary address 1 ... 250 (or A ... B, 0 ... 250), or with\n"
    "--secondary the search over the identification numbers with wildcard selections.\n"
    "--fast waits as long as the wire needs (\"Schnell\" on the network page): no answer\n"
    "after 330 bit times + 50 ms + the first character + the margin for the converter's\n"
    "latency (0 ... 1000 ms; without it the latency measured in the first answers, at\n"
    "least 30 ms, 150 ms through a gateway); the same telegrams in the same order.\n"
    "Progress (address or mask, time left) goes to standard error; the meters found are\n"
    "printed as the meter grid lists them (a table, or a JSON array with --json).\n"
    "At the end standard error names what the scan learnt of the line, and each address\n"
    "at which several meters answered at once: \"Kollision an Adresse 20\".\n"
    "--save writes them to FILE as \"Speichern\" on the network page writes the meter list\n"
    "(a name without extension gets .csv); 'list show FILE' and \"Laden\" read it.\n"
    "Exit codes: 0 scan done (also when no meter answered), 1 wrong arguments, port error\n"
    "or a meter list that cannot be written.\n";

const CommandSyntax kScanSyntax{.name = "scan", .help = kScanHelp, .wordsOfItsOwn = true};

// What the scan's own words ask for, taken in their order.
struct ScanOptions {
    bool secondary = false;
    bool json = false;
    bool fast = false;
    // A margin that was accepted lies between 0 and 1000, so -1 cannot be mistaken for a typed
    // one.
    int marginMs = -1;  // follows the link
    bool marginGiven = false;
    int first = kFirstScanAddress;
    int last = kLastScanAddress;
    // Tells a typed range from the defaults: even --from with the default address counts as a
    // range, which --secondary refuses.
    bool rangeGiven = false;
    std::optional<std::string> savePath;
};

// A wrong word: the reason, and whether the help follows it.
struct ScanUsage {
    std::string error;
    // Set for an unknown word or an option without its value, where the list of options helps; a
    // value out of range gets its reason alone.
    bool withHelp = false;
};

// A primary address of the scan range, or nullopt.
std::optional<int> ScanAddress(const std::string& text) {
    // At most three digits reach std::stoi, so it can neither throw nor overflow. 12 and 012 both
    // give 12, 0012 is refused for its length, and -1 because a sign is no digit.
    if (text.empty() || text.size() > 3 || !std::all_of(text.begin(), text.end(), ::isdigit)) {
        return std::nullopt;
    }
    const int value = std::stoi(text);
    return value <= kLastScanAddress ? std::optional<int>(value) : std::nullopt;
}

// Text that is not one to four digits becomes -1, so a single range test refuses bad text and bad
// numbers alike: 1000 passes, 1001 and 12a give nullopt.
std::optional<int> AnswerMargin(const std::string& text) {
    const bool digits =
        !text.empty() && text.size() <= 4 && std::all_of(text.begin(), text.end(), ::isdigit);
    const int marginMs = digits ? std::stoi(text) : -1;
    return marginMs >= 0 && marginMs <= 1000 ? std::optional<int>(marginMs) : std::nullopt;
}

// Takes the word at i (and its value, moving i on to it).
std::optional<ScanUsage> TakeScanWord(const CommandArgs& args, std::size_t& i,
                                      ScanOptions& options) {
    // The reference stays on the option when i moves on to its value, so the tests and messages
    // below still see --from and not the 20 behind it.
    const std::string& word = args[i];
    // An option at the very end, without its value, matches none of the branches that need one and
    // is reported as unexpected.
    const bool valueFollows = i + 1 < args.size();
    if (word == "--secondary") {
        options.secondary = true;
    } else if (word == "--json") {
        options.json = true;
    } else if (word == "--fast") {
        options.fast = true;
    } else if (word == "--answer-margin-ms" && valueFollows) {
        const auto marginMs = AnswerMargin(args[++i]);
        if (!marginMs) {
            return ScanUsage{"--answer-margin-ms takes 0 ... 1000"};
        }
        options.marginMs = *marginMs;
        options.marginGiven = true;
    } else if (word == "--save" && valueFollows) {
        // The next word is taken as it stands: --save --json names a file --json and does not
        // switch the JSON output on.
        options.savePath = args[++i];
    } else if ((word == "--from" || word == "--to") && valueFollows) {
        const auto address = ScanAddress(args[++i]);
        if (!address) {
            return ScanUsage{word + " takes an address from 0 to 250"};
        }
        (word == "--from" ? options.first : options.last) = *address;
        options.rangeGiven = true;
    } else {
        return ScanUsage{"unexpected argument '" + word + "'", true};
    }
    return std::nullopt;
}

// Takes all words first and tests the combinations afterwards, so their order does not matter:
// --answer-margin-ms may stand before --fast. A repeated option keeps its last value.
std::optional<ScanUsage> TakeScanOptions(const CommandArgs& args, ScanOptions& options) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (auto usage = TakeScanWord(args, i, options)) {
            return usage;
        }
    }
    if (options.secondary && options.rangeGiven) {
        return ScanUsage{"--from and --to belong to the primary scan"};
    }
    if (options.marginGiven && !options.fast) {
        return ScanUsage{"--answer-margin-ms belongs to --fast"};
    }
    // Equal ends are allowed: --from 20 --to 20 asks for one address, while --from 20 --to 10 is
    // refused. If only one end is given, the other keeps its default.
    if (options.first > options.last) {
        return ScanUsage{"--from must not lie above --to"};
    }
    return std::nullopt;
}

// Runs the scan to its end, naming each meter found on standard error; false when it did
// not start.
bool Scan(CliSession& session, const ScanOptions& options, std::ostream& err) {
    const IMeterGrid& grid = session.Grid();
    AnswerHandlers handlers;
    // Refers to grid and err instead of copying them; both outlive the watch that holds this
    // handler.
    handlers.onMeterFound = [&](int row) {
        err << "gefunden: Primär " << grid.TextMatrix(row, kMeterColPrimary) << ", Sekundär "
            << grid.TextMatrix(row, kMeterColSecondary) << ", Hersteller "
            << grid.TextMatrix(row, kMeterColManufacturer) << '\n'
            << std::flush;
    };
    // Has to exist before Start, so that no meter is found unreported, and has to live until the
    // wait below is over.
    const AnswerWatch watch(session, std::move(handlers));
    CNetworkScanner& scanner = session.Scanner();
    scanner.Start(options.first, options.last);
    // Taken before the wait, because afterwards an ended scan could look the same as one that
    // never began.
    const bool started = scanner.Running();
    // The worker ends by itself; a day is far beyond the longest search.
    session.RunUntil([&]() { return !scanner.ScanWorkerRunning(); }, 24 * 3600 * 1000);
    // Findings and collisions are printed whether or not the scan started; with nothing to tell,
    // the loops print nothing.
    for (const std::string& finding : scanner.Diagnosis().Lines()) {
        err << finding << '\n';
    }
    for (const std::string& collision : scanner.Collisions()) {
        err << collision << '\n';
    }
    return started;
}

// Writes the meters found as "Speichern" writes the list; false when the file was not
// written (the list has said why on standard error).
bool SaveList(CliSession& session, std::string path, std::ostream& err) {
    // meters becomes meters.csv, while meters.txt stays as it is. The path is the function's own
    // copy, and the error message names the file with the added extension.
    if (!std::filesystem::path(path).has_extension()) {
        path += ".csv";
    }
    if (session.Bus().list.SaveToFile(path) != ListFileOutcome::Done) {
        err << "qexconf-cli scan: cannot write the meter list " << path << '\n';
        return false;
    }
    return true;
}

}  // namespace

int RunScan(const CommandArgs& args, std::ostream& out, std::ostream& err,
            const OpenSession& open) {
    CommandWords words;
    if (const auto exit = TakeCommandWords(kScanSyntax, args, words, out, err)) {
        return *exit;
    }
    ScanOptions options;
    if (const auto usage = TakeScanOptions(words.rest, options)) {
        err << "qexconf-cli scan: " << usage->error << '\n' << (usage->withHelp ? kScanHelp : "");
        return 1;
    }
    const std::unique_ptr<CliSession> opened = Open(open, words.line, err);
    CliSession& session = *opened;
    // The fast mode is set in either case, so a scan without --fast switches it off. This and the
    // two settings below must come before Scan starts the worker.
    session.ScanView().SetFastScan(options.fast);
    session.Scanner().SetAnswerMarginMs(options.marginMs);
    session.Bus().SetAddressMode(options.secondary ? kAddressModeSecondary : kAddressModePrimary);
    // A scan that did not start prints no grid and writes no file, so an existing list is not
    // replaced by an empty one.
    if (!Scan(session, options, err)) {
        return 1;
    }
    // Printed before saving, so the meters found are still shown when the file cannot be written.
    PrintMeterGrid(out, session.Grid(), session.Bus().list.Count(), options.json);
    if (options.savePath && !SaveList(session, *options.savePath, err)) {
        return 1;
    }
    return session.ExitCode(0);
}

}  // namespace qexconf::cli
