/*
 * Looks for one meter with the network page's scanner and prints what the grid holds for it.
 * RunFind opens the session, has FillSearchFields set the scan view and addressing mode that the
 * scanner works with, and lets Search run until there is a result. The outcome is then read from
 * shared state: the session's port failure, the bus's meter list, the status text and the grid.
 */
#include <iostream>

#include "arguments.h"
#include "commands.h"
#include "network/meter_grid.h"
#include "network/meter_list.h"
#include "network/scan.h"
#include "operator/operator_texts.h"
#include "scan_view.h"
#include "session.h"

namespace qexconf::cli {

namespace {

constexpr const char* kFindHelp =
    "Usage: qexconf-cli find --port COMn|DEVICE --baud N (--address A | --id ID) [--any-baud]\n"
    "                        [--fast] [--json]\n"
    "Looks for one meter as \"Suchen\" on the network page does: with --address a REQ_UD2 to\n"
    "primary address A (254 reaches any single meter), with --id a SND_NKE, the selection\n"
    "by the identification number ID (F is a wildcard) and a REQ_UD2 to 253. --any-baud\n"
    "(\"alle Baudraten\") tries the rate of --baud first, then the others from 2400 baud\n"
    "outward, and stops at the first that finds the meter. The meter's header is printed\n"
    "with the rate it answered at.\n"
    "Exit codes: 0 found, 2 not found, 1 wrong arguments or port error.\n";

// Reads row 1 of the grid, so it may be called only once the list is known to hold a meter.
void PrintFound(std::ostream& out, const IMeterGrid& grid, int baud, bool json) {
    const std::string primary = grid.TextMatrix(1, kMeterColPrimary);
    const std::string secondary = grid.TextMatrix(1, kMeterColSecondary);
    const std::string manufacturer = grid.TextMatrix(1, kMeterColManufacturer);
    const std::string version = grid.TextMatrix(1, kMeterColVersion);
    const std::string medium = grid.TextMatrix(1, kMeterColMedium);
    if (json) {
        out << "{\"primary\":\"" << primary << "\",\"secondary\":\"" << secondary
            << "\",\"manufacturer\":\"" << manufacturer << "\",\"version\":\"" << version
            << "\",\"medium\":\"" << medium << "\",\"baud\":" << baud << "}\n";
        return;
    }
    out << "Primär " << primary << ", Sekundär " << secondary << ", Hersteller " << manufacturer
        << ", Version " << version << ", Medium " << medium << ", " << baud << " Baud\n";
}

// Without wordsOfItsOwn a leftover word ends the command as an unexpected argument.
const CommandSyntax kFindSyntax{
    .name = "find", .help = kFindHelp, .meter = true, .flags = {"--any-baud", "--fast", "--json"}};

// The network page's search fields and the line's addressing mode, as the words of find
// fill them (the session opened the line at the rate of --baud).
void FillSearchFields(CliSession& session, const CommandWords& words) {
    CliScanView& view = session.ScanView();
    view.SetFastScan(words.Flag("--fast"));
    view.SetAllBaudRates(words.Flag("--any-baud"));
    session.Bus().SetAddressMode(words.meter.Selected() ? kAddressModeSecondary
                                                        : kAddressModePrimary);
    // Just one of address and ID was given, as TakeMeterChoice insists on; the other field gets 0
    // or an empty text, and the addressing mode set above follows the choice.
    view.SetSearchAddress(words.meter.address.value_or(0));
    view.SetSearchId(words.meter.id.value_or(""));
}

// Runs "Suchen" until the meter is in the list or the search gave up on it.
void Search(CliSession& session, bool anyBaud) {
    CNetworkScanner& scanner = session.Scanner();
    const CDeviceList& list = session.Bus().list;
    bool timedOut = false;
    AnswerHandlers handlers;
    // A missing answer only sets a mark here. The single-rate wait below combines it with the
    // state of the worker.
    handlers.onAnswerMissing = [&] { timedOut = true; };
    const AnswerWatch watch(session, std::move(handlers));
    // The watch has to exist before the search starts, or an early missing answer would go
    // unnoticed.
    scanner.Search();
    // With T = 10 s one rate takes at most 2000 + 3333 + 1000 + 10000 = 16333 ms, so eight take
    // about 131 s; the limit is 320 s. The end of the worker is the only other way out, since a
    // meter found at one rate is for the worker to act on.
    if (anyBaud) {
        // The worker ends by itself; this is several times its longest run (eight rates,
        // each at most T/5 + T/3 + T/10 + T, T at most 10 s).
        session.RunUntil([&]() { return !scanner.SearchWorkerRunning(); }, 8 * 4 * 10'000);
        return;
    }
    // A missing answer counts only once the worker has stopped, since a running worker may still
    // bring the meter. A listed meter or a failed port ends the wait at once.
    session.RunUntil(
        [&]() {
            return list.Count() > 0 || session.PortFailedOnce() ||
                   (!scanner.SearchWorkerRunning() && timedOut);
        },
        3 * session.Engine().m_nResponseTimeout);
}

}  // namespace

int RunFind(const CommandArgs& args, std::ostream& out, std::ostream& err) {
    CommandWords words;
    if (const auto exit = TakeCommandWords(kFindSyntax, args, words, out, err)) {
        return *exit;
    }
    const bool anyBaud = words.Flag("--any-baud");
    CliSession session(words.line, err);
    FillSearchFields(session, words);
    Search(session, anyBaud);
    // The port failure is checked before the list, so it gives 1 and not the 2 of a meter that was
    // not found.
    if (session.PortFailedOnce()) {
        return 1;  // "COM-Port Fehler!" is on standard error
    }
    if (session.Bus().list.Count() == 0) {
        err << (session.Status().empty() ? std::string(text::kNoAnswer) : session.Status()) << '\n';
        return 2;
    }
    // Only a search over all rates has a found rate to report; a negative index from it falls back
    // to the rate the line was opened with.
    const int baudIndex = anyBaud ? session.Scanner().FoundBaudIndex() : words.line.baudIndex;
    const int baud = kBaudRates[baudIndex >= 0 ? baudIndex : words.line.baudIndex].baud;
    PrintFound(out, session.Grid(), baud, words.Flag("--json"));
    return 0;
}

}  // namespace qexconf::cli
