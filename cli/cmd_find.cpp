#include <iostream>

#include "activation.h"
#include "commands.h"
#include "commands/operator_texts.h"
#include "network/meter_grid.h"
#include "network/meter_list.h"
#include "network/scan.h"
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

}  // namespace

int RunFind(const CommandArgs& arguments, std::ostream& out, std::ostream& err) {
    CommandArgs args = arguments;
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
        (args.empty() ? err : out) << kFindHelp;
        return args.empty() ? 1 : 0;
    }
    LineChoice choice;
    if (const auto error = TakeLineChoice(args, choice)) {
        err << "qexconf-cli find: " << *error << '\n';
        return 1;
    }
    MeterChoice meter;
    if (const auto error = TakeMeterChoice(args, meter)) {
        err << "qexconf-cli find: " << *error << '\n';
        return 1;
    }
    const bool anyBaud = std::erase(args, std::string("--any-baud")) > 0;
    const bool fast = std::erase(args, std::string("--fast")) > 0;
    const bool json = std::erase(args, std::string("--json")) > 0;
    if (!args.empty()) {
        err << "qexconf-cli find: unexpected argument '" << args[0] << "'\n";
        return 1;
    }

    CliSession session(choice, err);
    CliScanView view(session, err);
    CPlainMeterGrid grid;
    CDeviceList list(grid, session.Prompts(), view);
    CNetworkScanner scanner(session.Engine(), list, view, {});
    view.SetFastScan(fast);
    view.SetAllBaudRates(anyBaud);
    view.SetBaudIndex(choice.baudIndex);
    view.SetAddressMode(meter.Selected() ? kAddressModeSecondary : kAddressModePrimary);
    view.SetSearchAddress(meter.address.value_or(0));
    view.SetSearchId(meter.id.value_or(""));
    bool timedOut = false;
    const AnswerWatch watch(session, {.onAddFoundDevice =
                                          [&](std::span<const std::uint8_t> frame) {
                                              list.AddFoundDevice(RxBufferOf(frame));
                                          },
                                      .onTimeOut = [&] { timedOut = true; }});
    scanner.Search();
    const int t = session.Engine().m_nResponseTimeout;
    if (anyBaud) {
        // The worker ends by itself; this is several times its longest run (eight rates,
        // each at most T/5 + T/3 + T/10 + T, T at most 10 s).
        session.RunUntil([&]() { return !scanner.SearchWorkerRunning(); }, 8 * 4 * 10'000);
    } else {
        session.RunUntil(
            [&]() {
                return list.Count() > 0 || PortFailedInThisProcess() ||
                       (!scanner.SearchWorkerRunning() && timedOut);
            },
            3 * t);
    }
    if (PortFailedInThisProcess()) {
        return 1;  // "COM-Port Fehler!" is on standard error
    }
    if (list.Count() == 0) {
        err << (session.Status().empty() ? std::string(text::kNoAnswer) : session.Status()) << '\n';
        return 2;
    }
    const int baudIndex = anyBaud ? scanner.FoundBaudIndex() : choice.baudIndex;
    PrintFound(out, grid, kBaudRates[baudIndex >= 0 ? baudIndex : choice.baudIndex].baud, json);
    return 0;
}

}  // namespace qexconf::cli
