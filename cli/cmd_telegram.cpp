/*
 * Builds a command telegram from a name and its options and prints its bytes; no session is opened
 * and nothing is sent. The name picks a row of a table, whose option names limit what the parser
 * accepts and whose function builds the telegram. These functions fetch their values from a shared
 * option reader, which remembers the first error instead of stopping. They can therefore read
 * several options in a row and test for failure once at the end, and a missing telegram means that
 * the reader holds the reason.
 */
#include <algorithm>
#include <array>
#include <charconv>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "arguments.h"
#include "commands.h"
#include "link/comm_log.h"
#include "link/frame.h"
#include "link/serial_line.h"
#include "link/telegrams.h"

namespace qexconf::cli {

namespace {

// The options with a value a telegram takes; an empty name is no option.
using OptionNames = std::array<std::string_view, 2>;

// The words after the telegram's name: "--key value" pairs and the flag --secondary.
class OptionReader {
public:
    // Only splits and checks names; values are tested when a builder asks for them. The error is
    // returned and not stored in m_strError, so Failed() stays false after it.
    std::optional<std::string> Parse(const CommandArgs& args, const OptionNames& allowed,
                                     bool secondaryAllowed) {
        for (std::size_t i = 0; i < args.size(); ++i) {
            const std::string& word = args[i];
            // Where the telegram does not allow it, --secondary falls through to the name check
            // and is reported as an unknown option.
            if (word == "--secondary" && secondaryAllowed) {
                m_bSecondary = true;
                continue;
            }
            // Unused places in allowed are empty names, so an empty word has to be refused before
            // the search or it would match one of them.
            if (word.empty() || std::find(allowed.begin(), allowed.end(), word) == allowed.end()) {
                return "unknown option '" + word + "'";
            }
            if (i + 1 >= args.size()) {
                return "option " + word + " needs a value";
            }
            // The next word is the value even if it looks like an option, and a repeated option
            // overwrites the earlier value. word still refers to the option after i has moved on.
            m_Values[word] = args[++i];
        }
        return std::nullopt;
    }

    bool Secondary() const { return m_bSecondary; }
    bool Has(const std::string& key) const { return m_Values.count(key) != 0; }
    const std::string& Error() const { return m_strError; }
    bool Failed() const { return !m_strError.empty(); }

    // A missing option is noted as an error and gives an empty text, so callers test Failed()
    // before they use the result.
    std::string Text(const std::string& key) {
        const auto it = m_Values.find(key);
        if (it == m_Values.end()) {
            Fail(key + " is missing");
            return {};
        }
        return it->second;
    }

    long long Integer(const std::string& key, long long min, long long max) {
        const std::string text = Text(key);
        // Skips the number check after any earlier failure; a missing option is then reported as
        // missing and not as a bad integer.
        return Failed() ? 0 : IntegerOf(key, text, min, max);
    }

    // Separate from Integer so that the items of a list can be checked one by one under their
    // option's name.
    long long IntegerOf(const std::string& key, const std::string& text, long long min,
                        long long max) {
        long long value = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        // The whole text must be the number: 12x stops before the end, an empty text and a leading
        // + or space do not parse, and a value too large for long long sets ec. -1 parses, but
        // falls to the range.
        if (ec != std::errc() || end != text.data() + text.size() || value < min || value > max) {
            Fail(key + " must be an integer from " + std::to_string(min) + " to " +
                 std::to_string(max) + ", not '" + text + "'");
            return 0;
        }
        return value;
    }

    // The address the telegram goes to: 253 with --secondary, else --address.
    std::uint8_t Address() {
        // With --secondary the option --address is not looked at, so it may be missing or hold any
        // text without an error.
        if (m_bSecondary) {
            return ChooseAddress(kAddressModeSecondary, 0);
        }
        // The range fits the cast, and a failure gives 0. Callers must test Failed(), because 0 is
        // also a valid address.
        return static_cast<std::uint8_t>(Integer("--address", 0, 255));
    }

    std::string Identification() {
        const std::string text = Text("--id");
        // Only the digits and the length are checked here. The text is returned unchanged, without
        // padding, even when the check fails.
        if (!Failed() && (text.empty() || text.size() > 8 ||
                          text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)) {
            Fail("--id must be 1 to 8 hexadecimal digits, not '" + text + "'");
        }
        return text;
    }

    std::vector<std::string> List(const std::string& key) {
        std::vector<std::string> items;
        const std::string text = Text(key);
        if (Failed()) {
            return items;
        }
        std::size_t start = 0;
        while (true) {
            const std::size_t comma = text.find(',', start);
            // For 5,7 the first pass takes one character from 0 and moves start to 2. The second
            // finds no comma, and the huge length that results is cut by substr at the end of the
            // text, giving 7. Doubled or trailing commas give empty items, which the number checks
            // refuse.
            items.push_back(text.substr(start, comma - start));
            if (comma == std::string::npos) {
                break;
            }
            start = comma + 1;
        }
        // The items are returned all the same. A bad item found later does not replace this
        // message, since Fail keeps the first.
        if (items.size() > kMaxPulseCounters) {
            Fail(key + " takes at most " + std::to_string(kMaxPulseCounters) + " values");
        }
        return items;
    }

    // Keeps the first error only, because later ones are often its consequence. The text must not
    // be empty, or Failed() would not notice it.
    void Fail(const std::string& error) {
        if (m_strError.empty()) {
            m_strError = error;
        }
    }

private:
    std::map<std::string, std::string> m_Values;
    bool m_bSecondary = false;
    std::string m_strError;
};

using Builder = std::optional<Telegram> (*)(OptionReader&);

// One row of the table. options lists the names Parse accepts, not the ones required: an option is
// required only when build asks for it. usage may be empty but not null, since HelpText reads its
// first character.
struct TelegramCommand {
    const char* name;
    const char* usage;
    const char* what;
    OptionNames options;
    bool secondaryAllowed;
    // A plain function pointer, which named functions and lambdas without captures both fit, so
    // the table can be constexpr.
    Builder build;
};

// Arguments are evaluated before the call, so the telegram has already been built when Failed() is
// tested, possibly with 0 for a number that failed. It is thrown away here and must not be used
// earlier.
std::optional<Telegram> Checked(OptionReader& options, Telegram telegram) {
    if (options.Failed()) {
        return std::nullopt;
    }
    return telegram;
}

std::optional<Telegram> BuildBaud(OptionReader& options) {
    const std::uint8_t address = options.Address();
    const std::string baud = options.Text("--baud");
    if (options.Failed()) {
        return std::nullopt;
    }
    for (int i = 0; i < kBaudRateCount; ++i) {
        // Compares text, not numbers, so 09600 is refused. The builder gets the position in the
        // table and not the rate.
        if (baud == kBaudRates[i].text) {
            return BuildBaudRateChange(address, i);
        }
    }
    options.Fail("--baud must be one of 300 600 1200 2400 4800 9600 19200 38400, not '" + baud +
                 "'");
    return std::nullopt;
}

std::optional<Telegram> BuildReadings(OptionReader& options) {
    const std::uint8_t address = options.Address();
    std::vector<std::uint32_t> readings;
    for (const auto& item : options.List("--values")) {
        // The upper limit is the largest 32-bit unsigned value, so the cast loses nothing. long
        // long is needed to hold it and to see that 4294967296 is too large.
        readings.push_back(
            static_cast<std::uint32_t>(options.IntegerOf("--values", item, 0, 4294967295LL)));
    }
    // Tested after the loop: failed items have put 0 into the list, and it must not reach the
    // builder.
    if (options.Failed()) {
        return std::nullopt;
    }
    return BuildCounterReadings(address, readings);
}

std::optional<Telegram> BuildConstants(OptionReader& options) {
    const std::uint8_t address = options.Address();
    std::vector<float> constants;
    // The comma separates items, so 1,5 means the two constants 1 and 5; one and a half is written
    // 1.5.
    for (const auto& item : options.List("--values")) {
        // from_chars, not strtof: the point is the decimal separator whatever the locale.
        float value = 0.0f;
        const auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), value);
        // Written as not above 0 instead of at most 0, so that NaN, for which every comparison is
        // false, is refused as well.
        if (ec != std::errc() || end != item.data() + item.size() || !(value > 0.0f)) {
            options.Fail("--values must be numbers above 0, not '" + item + "'");
        }
        constants.push_back(value);
    }
    if (options.Failed()) {
        return std::nullopt;
    }
    return BuildPulseConstants(address, constants);
}

std::optional<Telegram> BuildTyped(OptionReader& options) {
    const std::string text = options.Text("--text");
    if (options.Failed()) {
        return std::nullopt;
    }
    TypedTelegram typed = ParseTypedTelegram(text);
    if (!typed.telegram) {
        // Hands the parser's reason to the reader, because RunTelegram prints the reader's error
        // when no telegram comes back.
        options.Fail(typed.error);
    }
    return typed.telegram;
}

// Every telegram of the command line, in the order the help lists them.
constexpr TelegramCommand kCommands[] = {
    {"snd-nke",
     "--address A [--secondary]",
     "SND_NKE",
     {"--address"},
     true,
     [](OptionReader& o) { return Checked(o, BuildSndNke(o.Address())); }},
    {"snd-nke-all",
     "",
     "SND_NKE to every meter (address 255)",
     {},
     false,
     [](OptionReader& o) { return Checked(o, BuildSndNkeToAll()); }},
    {"req-ud1",
     "--address A [--secondary]",
     "REQ_UD1",
     {"--address"},
     true,
     [](OptionReader& o) { return Checked(o, BuildReqUd1(o.Address())); }},
    {"req-ud2",
     "--address A [--secondary]",
     "REQ_UD2",
     {"--address"},
     true,
     [](OptionReader& o) { return Checked(o, BuildReqUd2(o.Address())); }},
    {"app-reset",
     "--address A [--secondary]",
     "application reset",
     {"--address"},
     true,
     [](OptionReader& o) { return Checked(o, BuildApplicationReset(o.Address())); }},
    {"baud",
     "--address A --baud 300...38400 [--secondary]",
     "switch the meter's baud rate",
     {"--address", "--baud"},
     true,
     BuildBaud},
    {"write-primary",
     "--from A --to N [--secondary]",
     "give the meter at address A the primary address N",
     {"--from", "--to"},
     true,
     [](OptionReader& o) {
         // With --secondary the meter is reached through the selection, so --from is not read and
         // may be left out.
         const auto from = o.Secondary() ? kAddressSelected
                                         : static_cast<std::uint8_t>(o.Integer("--from", 0, 255));
         const auto to = static_cast<std::uint8_t>(o.Integer("--to", 0, 255));
         return Checked(o, BuildWritePrimaryAddress(from, to));
     }},
    {"write-secondary",
     "--address A --id DIGITS [--secondary]",
     "give the meter the identification number DIGITS",
     {"--address", "--id"},
     true,
     [](OptionReader& o) {
         // Read in a statement of its own, because the order in which call arguments are evaluated
         // is not fixed. With both options missing, the error is then reliably the one about
         // --address.
         const std::uint8_t address = o.Address();
         return Checked(o, BuildWriteSecondaryAddress(address, o.Identification()));
     }},
    {"select",
     "--id DIGITS",
     "select the meter by identification number (F: wildcard)",
     {"--id"},
     false,
     [](OptionReader& o) { return Checked(o, BuildSelectSecondary(o.Identification())); }},
    {"storage-interval",
     "--address A --seconds 60...60000 [--secondary]",
     "pulse counter: storage interval",
     {"--address", "--seconds"},
     true,
     [](OptionReader& o) {
         const std::uint8_t address = o.Address();
         // The upper limit of 60000 lies below 65535, so the cast to 16 bits keeps the value.
         const auto seconds = static_cast<std::uint16_t>(o.Integer("--seconds", 60, 60000));
         return Checked(o, BuildStorageInterval(address, seconds));
     }},
    {"write-protect",
     "[--secondary]",
     "write protection (address 254, or 253)",
     {},
     true,
     [](OptionReader& o) {
         // This telegram takes no --address: the mode alone decides between the fixed address and
         // the selected meter.
         const int mode = o.Secondary() ? kAddressModeSecondary : kAddressModePrimary;
         return Checked(o, BuildWriteProtect(ChooseAddress(mode, kAddressProtect)));
     }},
    {"noxa-reset",
     "--address A",
     "NOXA: reset the counters",
     {"--address"},
     false,
     [](OptionReader& o) { return Checked(o, BuildNoxaCounterReset(o.Address())); }},
    {"noxa-restart",
     "--address A",
     "NOXA: restart the meter",
     {"--address"},
     false,
     [](OptionReader& o) { return Checked(o, BuildNoxaRestart(o.Address())); }},
    {"noxa-ratio",
     "--address A --ratio 0...65535",
     "NOXA: transformer ratio",
     {"--address", "--ratio"},
     false,
     [](OptionReader& o) {
         const std::uint8_t address = o.Address();
         const auto ratio = static_cast<std::uint16_t>(o.Integer("--ratio", 0, 65535));
         return Checked(o, BuildNoxaTransformerRatio(address, ratio));
     }},
    {"noxa-s0",
     "--address A --config 0...4",
     "NOXA: S0 configuration",
     {"--address", "--config"},
     false,
     [](OptionReader& o) {
         const std::uint8_t address = o.Address();
         const auto config = static_cast<std::uint16_t>(o.Integer("--config", 0, 4));
         return Checked(o, BuildNoxaS0Config(address, config));
     }},
    {"counter-readings",
     "--address A --values V1,V2,... [--secondary]",
     "pulse counter: preset the meter readings (up to 10, each 0...4294967295)",
     {"--address", "--values"},
     true,
     BuildReadings},
    {"pulse-constants",
     "--address A --values K1,K2,... [--secondary]",
     "pulse counter: pulse constants (up to 10, each above 0)",
     {"--address", "--values"},
     true,
     BuildConstants},
    {"typed",
     "--text HEX",
     "a typed telegram, e.g. 107B01CS16 or 68LLLL6873FD50CS16",
     {"--text"},
     false,
     BuildTyped},
};

std::string HelpText() {
    std::ostringstream out;
    out << "Usage: qexconf-cli telegram NAME [OPTIONS]\n"
           "Prints the bytes of a command telegram, checksum filled in, as the\n"
           "communication log shows them (32 bytes a line). A and N are addresses 0...255;\n"
           "--secondary sends to 253, the meter chosen by the last select.\n"
           "\n"
           "Telegrams:\n";
    // Built from the same table that RunTelegram searches, so a new row shows up in the help by
    // itself.
    for (const auto& command : kCommands) {
        out << "  " << command.name;
        if (*command.usage != '\0') {
            out << ' ' << command.usage;
        }
        out << "\n      " << command.what << '\n';
    }
    return out.str();
}

}  // namespace

int RunTelegram(const CommandArgs& args, std::ostream& out, std::ostream& err) {
    // The code below reads args[0] and starts the options at the second word, so it needs at least
    // one word.
    if (const auto exit = HelpAsked(args, HelpText(), out, err)) {
        return *exit;
    }
    const auto* command = std::find_if(std::begin(kCommands), std::end(kCommands),
                                       [&](const auto& c) { return args[0] == c.name; });
    if (command == std::end(kCommands)) {
        err << "qexconf-cli telegram: unknown telegram '" << args[0]
            << "' (qexconf-cli telegram --help lists them)\n";
        return 1;
    }
    OptionReader options;
    // Leaves out the telegram's name, which Parse would refuse as an unknown option.
    const CommandArgs rest(args.begin() + 1, args.end());
    if (const auto error = options.Parse(rest, command->options, command->secondaryAllowed)) {
        err << "qexconf-cli telegram " << command->name << ": " << *error << '\n';
        return 1;
    }
    // The builders return no telegram only after an error was noted, so Error() has a text to
    // print below.
    const std::optional<Telegram> telegram = command->build(options);
    if (!telegram) {
        err << "qexconf-cli telegram " << command->name << ": " << options.Error() << '\n';
        return 1;
    }
    for (const std::string& line : FormatByteLines(*telegram)) {
        out << line << '\n';
    }
    return 0;
}

}  // namespace qexconf::cli
