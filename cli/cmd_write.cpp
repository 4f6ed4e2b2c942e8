/*
 * Carries out one value write on a meter, from the words on the command line to the exit code. The
 * stages run in a fixed order: the words become a WriteRequest, the session opens, the meter is
 * read and checked where needed, and the write's Proc is started and handed to a CommandRun to
 * finish. A stage that fails reports an exit code or an empty result, which ends the run before
 * the write is sent. The decoded first answer is passed from the check to the start of the write,
 * which dereferences it without a test because the kinds that use it have a gate.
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
#include "commands/field_checks.h"
#include "commands/meter_commands.h"
#include "session.h"

namespace qexconf::cli {

namespace {

constexpr const char* kWriteHelp =
    "Usage: qexconf-cli write --port COMn|DEVICE --baud N (--address A | --id ID) WHAT VALUE\n"
    "                         [--json]\n"
    "Writes a value as \"<--Schreiben\" on the device pages does: sends the telegram, waits\n"
    "for the meter's acknowledgement, pauses and reads the meter again, printing its answer\n"
    "as 'read' does. With --id the meter is selected first and every telegram goes to 253;\n"
    "ID is the identification number (F a wildcard) or the whole secondary address\n"
    "ID.MAN.VV.MM (e.g. 77777777.ABC.01.07), which selects one of twins alone.\n"
    "WHAT VALUE:\n"
    "  primary NEW          the primary address (0 ... 255)\n"
    "  secondary ID         the identification number (up to 8 digits, padded with 0)\n"
    "  baud RATE            the baud rate; the read after it runs at the new rate\n"
    "  interval SECONDS     pulse counter: storage interval (60 ... 60000)\n"
    "  readings V1,...,Vn   pulse counter: meter readings, n = 10 (PX-40A) or 3 (PX-7T)\n"
    "  constants C1,...,Cn  pulse counter: pulse constants (above 0, point as separator)\n"
    "  ratio N              NOXA at base address A: transformer ratio, sent to A + 3\n"
    "  s0 K                 NOXA at base address A: S0 output, 0 ... 4 or Jumper, 1Wh/P,\n"
    "                       10Wh/P, 100Wh/P, 1kWh/P\n"
    "The meter is read first where the write needs its answer (readings and constants:\n"
    "the number of inputs; ratio: the software version, which sets the step) or where the\n"
    "meter's page offers the write only to some meters: interval, readings and constants\n"
    "to a pulse counter without write protection, ratio and s0 to a NOXA (s0 at its base\n"
    "address), baud to a NOXA only 300, 2400 or 9600. Whatever the page would not offer\n"
    "is refused with the reason and not sent.\n"
    "Exit codes: 0 acknowledged, 2 no acknowledgement (or no answer to the first read),\n"
    "3 garbled answer, 1 wrong arguments, a refused value (the reason on standard error,\n"
    "nothing but the first read sent) or port error.\n";

const CommandSyntax kWriteSyntax{
    .name = "write", .help = kWriteHelp, .meter = true, .flags = {"--json"}, .wordsOfItsOwn = true};

// A new kind needs a row in kWriteWhats and a case in ParseWriteValue, GateOf and StartWrite. A
// kind left out of these switches falls through to their final nullopt, which means "value
// accepted" in the first, "no gate" in the second and a silent exit code 1 in the third.
enum class WriteWhat { Primary, Secondary, Baud, Interval, Readings, Constants, Ratio, S0 };

struct WhatName {
    const char* name;
    WriteWhat what;
};
// WhatNamed compares these names whole and with case, so neither "Baud" nor a shortened "prim"
// finds a row.
constexpr WhatName kWriteWhats[] = {
    {"primary", WriteWhat::Primary},   {"secondary", WriteWhat::Secondary},
    {"baud", WriteWhat::Baud},         {"interval", WriteWhat::Interval},
    {"readings", WriteWhat::Readings}, {"constants", WriteWhat::Constants},
    {"ratio", WriteWhat::Ratio},       {"s0", WriteWhat::S0},
};

// The value of a write as the command takes it, checked as far as the command line can
// before the meter is known.
struct WriteValue {
    // For baud this is the index into kBaudRates, not the rate itself; for s0 it is the position
    // in kS0ConfigTexts or the number typed. The address, the seconds and the ratio are stored as
    // given.
    int number = 0;
    // Set for secondary only: the digits as typed, not yet padded.
    std::string text;
    // Set for readings and constants only, in the order of the counter's inputs.
    std::vector<std::string> items;
};

// A wrong word on the command line: the reason, for standard error.
struct Usage {
    std::string error;
};

// Keeps empty pieces, so the result has one item more than the text has commas: "1,,3" gives three
// with an empty one in the middle, and an empty text gives one empty item. The count can therefore
// be held against the meter's inputs later.
std::vector<std::string> SplitList(const std::string& text) {
    std::vector<std::string> items;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        // Without a further comma the length is npos minus start, which substr cuts to the rest of
        // the text. After a trailing comma start equals the size, which substr still accepts and
        // answers with an empty item.
        items.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos) {
            return items;
        }
        start = comma + 1;
    }
}

// Parses VALUE for WHAT. A German text in the error is the page's message for the value.
std::optional<Usage> ParseWriteValue(WriteWhat what, const std::string& text, WriteValue& value) {
    switch (what) {
        case WriteWhat::Primary: {
            const auto address = ParseByte(text);
            if (!address) {
                return Usage{kMessageByte};
            }
            value.number = *address;
            return std::nullopt;
        }
        case WriteWhat::Secondary:
            // all_of is true for an empty text, hence the separate test. The wildcard F that --id
            // accepts is refused here, because a write needs definite digits.
            if (text.empty() || !std::all_of(text.begin(), text.end(),
                                             [](char c) { return c >= '0' && c <= '9'; })) {
                return Usage{"secondary takes the digits of the identification number"};
            }
            value.text = text;
            return std::nullopt;
        case WriteWhat::Baud:
            // Text that is no number goes through the same lookup as 0, so it shares the message
            // with a rate that is not in the list.
            value.number = BaudIndexOf(ParseInteger(text).value_or(0));
            if (value.number < 0) {
                return Usage{"baud takes one of 300 600 1200 2400 4800 9600 19200 38400"};
            }
            return std::nullopt;
        case WriteWhat::Interval:
        case WriteWhat::Ratio: {
            // Only the form is judged here; whether the number suits the meter is not decided at
            // this point.
            const auto number = ParseInteger(text);
            if (!number) {
                return Usage{kMessageInteger};
            }
            value.number = *number;
            return std::nullopt;
        }
        case WriteWhat::Readings:
        case WriteWhat::Constants:
            // Neither the count nor the items can be judged yet: how many are needed follows from
            // the version in the meter's answer, which CounterTextsOf compares.
            value.items = SplitList(text);
            return std::nullopt;
        case WriteWhat::S0: {
            // The names are tried before the number, so "1Wh/P" is matched whole although it
            // starts with a digit. The position found is the value: in the order the help gives,
            // 10Wh/P becomes 2.
            const auto* named =
                std::find(std::begin(kS0ConfigTexts), std::end(kS0ConfigTexts), text);
            if (named != std::end(kS0ConfigTexts)) {
                value.number = static_cast<int>(named - std::begin(kS0ConfigTexts));
                return std::nullopt;
            }
            const auto number = ParseInteger(text);
            if (!number) {
                return Usage{"s0 takes 0 ... 4 or Jumper, 1Wh/P, 10Wh/P, 100Wh/P, 1kWh/P"};
            }
            value.number = *number;
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// The page's rule a write is subject to, by the meter's answer; the address writes have none.
std::optional<GatedCommand> GateOf(WriteWhat what) {
    switch (what) {
        case WriteWhat::Primary:
        case WriteWhat::Secondary:
            // With --address these two writes go out without a first read. With --id the meter is
            // still read, because ReadAndCheck also reads for a selection.
            return std::nullopt;
        case WriteWhat::Baud:
            return GatedCommand::BaudRate;
        case WriteWhat::Interval:
            return GatedCommand::StorageInterval;
        case WriteWhat::Readings:
            return GatedCommand::CounterReadings;
        case WriteWhat::Constants:
            return GatedCommand::PulseConstants;
        case WriteWhat::Ratio:
            return GatedCommand::TransformerRatio;
        case WriteWhat::S0:
            return GatedCommand::S0Config;
    }
    return std::nullopt;
}

// A write as its words name it.
struct WriteRequest {
    std::string whatName;
    WriteWhat what = WriteWhat::Primary;
    WriteValue value;
    // Where the write itself goes. It stays as given even for the ratio, since StartWrite adds the
    // 3 on its own.
    MeterChoice meter;
    // Where the first read goes: the ratio is answered and written at base address + 3.
    MeterChoice readChoice;
};

std::optional<WhatName> WhatNamed(const std::string& word) {
    const auto* named = std::find_if(std::begin(kWriteWhats), std::end(kWriteWhats),
                                     [&](const WhatName& w) { return word == w.name; });
    return named == std::end(kWriteWhats) ? std::nullopt : std::optional(*named);
}

// Takes WHAT VALUE after the common words; the exit code when they are wrong.
std::optional<int> TakeWriteRequest(const CommandWords& words, WriteRequest& request,
                                    std::ostream& err) {
    // The two words are indexed below without further tests. A list must be one word: "1, 2" with
    // an unquoted blank counts as two and is refused.
    if (words.rest.size() != 2) {
        err << "qexconf-cli write: give WHAT and VALUE (qexconf-cli write --help)\n";
        return 1;
    }
    const auto named = WhatNamed(words.rest[0]);
    if (!named) {
        err << "qexconf-cli write: unknown WHAT '" << words.rest[0] << "'\n";
        return 1;
    }
    request.whatName = words.rest[0];
    request.what = named->what;
    request.value = WriteValue{};
    request.meter = words.meter;
    request.readChoice = words.meter;
    if (const auto usage = ParseWriteValue(request.what, words.rest[1], request.value)) {
        err << usage->error << '\n';
        return 1;
    }
    if (request.what == WriteWhat::Ratio && request.meter.address) {
        // 252 is the highest base whose address + 3 still fits a byte (255); 253 would wrap round
        // to 0. With --id there is no address to shift, and the base comes from the answer
        // instead.
        if (*request.meter.address > 252) {
            err << "qexconf-cli write ratio: --address takes the NOXA's base address\n";
            return 1;
        }
        request.readChoice.address = static_cast<std::uint8_t>(*request.meter.address + 3);
    }
    return std::nullopt;
}

// Reads the meter first where the write needs its answer, and refuses before anything is
// sent what the meter's page would grey out or not offer; the exit code then.
std::optional<int> ReadAndCheck(CliSession& session, const WriteRequest& request,
                                std::optional<DecodedResponse>& response, std::ostream& err) {
    const std::optional<GatedCommand> gate = GateOf(request.what);
    // A selected meter is read even for a write without a gate, because ReadFirst is where it gets
    // activated and the telegrams after it rely on that selection.
    if (request.meter.Selected() || gate) {
        // For the ratio this reads base + 3, so --address 5 asks the meter at 8 and the gate
        // judges that answer.
        if (const auto exit = ReadFirst(session, request.readChoice, err, response)) {
            return exit;
        }
    }
    if (gate) {
        // The index is valid here because ParseWriteValue has refused negative ones. Other kinds
        // have no rate and pass 0.
        const int baud =
            request.what == WriteWhat::Baud ? kBaudRates[request.value.number].baud : 0;
        // ReadFirst has filled the response whenever it returns no exit code, so it can be
        // dereferenced. The text returned is the reason for the refusal.
        if (const auto closed = ClosedBy(*gate, *response, baud)) {
            err << "qexconf-cli write " << request.whatName << ": " << *closed << '\n';
            return 1;
        }
    }
    return std::nullopt;
}

// The readings or constants, one for each input of the pulse counter that answered.
std::optional<std::vector<CounterTexts>> CounterTextsOf(const WriteRequest& request,
                                                        const DecodedResponse& response,
                                                        std::ostream& err) {
    const std::vector<std::string>& items = request.value.items;
    const int inputs = PulseCounterInputs(response.identification.version);
    // The count must match exactly, since each value belongs to the input at its place. A counter
    // with 3 inputs refuses "10,20" and names both numbers, 3 and 2.
    if (inputs == 0 || static_cast<int>(items.size()) != inputs) {
        err << "qexconf-cli write: the meter (version " << int{response.identification.version}
            << ") takes " << inputs << " values, " << items.size() << " given\n";
        return std::nullopt;
    }
    const bool readings = request.what == WriteWhat::Readings;
    std::vector<CounterTexts> counters;
    for (const std::string& item : items) {
        // Only the text being written is filled and the other stays empty. The reading comes first
        // and the constant second, so swapping them would write one as the other.
        counters.push_back(readings ? CounterTexts{item, {}} : CounterTexts{{}, item});
    }
    return counters;
}

// Starts the write's Proc; nullopt when the values do not fit the meter (said on standard
// error).
std::optional<Proc> StartWrite(CliSession& session, const WriteRequest& request,
                               const std::optional<DecodedResponse>& response, CommandSteps steps,
                               std::ostream& err) {
    CEngine& engine = session.Engine();
    const MeterTarget target = TargetOf(request.meter);
    const WriteValue& value = request.value;
    switch (request.what) {
        case WriteWhat::Primary:
            return WritePrimaryAddress(engine, target, static_cast<std::uint8_t>(value.number),
                                       std::move(steps));
        case WriteWhat::Secondary:
            return WriteSecondaryAddress(engine, target, value.text, std::move(steps));
        case WriteWhat::Baud:
            // The line has to change between the write and the read after it, because the meter
            // answers that read at the new rate. The index is copied into the step, while the
            // session is captured by reference and must outlive the Proc.
            steps.beforeRead = [&session, baudIndex = value.number] {
                session.Bus().SetBaudIndex(baudIndex);
            };
            return WriteBaudRate(engine, target, value.number, std::move(steps));
        case WriteWhat::Interval:
            return WriteStorageInterval(engine, target, value.number, std::move(steps));
        case WriteWhat::Readings:
        case WriteWhat::Constants: {
            // The response is present because readings and constants both have a gate and so were
            // read first.
            const auto counters = CounterTextsOf(request, *response, err);
            if (!counters) {
                return std::nullopt;
            }
            return request.what == WriteWhat::Readings
                       ? WriteCounterReadings(engine, target, *counters, std::move(steps))
                       : WritePulseConstants(engine, target, *counters, std::move(steps));
        }
        case WriteWhat::Ratio: {
            // The step of the ratio comes from the NOXA's software version.
            const auto address = static_cast<std::uint8_t>(NoxaBase(request.meter, response) + 3);
            // Taking noxa without a test relies on the ratio's gate having turned away the answers
            // of other meters.
            const std::string software = response->noxa->manufacturer.softwareVersion;
            return WriteTransformerRatio(engine, address, value.number, software, std::move(steps));
        }
        case WriteWhat::S0:
            return WriteS0Config(engine, NoxaBase(request.meter, response), value.number,
                                 std::move(steps));
    }
    return std::nullopt;
}

}  // namespace

int RunWrite(const CommandArgs& args, std::ostream& out, std::ostream& err,
             const OpenSession& open) {
    CommandWords words;
    if (const auto exit = TakeCommandWords(kWriteSyntax, args, words, out, err)) {
        return *exit;
    }
    WriteRequest request;
    if (const auto exit = TakeWriteRequest(words, request, err)) {
        return *exit;
    }
    // Opened only once the words are right, so a typing error ends the command without touching
    // the port.
    const std::unique_ptr<CliSession> session = Open(open, words.line, err);
    std::optional<DecodedResponse> response;
    if (const auto exit = ReadAndCheck(*session, request, response, err)) {
        return *exit;
    }
    // Built after the first read, so that answer does not pass through its handlers. It must live
    // until the Proc has ended, because the steps it hands out point back to it.
    CommandRun run(*session, err);
    std::optional<Proc> proc = StartWrite(*session, request, response, run.Steps(), err);
    // CounterTextsOf has already given the reason on standard error.
    if (!proc) {
        return 1;
    }
    return session->ExitCode(run.Finish(std::move(*proc), true, words.Flag("--json"), out));
}

}  // namespace qexconf::cli
