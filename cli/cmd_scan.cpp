#include <algorithm>
#include <iostream>
#include <optional>

#include "commands.h"
#include "network/scan.h"
#include "scan_view.h"
#include "session.h"

namespace qexconf::cli {

namespace {

constexpr const char* kScanHelp =
    "Usage: qexconf-cli scan --port COMn|DEVICE --baud N [--secondary] [--from A --to B]\n"
    "                        [--fast [--answer-margin-ms MS]] [--json]\n"
    "Finds the meters on the bus as \"Start\" on the network page does: SND_NKE to 255,\n"
    "then REQ_UD2 to every primary address 1 ... 250 (or A ... B, 0 ... 250), or with\n"
    "--secondary the search over the identification numbers with wildcard selections.\n"
    "--fast waits as long as the wire needs (\"Schnell\" on the network page): no answer\n"
    "after 330 bit times + 50 ms + the first character + the margin for the converter's\n"
    "latency (0 ... 1000 ms; without it the latency measured in the first answers, at\n"
    "least 30 ms, 150 ms through a gateway); the same telegrams in the same order.\n"
    "Progress (address or mask, time left) goes to standard error; the meters found are\n"
    "printed as the meter grid lists them (a table, or a JSON array with --json).\n"
    "Exit codes: 0 scan done (also when no meter answered), 1 wrong arguments or port error.\n";

// A primary address of the scan range, or nullopt.
std::optional<int> ScanAddress(const std::string& text) {
    if (text.empty() || text.size() > 3 || !std::all_of(text.begin(), text.end(), ::isdigit)) {
        return std::nullopt;
    }
    const int value = std::stoi(text);
    return value <= kLastScanAddress ? std::optional<int>(value) : std::nullopt;
}

}  // namespace

int RunScan(const CommandArgs& arguments, std::ostream& out, std::ostream& err) {
    CommandArgs args = arguments;
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
        (args.empty() ? err : out) << kScanHelp;
        return args.empty() ? 1 : 0;
    }
    LineChoice choice;
    if (const auto error = TakeLineChoice(args, choice)) {
        err << "qexconf-cli scan: " << *error << '\n';
        return 1;
    }
    bool secondary = false;
    bool json = false;
    bool fast = false;
    int marginMs = -1;  // follows the link
    bool marginGiven = false;
    int first = kFirstScanAddress;
    int last = kLastScanAddress;
    bool rangeGiven = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--secondary") {
            secondary = true;
        } else if (args[i] == "--json") {
            json = true;
        } else if (args[i] == "--fast") {
            fast = true;
        } else if (args[i] == "--answer-margin-ms" && i + 1 < args.size()) {
            const std::string& text = args[++i];
            const bool digits = !text.empty() && text.size() <= 4 &&
                                std::all_of(text.begin(), text.end(), ::isdigit);
            marginMs = digits ? std::stoi(text) : -1;
            if (marginMs < 0 || marginMs > 1000) {
                err << "qexconf-cli scan: --answer-margin-ms takes 0 ... 1000\n";
                return 1;
            }
            marginGiven = true;
        } else if ((args[i] == "--from" || args[i] == "--to") && i + 1 < args.size()) {
            const auto address = ScanAddress(args[i + 1]);
            if (!address) {
                err << "qexconf-cli scan: " << args[i] << " takes an address from 0 to 250\n";
                return 1;
            }
            (args[i] == "--from" ? first : last) = *address;
            rangeGiven = true;
            ++i;
        } else {
            err << "qexconf-cli scan: unexpected argument '" << args[i] << "'\n" << kScanHelp;
            return 1;
        }
    }
    if (secondary && rangeGiven) {
        err << "qexconf-cli scan: --from and --to belong to the primary scan\n";
        return 1;
    }
    if (marginGiven && !fast) {
        err << "qexconf-cli scan: --answer-margin-ms belongs to --fast\n";
        return 1;
    }
    if (first > last) {
        err << "qexconf-cli scan: --from must not lie above --to\n";
        return 1;
    }

    CliSession session(choice, err);
    CliScanView view(session, err);
    CPlainMeterGrid grid;
    CDeviceList list(grid, session.Prompts(), view);
    CNetworkScanner scanner(session.Engine(), list, view, {});
    view.SetFastScan(fast);
    scanner.SetAnswerMarginMs(marginMs);
    const AnswerWatch watch(session, {.onAddFoundDevice = [&](std::span<const std::uint8_t> frame) {
                                list.AddFoundDevice(RxBufferOf(frame));
                                const int row = list.Count();
                                err << "gefunden: Primär " << grid.TextMatrix(row, kMeterColPrimary)
                                    << ", Sekundär " << grid.TextMatrix(row, kMeterColSecondary)
                                    << ", Hersteller "
                                    << grid.TextMatrix(row, kMeterColManufacturer) << '\n'
                                    << std::flush;
                            }});
    view.SetAddressMode(secondary ? kAddressModeSecondary : kAddressModePrimary);
    scanner.Start(first, last);
    const bool started = scanner.Running();
    // The worker ends by itself; a day is far beyond the longest search.
    session.RunUntil([&]() { return !scanner.ScanWorkerRunning(); }, 24 * 3600 * 1000);
    if (!started) {
        return 1;
    }
    PrintMeterGrid(out, grid, list.Count(), json);
    return 0;
}

}  // namespace qexconf::cli
