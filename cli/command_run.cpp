/*
 * Waits for a started command and turns its outcome into messages and an exit code. The Proc
 * reports through the done step, which stores m_Result; the watch's handlers store a later answer
 * or timeout, and RunUntil polls these members. The free functions serve the read before a command
 * and work out a NOXA's base address.
 */
#include "command_run.h"

#include <ostream>

#include "commands/operator_texts.h"
#include "decode_format.h"

namespace qexconf::cli {

namespace {

// The base address of the NOXA whose answer came from this address (1, 5, 9, ...).
std::uint8_t NoxaBaseOf(std::uint8_t address) {
    // Addresses go in groups of four: 8 gives 8 - 7 % 4 = 5, and 5 stays 5. Without the test, 0
    // would give 1.
    return address == 0 ? address : static_cast<std::uint8_t>(address - (address - 1) % 4);
}

}  // namespace

// m_Watch is declared last, so the members its handlers touch exist before it does.
CommandRun::CommandRun(CliSession& session, std::ostream& err)
    : m_Session(session), m_Err(err), m_Watch(session, Handlers()) {}

AnswerHandlers CommandRun::Handlers() {
    AnswerHandlers handlers;
    // Only the read after the command is taken: its outcome is known by then.
    handlers.onDecodeResponse = [this](std::span<const std::uint8_t> frame) {
        // The first answer after the outcome is kept; later ones are ignored.
        if (m_Result && !m_Answer) {
            m_Answer = RxBufferOf(frame);
        }
    };
    handlers.onTimeOut = [this] { m_bTimedOut = m_Result.has_value(); };
    return handlers;
}

CommandSteps CommandRun::Steps() {
    CommandSteps steps;
    steps.confirm = [this](const std::string& question) {
        m_Err << question << " (ja)\n";
        return true;
    };
    steps.done = [this](const CommandResult& result) { m_Result = result; };
    return steps;
}

int CommandRun::Finish(Proc proc, bool readAgain, bool json, std::ostream& out) {
    const int t = m_Session.Engine().m_nResponseTimeout;
    m_Session.RunUntil([this] { return m_Result.has_value(); }, t + kPauseAfterNoxaCommandMs + t);
    // Must come before the outcome is judged, or an exception in the Proc would pass for a missing
    // acknowledgement.
    proc.RethrowIfFailed();
    if (const auto exit = EndedEarly()) {
        return *exit;
    }
    const bool garbled = m_Result->outcome == CommandOutcome::Garbled;
    m_Err << (garbled ? text::kGarbledAnswer : text::kAcknowledged) << '\n';
    if (readAgain) {
        ShowAnswerReadAgain(json, out);
    }
    // The code follows the write alone; a missing answer to the second read only prints a message.
    return garbled ? 3 : 0;
}

std::optional<int> CommandRun::EndedEarly() const {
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
        case CommandOutcome::Acknowledged:
        case CommandOutcome::Garbled:
            break;
    }
    return std::nullopt;
}

void CommandRun::ShowAnswerReadAgain(bool json, std::ostream& out) {
    m_Session.RunUntil([this] { return m_Answer.has_value() || m_bTimedOut; },
                       2 * m_Session.Engine().m_nResponseTimeout);
    if (m_Answer) {
        PrintDecoded(out, *m_Answer, json);
    } else {
        m_Err << text::kNoAnswer << '\n';
    }
}

std::optional<int> ReadFirst(CliSession& session, const MeterChoice& meter, std::ostream& err,
                             std::optional<DecodedResponse>& response) {
    const MeterReading reading = ActivateMeter(session, meter);
    if (reading.outcome != ReadOutcome::Answered) {
        return ExitWithoutAnswer(reading, err);
    }
    // Only the first part of the readout is decoded.
    response = DecodeResponse(RxBufferOf(reading.readout.parts.front()));
    return std::nullopt;
}

std::uint8_t NoxaBase(const MeterChoice& meter, const std::optional<DecodedResponse>& response) {
    if (meter.address) {
        return *meter.address;
    }
    // Without an answer the base is 0.
    return NoxaBaseOf(response ? response->identification.primaryAddress : 0);
}

}  // namespace qexconf::cli
