#include <algorithm>
#include <filesystem>
#include <iostream>
#include <limits>
#include <optional>
#include <string>

#include "arguments.h"
#include "command_run.h"
#include "commands.h"
#include "commands/field_checks.h"
#include "decode/decoder.h"
#include "decode/measurement_log.h"
#include "decode_format.h"
#include "network/poll_requests.h"
#include "operator/operator_texts.h"
#include "session.h"

namespace qexconf::cli {

namespace {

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
    "(Kollision)\", the answer of another meter says \"Antwort von einem anderen\n"
    "Z\u00E4hler\"; like a missing answer each writes a line with date and time to the log.\n"
    "When each exchange takes longer than S, standard error says how often polling\n"
    "really runs, e.g. \"Pollen alle 1,3 s (eingestellt 1 s)\".\n"
    "Exit codes: 0 at least one answer, 4 an answer was incomplete, 3 none but a garbled\n"
    "one, 2 none at all, 1 wrong\n"
    "arguments, a refused interval or port error.\n";

const CommandSyntax kPollSyntax{.name = "poll",
                                .help = kPollHelp,
                                .meter = true,
                                .flags = {"--json"},
                                .options = {"--interval", "--count", "--log"}};

// What the words of poll ask for beyond the meter.
struct PollOptions {
    int interval = 0;
    std::optional<int> count;
    std::optional<std::string> logPath;
};

// Checks --interval and --count; the exit code when they are wrong.
std::optional<int> TakePollOptions(const CommandWords& words, PollOptions& options,
                                   std::ostream& err) {
    const auto intervalText = words.Option("--interval");
    if (!intervalText) {
        err << "qexconf-cli poll: --interval S is needed\n";
        return 1;
    }
    const CheckedInteger interval = CheckInteger(*intervalText, kPollIntervalMin, kPollIntervalMax);
    if (!interval.value) {
        err << interval.message << '\n';
        return 1;
    }
    options.interval = *interval.value;
    if (const auto countText = words.Option("--count")) {
        options.count = ParseInteger(*countText);
        if (!options.count || *options.count < 1) {
            err << "qexconf-cli poll: --count takes a number above 0\n";
            return 1;
        }
    }
    options.logPath = words.Option("--log");
    return std::nullopt;
}

// Starts the measurement log where --log asks for one; false when it cannot be written.
bool StartLog(MeasurementLogFile& log, std::optional<std::string> path, std::ostream& err) {
    if (!path) {
        return true;
    }
    if (!std::filesystem::path(*path).has_extension()) {
        *path += ".csv";
    }
    if (log.Start(*path) != LogFileResult::Written) {
        err << "qexconf-cli poll: cannot write the measurement log " << *path << '\n';
        return false;
    }
    return true;
}

// The outcome of every request of a poll, shown where the operator looks for it (standard
// output, standard error) and counted for the exit code. The bus decides each request sent,
// as for the window, and writes its measurement-log line: an answer of the polled meter
// (also an incomplete read of several telegrams), a garbled answer, another meter's
// answer, or none.
class PollTally {
public:
    PollTally(CliSession& session, std::optional<int> count, bool json, std::ostream& out,
              std::ostream& err)
        : m_Session(session), m_Count(count), m_bJson(json), m_Out(out), m_Err(err) {}

    AnswerHandlers Handlers() {
        AnswerHandlers handlers;
        handlers.onAnswer = [this](const BusAnswer& answer) { Answer(answer); };
        handlers.onPollRequestDecided = [this](PollOutcome outcome) { Count(outcome); };
        handlers.onPollInterval = [this](const std::string& text) { ShowInterval(text); };
        return handlers;
    }

    int Requests() const { return m_nRequests; }

    // 1 when a port that failed stopped polling ("COM-Port Fehler!" is shown), whatever came
    // before; else 0 for at least one answer (4 when one was incomplete), 3 for garbled ones
    // only, 2 for none at all (another meter's answers are none of the polled meter).
    int ExitCode(bool portFailed) const {
        if (portFailed) {
            return 1;
        }
        if (m_nAnswers > 0) {
            return m_nIncomplete > 0 ? 4 : 0;
        }
        if (m_nGarbled > 0) {
            return 3;
        }
        return 2;
    }

private:
    // The polled meter's answer, or one to a request already decided (one that came after
    // its time-out): printed either way, counted only as the answer of its request.
    void Answer(const BusAnswer& answer) {
        ReadSummary summary;
        if (answer.readout != nullptr) {
            summary =
                ReadSummary{static_cast<int>(answer.readout->parts.size()),
                            answer.readout->Complete(), ReadoutIncompleteText(*answer.readout)};
            if (!summary.complete) {
                m_Err << summary.incomplete << '\n';
                ++m_nIncomplete;
            }
        }
        PrintRead(m_Out, answer.decoded, summary, m_bJson, m_Session.Clock().LocalTime());
        m_Out << std::flush;
        if (answer.polled) {
            ++m_nAnswers;
        }
    }

    // A request that came to no answer of the polled meter is said on standard error.
    void Count(PollOutcome outcome) {
        ++m_nRequests;
        if (m_Count && m_nRequests >= *m_Count) {
            // Right at the decision: a tick that waited for this exchange would otherwise
            // send one request more as soon as the exchange ends.
            m_Session.Bus().StopPolling();
        }
        switch (outcome) {
            case PollOutcome::Answered:
                break;
            case PollOutcome::Garbled:
                m_Err << text::kGarbledAnswer << '\n';
                ++m_nGarbled;
                break;
            case PollOutcome::OtherMeter:
                m_Err << text::kOtherMeterAnswer << '\n';
                break;
            case PollOutcome::NoAnswer:
                m_Err << text::kNoAnswer << '\n';
                break;
        }
    }

    // Once each time it changes: the interval polling really runs at, when each exchange
    // takes longer than the one set.
    void ShowInterval(const std::string& text) {
        if (!text.empty() && text != m_strInterval) {
            m_Err << text << '\n';
        }
        m_strInterval = text;
    }

    CliSession& m_Session;
    std::optional<int> m_Count;
    bool m_bJson;
    std::ostream& m_Out;
    std::ostream& m_Err;
    std::string m_strInterval;
    int m_nRequests = 0;
    int m_nAnswers = 0;
    int m_nIncomplete = 0;
    int m_nGarbled = 0;
};

// How long count requests may take at most: a tick waits for the read before it, and a read
// of many telegrams stretches the interval. Without a count, as long as the loop can wait.
int PollLimitMs(const PollOptions& options, int responseTimeout) {
    if (!options.count) {
        return std::numeric_limits<int>::max();
    }
    const long long perRead = options.interval * 1000LL + 2LL * kMaxReadoutParts * responseTimeout;
    const long long limit = *options.count * perRead + 3LL * responseTimeout;
    return static_cast<int>(std::min<long long>(limit, std::numeric_limits<int>::max()));
}

// The meter whose answers count: by its address, or as it was selected (by the whole
// secondary address where --id gave one, else by its number).
PolledMeter PolledMeterOf(const MeterChoice& meter) {
    PolledMeter polled{meter.address.value_or(0), std::nullopt};
    if (meter.whole) {
        polled.selection = *meter.whole;
    } else if (meter.id) {
        polled.selection = SecondaryAddress{*meter.id, "", 0xFF, 0xFF};
    }
    return polled;
}

// Polls until count requests were made or polling stopped; the exit code.
int Poll(CliSession& session, const MeterChoice& meter, const PollOptions& options,
         MeasurementLogFile& log, PollTally& tally) {
    MeterBus& bus = session.Bus();
    const AnswerWatch watch(session, tally.Handlers());
    bus.SetMeasurementLog(&log);
    // A selected meter is polled at 253, which the addressing mode gives every request.
    bus.StartPolling(options.interval, PolledMeterOf(meter));
    CEngine& engine = session.Engine();
    if (!engine.IsPolling()) {
        bus.SetMeasurementLog(nullptr);
        return 1;
    }
    session.RunUntil(
        [&] {
            return (options.count && tally.Requests() >= *options.count) || !engine.IsPolling();
        },
        PollLimitMs(options, engine.m_nResponseTimeout));
    bus.StopPolling();
    session.RunUntil([&] { return !bus.readout.Running(); }, 3 * engine.m_nResponseTimeout);
    bus.SetMeasurementLog(nullptr);
    return tally.ExitCode(session.PortFailedOnce());
}

}  // namespace

int RunPoll(const CommandArgs& args, std::ostream& out, std::ostream& err,
            const OpenSession& open) {
    CommandWords words;
    if (const auto exit = TakeCommandWords(kPollSyntax, args, words, out, err)) {
        return *exit;
    }
    PollOptions options;
    if (const auto exit = TakePollOptions(words, options, err)) {
        return *exit;
    }
    const std::unique_ptr<CliSession> session = Open(open, words.line, err);
    MeasurementLogFile log([&err] { err << "CFileException\n"; });
    if (!StartLog(log, options.logPath, err)) {
        return 1;
    }
    if (words.meter.Selected()) {
        // The selection only: polling reads the meter right after it.
        std::optional<DecodedResponse> response;
        if (const auto exit = ReadFirst(*session, words.meter, err, response)) {
            return *exit;
        }
    } else {
        session->Bus().SetAddressMode(kAddressModePrimary);
    }
    PollTally tally(*session, options.count, words.Flag("--json"), out, err);
    return session->ExitCode(Poll(*session, words.meter, options, log, tally));
}

}  // namespace qexconf::cli
