#include <algorithm>
#include <cctype>
#include <iostream>
#include <optional>

#include "commands.h"
#include "decode_format.h"
#include "network/scan.h"
#include "scan_view.h"
#include "session.h"

namespace qexconf::cli {

namespace {

constexpr const char* kReadHelp =
    "Usage: qexconf-cli read --port COMn|DEVICE --baud N (--address A | --id ID) [--json]\n"
    "Reads one meter as \"Aktivieren\" on the network page does: with --address a REQ_UD2\n"
    "to primary address A (0 ... 255, 254 reaches any single meter); with --id the\n"
    "selection by the identification number ID (up to 8 hexadecimal digits, F is a\n"
    "wildcard, fewer digits are padded with leading 0), a pause of a tenth of the\n"
    "response time-out and a REQ_UD2 to 253. The answer is printed as 'decode' prints it.\n"
    "Exit codes: 0 answer decoded, 2 no answer, 1 wrong arguments or port error.\n";

bool IsNumber(const std::string& text, std::size_t maxDigits) {
    return !text.empty() && text.size() <= maxDigits &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

bool IsIdentification(const std::string& text) {
    return !text.empty() && text.size() <= 8 &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c); });
}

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
    const auto address = TakeOption(args, "--address");
    const auto id = TakeOption(args, "--id");
    const bool json = std::erase(args, std::string("--json")) > 0;
    if (!args.empty()) {
        err << "qexconf-cli read: unexpected argument '" << args[0] << "'\n";
        return 1;
    }
    if (address.has_value() == id.has_value()) {
        err << "qexconf-cli read: give either --address A or --id ID\n";
        return 1;
    }
    if (address && (!IsNumber(*address, 3) || std::stoi(*address) > 255)) {
        err << "qexconf-cli read: --address takes a number from 0 to 255\n";
        return 1;
    }
    if (id && !IsIdentification(*id)) {
        err << "qexconf-cli read: --id takes up to 8 hexadecimal digits\n";
        return 1;
    }

    CliSession session(choice, err);
    CliScanView view(session, err);
    CPlainMeterGrid grid;
    CDeviceList list(grid, session.Prompts(), view);
    CNetworkScanner scanner(session.Engine(), list, view, {});
    // The meter becomes a row of its own, as if typed into the grid, and is activated.
    list.AddRow();
    grid.SetTextMatrix(1, kMeterColPrimary, address.value_or("0"));
    grid.SetTextMatrix(1, kMeterColSecondary, id.value_or("00000000"));
    view.SetAddressMode(id ? kAddressModeSecondary : kAddressModePrimary);

    std::optional<RxBuffer> answer;
    bool timedOut = false;
    session.onDecodeResponse = [&]() {
        if (!answer) {
            answer = session.Engine().m_RxBuffer;
        }
    };
    session.onTimeOut = [&]() { timedOut = true; };
    const auto& lines = session.Log().Lines();
    const auto sentNothing = [&]() {
        return std::none_of(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.rfind("Tx", 0) == 0; });
    };
    scanner.Activate(1);
    const int t = session.Engine().m_nResponseTimeout;
    session.RunUntil(
        [&]() {
            return answer.has_value() ||
                   (!scanner.ActivationRunning() && (timedOut || sentNothing()));
        },
        t / 10 + 3 * t);
    session.onDecodeResponse = nullptr;
    session.onTimeOut = nullptr;

    if (answer) {
        PrintDecoded(out, *answer, json);
        return 0;
    }
    if (sentNothing()) {
        return 1;  // the port refused; "COM-Port Fehler!" is on standard error
    }
    err << "Keine Antwort\n";
    return 2;
}

}  // namespace qexconf::cli
