/*
 * Sends one typed telegram and reports how the bus reacted. The words are joined and parsed before
 * the session exists, so a malformed telegram never reaches the port. Handlers then record the
 * first event after sending, either an evaluated frame or a missing answer, while the session runs
 * until one arrives or the time limit ends. The recorded outcome becomes a line of text and the
 * exit code, printed after the log of the exchange.
 */
#include <iostream>

#include "arguments.h"
#include "commands.h"
#include "link/telegrams.h"
#include "operator/operator_texts.h"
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

// Pending means that no event has come yet; it is also what remains when the wait runs out without
// one.
enum class Outcome { Pending, Acknowledgement, LongFrame, Garbled, TimeOut };

// Every kind other than an acknowledgement or a long frame counts as garbled.
Outcome OutcomeOf(AnswerKind kind) {
    return kind == AnswerKind::Acknowledgement ? Outcome::Acknowledgement
           : kind == AnswerKind::LongFrame     ? Outcome::LongFrame
                                               : Outcome::Garbled;
}

const CommandSyntax kSendSyntax{.name = "send", .help = kSendHelp, .wordsOfItsOwn = true};

// Sends the telegram and waits as the engine does; nullopt when it could not be sent.
std::optional<Outcome> SendAndAwait(CliSession& session, const Telegram& telegram) {
    Outcome outcome = Outcome::Pending;
    AnswerHandlers handlers;
    // The first event wins: once the outcome has left Pending, a later frame or time-out does not
    // change it.
    handlers.onFrameEvaluated = [&](AnswerKind kind) {
        if (outcome == Outcome::Pending) {
            outcome = OutcomeOf(kind);
        }
    };
    handlers.onAnswerMissing = [&] {
        if (outcome == Outcome::Pending) {
            outcome = Outcome::TimeOut;
        }
    };
    // Set up before sending, so that a quick answer is not missed. It is declared after outcome
    // and so destroyed before it, which keeps the handlers' reference valid.
    const AnswerWatch watch(session, std::move(handlers));
    if (!session.Engine().SendTelegram(telegram)) {
        return std::nullopt;
    }
    // Twice the response time-out leaves the engine room to report a missing answer itself before
    // this limit ends the wait.
    session.RunUntil([&]() { return outcome != Outcome::Pending; },
                     session.Engine().m_nResponseTimeout * 2);
    return outcome;
}

// Says what came back; the exit code.
int ShowOutcome(Outcome outcome, std::ostream& out) {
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
        // Takes TimeOut and also Pending, so a wait that ended without any event is reported as no
        // answer.
        default:
            out << text::kNoAnswer << '\n';
            return 2;
    }
}

}  // namespace

int RunSend(const CommandArgs& args, std::ostream& out, std::ostream& err) {
    CommandWords words;
    if (const auto exit = TakeCommandWords(kSendSyntax, args, words, out, err)) {
        return *exit;
    }
    if (words.rest.empty()) {
        err << "qexconf-cli send: the telegram is missing\n";
        return 1;
    }
    std::string text;
    // Joins the words without a separator, so 10 7B 01 CS 16 is the same telegram as 107B01CS16.
    for (const auto& word : words.rest) {
        text += word;
    }
    const TypedTelegram typed = ParseTypedTelegram(text);
    if (!typed.telegram) {
        err << "qexconf-cli send: " << typed.error << '\n';
        return 1;
    }
    CliSession session(words.line, err);
    StreamLogObserver printer(out);
    session.Log().SetObserver(&printer);
    const std::optional<Outcome> outcome = SendAndAwait(session, *typed.telegram);
    // The printer is declared after the session and destroyed before it, so the log must let go of
    // the pointer here.
    session.Log().SetObserver(nullptr);
    // No outcome means the telegram could not be sent: nothing is printed as an outcome and the
    // code is 1.
    return session.ExitCode(outcome ? ShowOutcome(*outcome, out) : 1);
}

}  // namespace qexconf::cli
