#include <iostream>

#include "commands.h"
#include "commands/operator_texts.h"
#include "link/telegrams.h"
#include "session.h"

namespace qexconf::cli {

namespace {

constexpr const char* kSendHelp =
    "Usage: qexconf-cli send --port COMn|DEVICE --baud N HEX\n"
    "Sends one telegram, written as the typed telegram of the generic page takes it\n"
    "(e.g. 107B01CS16 or 68LLLL6873FD50CS16: the CS slot gets the checksum), waits as\n"
    "the engine does and prints the communication log and the outcome.\n"
    "Exit codes: 0 acknowledgement or long frame, 2 time-out, 3 garbled answer,\n"
    "1 wrong arguments or port error.\n";

enum class Outcome { Pending, Acknowledgement, LongFrame, Garbled, TimeOut };

Outcome OutcomeOf(AnswerKind kind) {
    return kind == AnswerKind::Acknowledgement ? Outcome::Acknowledgement
           : kind == AnswerKind::LongFrame     ? Outcome::LongFrame
                                               : Outcome::Garbled;
}

}  // namespace

int RunSend(const CommandArgs& arguments, std::ostream& out, std::ostream& err) {
    CommandArgs args = arguments;
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
        (args.empty() ? err : out) << kSendHelp;
        return args.empty() ? 1 : 0;
    }
    LineChoice choice;
    if (const auto error = TakeLineChoice(args, choice)) {
        err << "qexconf-cli send: " << *error << '\n';
        return 1;
    }
    if (args.empty()) {
        err << "qexconf-cli send: the telegram is missing\n";
        return 1;
    }
    std::string text;
    for (const auto& word : args) {
        text += word;
    }
    const TypedTelegram typed = ParseTypedTelegram(text);
    if (!typed.telegram) {
        err << "qexconf-cli send: " << typed.error << '\n';
        return 1;
    }

    CliSession session(choice, err);
    StreamLogObserver printer(out);
    session.Log().SetObserver(&printer);
    Outcome outcome = Outcome::Pending;
    const AnswerWatch watch(session, {.onFrameEvaluated =
                                          [&](AnswerKind kind) {
                                              if (outcome == Outcome::Pending) {
                                                  outcome = OutcomeOf(kind);
                                              }
                                          },
                                      .onTimeOut =
                                          [&] {
                                              if (outcome == Outcome::Pending) {
                                                  outcome = Outcome::TimeOut;
                                              }
                                          }});
    if (!session.Engine().SendTelegram(*typed.telegram)) {
        return 1;
    }
    session.RunUntil([&]() { return outcome != Outcome::Pending; },
                     session.Engine().m_nResponseTimeout * 2);
    session.Log().SetObserver(nullptr);
    switch (outcome) {
        case Outcome::Acknowledgement:
            out << text::kAcknowledged << '\n';
            return 0;
        case Outcome::LongFrame:
            out << "Antwort: Langtelegramm\n";
            return 0;
        case Outcome::Garbled:
            out << text::kGarbledAnswer << '\n';
            return 3;
        default:
            out << text::kNoAnswer << '\n';
            return 2;
    }
}

}  // namespace qexconf::cli
