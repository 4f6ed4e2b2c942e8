/*
 * Runs three subcommands that write a value to a meter, send it a command or poll it, and turns
 * the outcome into printed text and an exit code. Mistakes that the words alone show are refused
 * before a session is opened. Then the meter is selected or read where the request needs it, a
 * rule for that meter may refuse the request, and the telegram goes out through the session's
 * engine. Answers reach the handlers of an AnswerWatch while RunUntil waits, so the watch must
 * exist before the request goes out and the variables it changes must outlive it.
 */
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "activation.h"
#include "commands.h"
#include "commands/command_gates.h"
#include "commands/field_checks.h"
#include "commands/meter_commands.h"
#include "commands/operator_texts.h"
#include "decode/decoder.h"
#include "decode/measurement_log.h"
#include "decode_format.h"
#include "session.h"

namespace qexconf::cli {

namespace {

// TakeCommonArgs prints this text. The exit codes it promises are produced in RunWrite, ReadFirst
// and CommandRun::Finish, so a change there has to be repeated here.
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

constexpr const char* kCommandHelp =
    "Usage: qexconf-cli command --port COMn|DEVICE --baud N (--address A | --id ID) WHAT\n"
    "                           [--json]\n"
    "Sends a command of the device pages; the command line itself is the confirmation.\n"
    "--id takes the identification number or the whole address ID.MAN.VV.MM, as 'write'.\n"
    "WHAT:\n"
    "  nke             SND_NKE, answered with E5\n"
    "  req-ud1         REQ_UD1; an answer with data is printed as 'read' prints it\n"
    "  app-reset       application reset, answered with E5\n"
    "  protect         write protection: to address 254 (253 with --id), which every\n"
    "                  meter answers; then the meter at A is read again\n"
    "  reset-counters  NOXA at base address A: erase the energy counters, read again\n"
    "  restart         NOXA at base address A: restart the meter, read again\n"
    "reset-counters and restart read the meter first and are refused (nothing sent) where\n"
    "the NOXA page does not offer them: no NOXA, not its base address, or for\n"
    "reset-counters a write-protected NOXA.\n"
    "Exit codes: 0 acknowledged (or answered), 2 no acknowledgement (or no answer to the\n"
    "first read), 3 garbled answer, 1 wrong arguments, a refused command or port error.\n";

constexpr const char* kPollHelp =
    "Usage: qexconf-cli poll --port COMn|DEVICE --baud N (--address A | --id ID)\n"
    "                        --interval S [--count N] [--log FILE] [--json]\n"
    "Polls the meter as \"Pollen\" does: a REQ_UD2 at once and then every S seconds\n"
    "(1 ... 60000), each answer printed as 'read' prints it, until N requests were made\n"
    "(without --count until interrupted). --log writes the measurement log as \"Loggen\"\n"
    "does (a name without extension gets .csv): the header, a line for every answer of a\n"
    "pulse counter or NOXA meter, a line with date and time for every missing answer.\n"
    "--id takes the identification number or the whole address ID.MAN.VV.MM, as 'write'.\n"
    "Answers in several telegrams are read whole, as 'read' reads them; a tick that comes\n"
    "while a read is under way waits for its end, so no answer is cut off.\n"
    "A garbled answer (a collision) counts as a request and says \"Antwort gest\u00F6rt\n"
    "(Kollision)\"; like a missing answer it writes a line with date and time to the log.\n"
    "Exit codes: 0 at least one answer, 4 an answer was incomplete, 3 none but a garbled\n"
    "one, 2 none at all, 1 wrong\n"
    "arguments, a refused interval or port error.\n";

// A new value needs a row in kWriteWhats, a case in ParseWriteValue and in GateOf, and a case in
// the switch of RunWrite that starts its Proc.
enum class WriteWhat { Primary, Secondary, Baud, Interval, Readings, Constants, Ratio, S0 };

struct WhatName {
    const char* name;
    WriteWhat what;
};
constexpr WhatName kWriteWhats[] = {
    {"primary", WriteWhat::Primary},   {"secondary", WriteWhat::Secondary},
    {"baud", WriteWhat::Baud},         {"interval", WriteWhat::Interval},
    {"readings", WriteWhat::Readings}, {"constants", WriteWhat::Constants},
    {"ratio", WriteWhat::Ratio},       {"s0", WriteWhat::S0},
};

// The value of a write as the command takes it, checked as far as the command line can
// before the meter is known.
struct WriteValue {
    // Its meaning depends on WHAT: the address byte for primary, an index into kBaudRates for
    // baud, seconds for interval, the ratio itself, or the setting's index for s0.
    int number = 0;
    std::string text;
    // The list of readings or constants, still as text. RunWrite compares its length with the
    // meter's number of inputs once the meter has answered.
    std::vector<std::string> items;
};

// A wrong word on the command line: the reason, for standard error.
struct Usage {
    std::string error;
};

// Keeps empty items, so the number of items is the number of commas plus one: "5,,7" gives "5", ""
// and "7", and an empty text gives one empty item. A forgotten value therefore still holds its
// place and does not shift the ones after it.
std::vector<std::string> SplitList(const std::string& text) {
    std::vector<std::string> items;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        // Without a further comma, find returns npos and the length becomes a huge unsigned
        // number, which substr cuts to the rest of the text. This is how the last item is taken
        // before the loop returns.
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
            // The test for an empty text is needed because all_of is true for an empty range. The
            // digits stay text, so leading zeros survive.
            if (text.empty() || !std::all_of(text.begin(), text.end(),
                                             [](char c) { return c >= '0' && c <= '9'; })) {
                return Usage{"secondary takes the digits of the identification number"};
            }
            value.text = text;
            return std::nullopt;
        case WriteWhat::Baud:
            // Stores the position in the table, not the rate: RunWrite looks the rate up again for
            // the gate and hands the index to the session settings. A word that is no integer is
            // looked up as 0, so it takes the same error path as a rate the table lacks.
            value.number = BaudIndexOf(ParseInteger(text).value_or(0));
            if (value.number < 0) {
                return Usage{"baud takes one of 300 600 1200 2400 4800 9600 19200 38400"};
            }
            return std::nullopt;
        // Both need just an integer at this point. The range is not looked at here.
        case WriteWhat::Interval:
        case WriteWhat::Ratio: {
            const auto number = ParseInteger(text);
            if (!number) {
                return Usage{kMessageInteger};
            }
            value.number = *number;
            return std::nullopt;
        }
        case WriteWhat::Readings:
        case WriteWhat::Constants:
            value.items = SplitList(text);
            return std::nullopt;
        case WriteWhat::S0: {
            // The names are compared exactly, including upper and lower case, before the text is
            // tried as a number. A name is turned into its position in kS0ConfigTexts, so the
            // order of that table is part of what is sent.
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
            // The number is taken as typed, without a range check here, while a name can only give
            // a position inside the table.
            value.number = *number;
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// The base address of the NOXA whose answer came from this address (1, 5, 9, ...).
std::uint8_t NoxaBaseOf(std::uint8_t address) {
    // Addresses are grouped in fours starting at 1. For 7, (7 - 1) % 4 is 2 and the base is 5; for
    // 5 the remainder is 0 and it stays 5. Zero is kept apart because (0 - 1) % 4 is -1 in int
    // arithmetic and would turn it into 1.
    return address == 0 ? address : static_cast<std::uint8_t>(address - (address - 1) % 4);
}

// The session the arguments ask for: on the chosen port, or the caller's (tests).
std::unique_ptr<CliSession> Open(const OpenSession& open, const LineChoice& choice,
                                 std::ostream& err) {
    // The returned pointer owns the session in both cases, so the session ends with the function
    // that called Open.
    return open ? open(choice, err) : std::make_unique<CliSession>(choice, err);
}

// Runs a command Proc to its end and then takes the answer to its read again, if any.
class CommandRun {
public:
    // The handlers tell the command's own traffic from the read after it by m_Result: a frame or a
    // time-out counts for that read only once the result is there. Without this, an answer to the
    // command could be printed as the meter's new state.
    CommandRun(CliSession& session, std::ostream& err)
        : m_Session(session),
          m_Err(err),
          m_Watch(session, {.onDecodeResponse =
                                [this](std::span<const std::uint8_t> frame) {
                                    // The first frame after the result wins, and later ones do not
                                    // replace it.
                                    if (m_Result && !m_Answer) {
                                        m_Answer = RxBufferOf(frame);
                                    }
                                },
                            .onTimeOut = [this] { m_bTimedOut = m_Result.has_value(); }}) {}
    // The handlers of m_Watch and the steps handed out hold a pointer to this object, so a copy
    // would have handlers that still write to the original.
    CommandRun(const CommandRun&) = delete;
    CommandRun& operator=(const CommandRun&) = delete;

    // Steps for the command: the command line is the confirmation of every question.
    CommandSteps Steps() {
        // The steps capture this, so the object has to stay alive and in place until the Proc that
        // received them has ended. The question is still written to the error stream, with its
        // answer, so that the operator sees what was agreed to.
        CommandSteps steps;
        steps.confirm = [this](const std::string& question) {
            m_Err << question << " (ja)\n";
            return true;
        };
        steps.done = [this](const CommandResult& result) { m_Result = result; };
        return steps;
    }

    // Waits for the outcome; with readAgain also for the answer to the read after it.
    // Returns the exit code and prints what the operator needs.
    int Finish(Proc proc, bool readAgain, bool json, std::ostream& out) {
        // The wait ends as soon as the done step has stored a result. Its limit is two response
        // time-outs with the pause after a NOXA command between them: with a time-out of 500 ms
        // that is 1000 ms plus the pause.
        const int t = m_Session.Engine().m_nResponseTimeout;
        m_Session.RunUntil([this] { return m_Result.has_value(); },
                           t + kPauseAfterNoxaCommandMs + t);
        // Comes before the look at m_Result, because a Proc that ended with an exception stores no
        // result and would otherwise be reported as a missing acknowledgement.
        proc.RethrowIfFailed();
        // The limit ran out before any result was stored. The operator gets the same text and code
        // as for an outcome of NoAcknowledgement.
        if (!m_Result) {
            m_Err << text::kNoAcknowledgement << '\n';
            return 2;
        }
        switch (m_Result->outcome) {
            case CommandOutcome::Refused:
                m_Err << (m_Result->message.empty() ? std::string("refused: nothing was sent")
                                                    : m_Result->message)
                      << '\n';
                return 1;
            case CommandOutcome::SendFailed:
                return 1;  // "COM-Port Fehler!" is on standard error
            case CommandOutcome::NoAcknowledgement:
                m_Err << text::kNoAcknowledgement << '\n';
                return 2;
            // A garbled answer goes on like an acknowledgement, so the read after it is still
            // awaited and printed; what differs is the text and the exit code 3.
            case CommandOutcome::Acknowledged:
            case CommandOutcome::Garbled:
                break;
        }
        const bool garbled = m_Result->outcome == CommandOutcome::Garbled;
        m_Err << (garbled ? text::kGarbledAnswer : text::kAcknowledged) << '\n';
        if (readAgain) {
            // Ends at the first answer or time-out after the result, with two response time-outs
            // as the limit if neither is reported.
            m_Session.RunUntil([this] { return m_Answer.has_value() || m_bTimedOut; }, 2 * t);
            if (m_Answer) {
                PrintDecoded(out, *m_Answer, json);
            } else {
                // A missing answer to this read is told to the operator but leaves the exit code
                // alone: an acknowledged write still returns 0, since the code speaks of the
                // command and not of the read.
                m_Err << text::kNoAnswer << '\n';
            }
        }
        return garbled ? 3 : 0;
    }

private:
    CliSession& m_Session;
    std::ostream& m_Err;
    // Empty until the done step runs. Besides carrying the outcome it opens the handlers of
    // m_Watch for the read that follows.
    std::optional<CommandResult> m_Result;
    std::optional<RxBuffer> m_Answer;
    bool m_bTimedOut = false;
    // Declared last on purpose of order: members are built from top to bottom and destroyed in
    // reverse, so the handlers find m_Result, m_Answer and m_bTimedOut alive for as long as the
    // watch exists.
    AnswerWatch m_Watch;
};

// What every command with a meter takes from its words: the line, the meter, --json.
struct MeterArgs {
    LineChoice line;
    MeterChoice meter;
    bool json = false;
};

// Works on the caller's list and returns the first error found, in which case the later fields of
// taken keep their defaults.
std::optional<std::string> TakeMeterArgs(CommandArgs& args, MeterArgs& taken) {
    if (auto error = TakeLineChoice(args, taken.line)) {
        return error;
    }
    if (auto error = TakeMeterChoice(args, taken.meter)) {
        return error;
    }
    // Takes out each "--json" wherever it stands, so that afterwards the callers can count the
    // remaining words and find WHAT at position 0.
    taken.json = std::erase(args, std::string("--json")) > 0;
    return std::nullopt;
}

// The help, or the words every meter command starts with; the exit code when only help
// was asked for or the words are wrong.
std::optional<int> TakeCommonArgs(const char* command, const char* help, CommandArgs& args,
                                  MeterArgs& taken, std::ostream& out, std::ostream& err) {
    // A call without words is a mistake, so the help goes to the error stream with code 1; a help
    // that was asked for goes to the output with code 0. The help words are recognised in the
    // first position only.
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
        (args.empty() ? err : out) << help;
        return args.empty() ? 1 : 0;
    }
    if (const auto error = TakeMeterArgs(args, taken)) {
        err << "qexconf-cli " << command << ": " << *error << '\n';
        return 1;
    }
    return std::nullopt;
}

// Reads the meter first where needed; the exit code when that failed.
std::optional<int> ReadFirst(CliSession& session, const MeterChoice& meter, std::ostream& err,
                             std::optional<DecodedResponse>& response) {
    // When nothing is returned, response has been filled, and the callers rely on that when they
    // dereference it without a test. With any exit code it stays as it was.
    const Activation activation = ActivateMeter(session, meter, err);
    switch (activation.outcome) {
        case ActivationOutcome::Answered:
            response = DecodeResponse(activation.answer);
            return std::nullopt;
        // Gives the code without a text, unlike the two outcomes below, which write their reason
        // here.
        case ActivationOutcome::PortError:
            return 1;
        case ActivationOutcome::Garbled:
            err << text::kGarbledAnswer << '\n';
            return 3;
        case ActivationOutcome::NoAnswer:
            break;
    }
    err << text::kNoAnswer << '\n';
    return 2;
}

// The page's rule a write is subject to, by the meter's answer; the address writes have none.
std::optional<GatedCommand> GateOf(WriteWhat what) {
    // A value here also makes RunWrite read the meter first. With none and a plain address, the
    // write goes out without a read before it.
    switch (what) {
        case WriteWhat::Primary:
        case WriteWhat::Secondary:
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

// The NOXA's base address: the one given, or the one of the selected meter's answer.
std::uint8_t NoxaBase(const MeterChoice& meter, const std::optional<DecodedResponse>& response) {
    // A given address is taken as typed and not rounded down to a base. Only for a selected meter
    // is the base worked out from the address in its answer, so an answer from 7 leads to 5.
    if (meter.address) {
        return *meter.address;
    }
    return NoxaBaseOf(response ? response->identification.primaryAddress : 0);
}

}  // namespace

// Goes from the words through the first read and the gate to one Proc, which Finish then waits
// for. An early return up to that point means that the value has not been written.
int RunWrite(const CommandArgs& arguments, std::ostream& out, std::ostream& err,
             const OpenSession& open) {
    // The Take functions remove the words they understand, so they work on a copy and what is left
    // over must be exactly WHAT and VALUE.
    CommandArgs args = arguments;
    MeterArgs taken;
    if (const auto exit = TakeCommonArgs("write", kWriteHelp, args, taken, out, err)) {
        return *exit;
    }
    if (args.size() != 2) {
        err << "qexconf-cli write: give WHAT and VALUE (qexconf-cli write --help)\n";
        return 1;
    }
    const auto* named = std::find_if(std::begin(kWriteWhats), std::end(kWriteWhats),
                                     [&](const WhatName& w) { return args[0] == w.name; });
    if (named == std::end(kWriteWhats)) {
        err << "qexconf-cli write: unknown WHAT '" << args[0] << "'\n";
        return 1;
    }
    const WriteWhat what = named->what;
    WriteValue value;
    if (const auto usage = ParseWriteValue(what, args[1], value)) {
        err << usage->error << '\n';
        return 1;
    }
    const MeterChoice& meter = taken.meter;
    // The ratio is answered and written at base address + 3.
    MeterChoice readChoice = meter;
    if (what == WriteWhat::Ratio && meter.address) {
        // The highest base is 252, because 252 + 3 = 255 still fits the address byte, while 253 +
        // 3 = 256 would wrap round to 0.
        if (*meter.address > 252) {
            err << "qexconf-cli write ratio: --address takes the NOXA's base address\n";
            return 1;
        }
        readChoice.address = static_cast<std::uint8_t>(*meter.address + 3);
    }

    const std::unique_ptr<CliSession> session = Open(open, taken.line, err);
    std::optional<DecodedResponse> response;
    const std::optional<GatedCommand> gate = GateOf(what);
    // A meter chosen by --id has to be selected even for a write without a gate, and ReadFirst
    // does both the selection and the read. A gate needs the answer, so from here on a gate that
    // is set implies a filled response.
    if (meter.Selected() || gate) {
        if (const auto exit = ReadFirst(*session, readChoice, err, response)) {
            return *exit;
        }
    }
    // What the meter's page would grey out or not offer is refused before anything is sent.
    if (gate) {
        // Turns the index from ParseWriteValue back into the rate, since the rule for baud depends
        // on the rate wanted; the other writes pass 0.
        const int baud = what == WriteWhat::Baud ? kBaudRates[value.number].baud : 0;
        if (const auto closed = ClosedBy(*gate, *response, baud)) {
            err << "qexconf-cli write " << args[0] << ": " << *closed << '\n';
            return 1;
        }
    }

    CEngine& engine = session->Engine();
    // The 0 is a filler for a selected meter, where the second field tells that it is reached by
    // its selection.
    const MeterTarget target{meter.address.value_or(0), meter.Selected()};
    CommandRun run(*session, err);
    CommandSteps steps = run.Steps();
    // Dereferences response, so it may be called only for writes with a gate, as readings and
    // constants are. A version without inputs is refused even if the list were to match, and one
    // value too few or too many stops the write before a Proc is created.
    auto counterTexts = [&](bool readings) -> std::optional<std::vector<CounterTexts>> {
        const int inputs = PulseCounterInputs(response->identification.version);
        if (inputs == 0 || static_cast<int>(value.items.size()) != inputs) {
            err << "qexconf-cli write: the meter (version " << int{response->identification.version}
                << ") takes " << inputs << " values, " << value.items.size() << " given\n";
            return std::nullopt;
        }
        std::vector<CounterTexts> counters;
        for (const std::string& item : value.items) {
            // Each item becomes one counter with one of its two texts filled: readings go into the
            // first, constants into the second, and the other stays empty.
            counters.push_back(readings ? CounterTexts{item, {}} : CounterTexts{{}, item});
        }
        return counters;
    };
    Proc proc;
    switch (what) {
        case WriteWhat::Primary:
            proc = WritePrimaryAddress(engine, target, static_cast<std::uint8_t>(value.number),
                                       std::move(steps));
            break;
        case WriteWhat::Secondary:
            proc = WriteSecondaryAddress(engine, target, value.text, std::move(steps));
            break;
        case WriteWhat::Baud:
            // The session changes its rate at this step and not earlier, because the write and its
            // acknowledgement still run at the old rate; the read after it needs the new one.
            steps.beforeRead = [&session, baudIndex = value.number] {
                session->Settings().baudIndex = baudIndex;
            };
            proc = WriteBaudRate(engine, target, value.number, std::move(steps));
            break;
        case WriteWhat::Interval:
            proc = WriteStorageInterval(engine, target, value.number, std::move(steps));
            break;
        case WriteWhat::Readings:
        case WriteWhat::Constants: {
            const bool readings = what == WriteWhat::Readings;
            const auto counters = counterTexts(readings);
            if (!counters) {
                return 1;
            }
            proc = readings ? WriteCounterReadings(engine, target, *counters, std::move(steps))
                            : WritePulseConstants(engine, target, *counters, std::move(steps));
            break;
        }
        case WriteWhat::Ratio: {
            // The step of the ratio comes from the NOXA's software version.
            const std::uint8_t address = static_cast<std::uint8_t>(NoxaBase(meter, response) + 3);
            // The gate stands before this line, so the NOXA part of the answer is relied on here
            // without a test. The address above uses meter and not readChoice, which already has
            // the 3 added: a base of 5 gives 8, not 11.
            const std::string software = response->noxa->manufacturer.softwareVersion;
            proc = WriteTransformerRatio(engine, address, value.number, software, std::move(steps));
            break;
        }
        case WriteWhat::S0:
            proc = WriteS0Config(engine, NoxaBase(meter, response), value.number, std::move(steps));
            break;
    }
    // The true asks for the answer to the read after the write, which holds for every WHAT.
    return run.Finish(std::move(proc), true, taken.json, out);
}

// Resembles RunWrite but has no value to parse, and req-ud1 takes a path of its own because its
// answer may be data instead of an acknowledgement.
int RunCommand(const CommandArgs& arguments, std::ostream& out, std::ostream& err,
               const OpenSession& open) {
    CommandArgs args = arguments;
    MeterArgs taken;
    if (const auto exit = TakeCommonArgs("command", kCommandHelp, args, taken, out, err)) {
        return *exit;
    }
    static const std::vector<std::string> kWhats = {"nke",     "req-ud1",        "app-reset",
                                                    "protect", "reset-counters", "restart"};
    // The count is tested first, so args[0] is read only when it exists.
    if (args.size() != 1 || std::find(kWhats.begin(), kWhats.end(), args[0]) == kWhats.end()) {
        err << "qexconf-cli command: give one of nke req-ud1 app-reset protect reset-counters "
               "restart\n";
        return 1;
    }
    const std::string& what = args[0];
    const MeterChoice& meter = taken.meter;

    const std::unique_ptr<CliSession> session = Open(open, taken.line, err);
    std::optional<DecodedResponse> response;
    const std::optional<GatedCommand> gate =
        what == "reset-counters" ? std::optional(GatedCommand::ResetCounters)
        : what == "restart"      ? std::optional(GatedCommand::Restart)
                                 : std::nullopt;
    // Without --id only reset-counters and restart read first. The others go straight out to the
    // given address, even if the meter would not answer a read.
    if (meter.Selected() || gate) {
        if (const auto exit = ReadFirst(*session, meter, err, response)) {
            return *exit;
        }
    }
    if (gate) {
        if (const auto closed = ClosedBy(*gate, *response)) {
            err << "qexconf-cli command " << what << ": " << *closed << '\n';
            return 1;
        }
    }
    CEngine& engine = session->Engine();
    const MeterTarget target{meter.address.value_or(0), meter.Selected()};

    if (what == "req-ud1") {
        // Its answer is data (a long frame) or an E5, whatever the meter has to say.
        std::optional<AnswerKind> kind;
        bool timedOut = false;
        const AnswerWatch watch(*session,
                                {.onDecodeResponse =
                                     [&](std::span<const std::uint8_t> frame) {
                                         // Data is printed as long as no frame has been evaluated.
                                         // The first evaluated kind is kept by value_or and
                                         // decides the exit code, so a later frame changes neither
                                         // the output nor the code.
                                         if (!kind) {
                                             PrintDecoded(out, RxBufferOf(frame), taken.json);
                                         }
                                     },
                                 .onFrameEvaluated = [&](AnswerKind k) { kind = kind.value_or(k); },
                                 .onTimeOut = [&] { timedOut = true; }});
        // No request is under way when this fails, so waiting for an answer would be pointless.
        if (!RequestUserData1(engine, target)) {
            return 1;
        }
        session->RunUntil([&] { return kind.has_value() || timedOut; },
                          2 * engine.m_nResponseTimeout);
        if (!kind) {
            err << text::kNoAnswer << '\n';
            return 2;
        }
        if (*kind == AnswerKind::Garbled) {
            err << text::kGarbledAnswer << '\n';
            return 3;
        }
        // An acknowledgement carries no data to print, so it gets a text of its own. An answer
        // with data was already printed by the handler, and both return 0.
        if (*kind == AnswerKind::Acknowledgement) {
            err << text::kAcknowledged << '\n';
        }
        return 0;
    }

    CommandRun run(*session, err);
    if (what == "nke") {
        // The false means that no read is awaited: the acknowledgement is the whole outcome here
        // and for the application reset.
        return run.Finish(SendNke(engine, target, run.Steps()), false, taken.json, out);
    }
    if (what == "app-reset") {
        return run.Finish(ApplicationReset(engine, target, run.Steps()), false, taken.json, out);
    }
    if (what == "protect") {
        return run.Finish(WriteProtect(engine, target, kAddressProtect, run.Steps()), true,
                          taken.json, out);
    }
    // Just reset-counters and restart get this far. Both have a gate, so response is filled and a
    // base can be found for a selected meter too.
    const std::uint8_t base = NoxaBase(meter, response);
    Proc proc = what == "restart" ? RestartNoxa(engine, base, run.Steps())
                                  : ResetNoxaCounters(engine, base, run.Steps());
    return run.Finish(std::move(proc), true, taken.json, out);
}

// Checks the options, starts the log, selects the meter if needed and then lets the engine poll
// while the handlers below print, log and count. The exit code comes from those counts after
// polling has stopped.
int RunPoll(const CommandArgs& arguments, std::ostream& out, std::ostream& err,
            const OpenSession& open) {
    CommandArgs args = arguments;
    MeterArgs taken;
    if (const auto exit = TakeCommonArgs("poll", kPollHelp, args, taken, out, err)) {
        return *exit;
    }
    const auto intervalText = TakeOption(args, "--interval");
    const auto countText = TakeOption(args, "--count");
    auto logPath = TakeOption(args, "--log");
    // Runs after the three options were taken out, so whatever remains is a word that poll does
    // not know.
    if (!args.empty()) {
        err << "qexconf-cli poll: unexpected argument '" << args[0] << "'\n";
        return 1;
    }
    if (!intervalText) {
        err << "qexconf-cli poll: --interval S is needed\n";
        return 1;
    }
    const CheckedInteger interval = CheckInteger(*intervalText, kPollIntervalMin, kPollIntervalMax);
    if (!interval.value) {
        err << interval.message << '\n';
        return 1;
    }
    std::optional<int> count;
    if (countText) {
        count = ParseInteger(*countText);
        if (!count || *count < 1) {
            err << "qexconf-cli poll: --count takes a number above 0\n";
            return 1;
        }
    }

    const std::unique_ptr<CliSession> session = Open(open, taken.line, err);
    MeasurementLogFile log([&err] { err << "CFileException\n"; });
    if (logPath) {
        // A name such as "meter" becomes "meter.csv", while "meter.txt" is left as it is. The test
        // is for any extension, so a dot inside the last part of the name counts as one.
        if (!std::filesystem::path(*logPath).has_extension()) {
            *logPath += ".csv";
        }
        if (log.Start(*logPath) != LogFileResult::Written) {
            err << "qexconf-cli poll: cannot write the measurement log " << *logPath << '\n';
            return 1;
        }
    }
    const MeterChoice& meter = taken.meter;
    if (meter.Selected()) {
        // The selection only: polling reads the meter right after it.
        std::optional<DecodedResponse> response;
        // The answer to this read is neither printed, logged nor counted, so --count 3 still means
        // three polled requests after it.
        if (const auto exit = ReadFirst(*session, meter, err, response)) {
            return *exit;
        }
    } else {
        // Sets the mode for a meter reached by its own address, as no selection has been made that
        // requests could refer to.
        session->Settings().addressMode = kAddressModePrimary;
    }

    // These four are changed by the handlers. A request is counted where it ends, as an answer, a
    // garbled answer or a time-out, and this count is what stops the wait below.
    int requests = 0;
    int answers = 0;
    int incomplete = 0;
    int garbled = 0;
    const auto onFrameEvaluated = [&](AnswerKind kind) {
        // A garbled part of a read of several telegrams ends that read as incomplete.
        if (kind == AnswerKind::Garbled && !session->Readout().Running()) {
            err << text::kGarbledAnswer << '\n';
            log.AppendMissingAnswer(session->Clock().LocalTime());
            ++garbled;
            ++requests;
        }
    };
    const auto printAnswer = [&](const DecodedResponse& response, const ReadSummary& summary) {
        // Taken once, so that the printed answer and its line in the log carry the same time.
        const std::tm time = session->Clock().LocalTime();
        PrintRead(out, response, summary, taken.json, time);
        // Flushed after each answer, since polling may go on for long and a reader behind a pipe
        // would otherwise wait for the buffer to fill.
        out << std::flush;
        log.AppendAnswer(response, time);
        ++answers;
        ++requests;
    };
    const auto onDecodeResponse = [&](std::span<const std::uint8_t> frame) {
        printAnswer(DecodeResponse(RxBufferOf(frame)), ReadSummary{});
    };
    const auto onReadoutEnded = [&](const Readout& readout) {
        const std::string reason = ReadoutIncompleteText(readout);
        if (!readout.Complete()) {
            err << reason << '\n';
            // An incomplete read is also printed and counted as an answer below, so it raises both
            // counts; the exit code 4 depends on that.
            ++incomplete;
        }
        printAnswer(DecodeReadout(readout), ReadSummary{static_cast<int>(readout.parts.size()),
                                                        readout.Complete(), reason});
    };
    const auto onTimeOut = [&] {
        err << text::kNoAnswer << '\n';
        log.AppendMissingAnswer(session->Clock().LocalTime());
        ++requests;
    };
    // Set up before StartPolling, so that the handlers are in place for the first request.
    const AnswerWatch watch(*session, {.onDecodeResponse = onDecodeResponse,
                                       .onFrameEvaluated = onFrameEvaluated,
                                       .onTimeOut = onTimeOut,
                                       .onReadoutEnded = onReadoutEnded});
    CEngine& engine = session->Engine();
    // A selected meter is polled at 253, which the addressing mode gives every request.
    engine.StartPolling(*interval.value, meter.Selected() ? 0 : *meter.address);
    // Polling that did not start would leave nothing to wait for, so this ends with the code for a
    // port error.
    if (!engine.IsPolling()) {
        return 1;
    }
    // A tick waits for the read before it: a read of many telegrams stretches the interval.
    const long long perRead =
        *interval.value * 1000LL + 2LL * kMaxReadoutParts * engine.m_nResponseTimeout;
    // Calculated in long long because the product soon leaves the int range: 36 requests at 60000
    // s are 2160000000 ms from the intervals alone, above the 2147483647 an int can hold. The
    // value is cut to that maximum when it is passed to RunUntil. Three further response time-outs
    // leave room for the end of the last request.
    const long long limit =
        count ? static_cast<long long>(*count) * perRead + 3LL * engine.m_nResponseTimeout
              : std::numeric_limits<int>::max();
    session->RunUntil(
        [&] { return (count && requests >= *count) || !engine.IsPolling(); },
        static_cast<int>(std::min<long long>(limit, std::numeric_limits<int>::max())));
    // Stopping comes first so that no new request starts. The wait after it lets a read of several
    // telegrams that is still running end, so that it is printed and counted before the exit code
    // is chosen.
    engine.StopPolling();
    session->RunUntil([&] { return !session->Readout().Running(); }, 3 * engine.m_nResponseTimeout);
    // One answer is enough for success: garbled or missing ones beside it do not change the code,
    // but an incomplete read among the answers makes it 4.
    if (answers > 0) {
        return incomplete > 0 ? 4 : 0;
    }
    // Reached without a single answer, so one garbled request outweighs any number of missing
    // ones.
    if (garbled > 0) {
        return 3;
    }
    // A port that failed stopped polling: "COM-Port Fehler!" is on standard error.
    return session->PortFailedOnce() ? 1 : 2;
}

}  // namespace qexconf::cli
