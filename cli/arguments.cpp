/*
 * Turns the words after a command's name into a line choice, a meter choice, flags and option
 * values, as a CommandSyntax describes them. TakeCommandWords answers a request for help first and
 * then works on its own copy of the words. Each taker removes what it recognises from that copy,
 * so whatever is left is either the command's own or an error. The takers report a wrong word as a
 * text, which TakeCommandWords prints and turns into exit code 1.
 */
#include "arguments.h"

#include <algorithm>
#include <cctype>
#include <ostream>

namespace qexconf::cli {

namespace {

// The digit limit keeps a later std::stoi within int. The unsigned char parameter is needed
// because std::isdigit is undefined for the negative values a plain char may hold.
bool IsNumber(const std::string& text, std::size_t maxDigits) {
    return !text.empty() && text.size() <= maxDigits &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

bool IsIdentification(const std::string& text) {
    return !text.empty() && text.size() <= 8 &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c); });
}

// COMn: the number n, 0 when it is no port of the mapping.
int ComPortNumber(const std::string& port) {
    // The caller has already found the leading COM, so substr(3) stays within the text. COM alone,
    // COM123 and a number above kPortCount all end as 0.
    const std::string digits = port.substr(3);
    const int number = IsNumber(digits, 2) ? std::stoi(digits) : 0;
    return number <= kPortCount ? number : 0;
}

// The flags and options of the syntax, out of args into words, in the syntax's order.
void TakeFlagsAndOptions(const CommandSyntax& syntax, CommandArgs& args, CommandWords& words) {
    // std::erase drops every copy, so a flag given twice counts once. Flags go before options, so
    // a word that is a flag here cannot become an option's value below.
    for (const std::string& flag : syntax.flags) {
        if (std::erase(args, flag) > 0) {
            words.flags.push_back(flag);
        }
    }
    for (const std::string& name : syntax.options) {
        if (auto value = TakeOption(args, name)) {
            words.options[name] = std::move(*value);
        }
    }
}

// The reason the words are wrong, nullopt when they are right.
std::optional<std::string> TakeWords(const CommandSyntax& syntax, CommandArgs& args,
                                     CommandWords& words) {
    if (syntax.line) {
        if (auto error = TakeLineChoice(args, words.line)) {
            return error;
        }
    }
    if (syntax.meter) {
        if (auto error = TakeMeterChoice(args, words.meter)) {
            return error;
        }
    }
    TakeFlagsAndOptions(syntax, args, words);
    if (!syntax.wordsOfItsOwn && !args.empty()) {
        return "unexpected argument '" + args[0] + "'";
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> TakeOption(CommandArgs& args, const std::string& name) {
    auto it = std::find(args.begin(), args.end(), name);
    if (it == args.end()) {
        return std::nullopt;
    }
    if (it + 1 == args.end()) {
        args.erase(it);
        return std::string();
    }
    // The next word is the value whatever it looks like. Only the first pair goes: of '--port COM1
    // --port COM2' the second pair stays in args.
    std::string value = *(it + 1);
    args.erase(it, it + 2);
    return value;
}

std::optional<std::string> TakeLineChoice(CommandArgs& args, LineChoice& choice) {
    const auto port = TakeOption(args, "--port");
    const auto baud = TakeOption(args, "--baud");
    if (!port || port->empty()) {
        return "--port COMn, --port DEVICE or --port tcp://HOST:PORT is needed";
    }
    // Only capitals count as a mapped port; com3 is kept as a device name.
    if (port->rfind("COM", 0) == 0) {
        choice.port = ComPortNumber(*port);
        if (choice.port < 1) {
            return "--port: COM1 ... COM19, a device path or tcp://HOST:PORT";
        }
    } else {
        choice.device = *port;
    }
    if (baud) {
        choice.baudIndex = IsNumber(*baud, 6) ? BaudIndexOf(std::stoi(*baud)) : -1;
        if (choice.baudIndex < 0) {
            return "--baud: one of 300, 600, 1200, 2400, 4800, 9600, 19200, 38400";
        }
    }
    return std::nullopt;
}

std::optional<std::string> TakeMeterChoice(CommandArgs& args, MeterChoice& meter) {
    const auto address = TakeOption(args, "--address");
    const auto id = TakeOption(args, "--id");
    // Equal means both were given or neither was.
    if (address.has_value() == id.has_value()) {
        return "give either --address A or --id ID";
    }
    if (address) {
        // The length check comes first, so std::stoi sees one to three digits: 999 parses and
        // fails the range, 255 still fits the uint8_t.
        if (!IsNumber(*address, 3) || std::stoi(*address) > 255) {
            return "--address takes a number from 0 to 255";
        }
        meter.address = static_cast<std::uint8_t>(std::stoi(*address));
    }
    if (id) {
        // The whole address is tried first; only when that gives nothing must the text pass as a
        // bare identification.
        meter.whole = ParseSecondaryAddress(*id);
        if (!meter.whole && !IsIdentification(*id)) {
            return "--id takes up to 8 hexadecimal digits, or ID.MAN.VV.MM "
                   "(e.g. 77777777.ABC.01.07)";
        }
        meter.id = meter.whole ? meter.whole->identification : *id;
    }
    return std::nullopt;
}

std::optional<int> HelpAsked(const CommandArgs& args, std::string_view help, std::ostream& out,
                             std::ostream& err) {
    if (!args.empty() && args[0] != "--help" && args[0] != "-h") {
        return std::nullopt;
    }
    (args.empty() ? err : out) << help;
    return args.empty() ? 1 : 0;
}

bool CommandWords::Flag(const std::string& flag) const {
    return std::find(flags.begin(), flags.end(), flag) != flags.end();
}

std::optional<std::string> CommandWords::Option(const std::string& name) const {
    const auto it = options.find(name);
    return it == options.end() ? std::nullopt : std::optional(it->second);
}

std::optional<int> TakeCommandWords(const CommandSyntax& syntax, const CommandArgs& args,
                                    CommandWords& words, std::ostream& out, std::ostream& err) {
    if (const auto exit = HelpAsked(args, syntax.help, out, err)) {
        return exit;
    }
    words.rest = args;
    if (const auto error = TakeWords(syntax, words.rest, words)) {
        err << "qexconf-cli " << syntax.name << ": " << *error << '\n';
        return 1;
    }
    return std::nullopt;
}

}  // namespace qexconf::cli
