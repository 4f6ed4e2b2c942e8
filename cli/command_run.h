#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>

#include "activation.h"
#include "commands/meter_commands.h"
#include "decode/decoder.h"
#include "session.h"

namespace qexconf::cli {

// Runs a command Proc to its end and then takes the answer to its read again, if any.
class CommandRun {
public:
    CommandRun(CliSession& session, std::ostream& err);
    CommandRun(const CommandRun&) = delete;
    CommandRun& operator=(const CommandRun&) = delete;

    // Steps for the command: the command line is the confirmation of every question.
    CommandSteps Steps();

    // Waits for the outcome; with readAgain also for the answer to the read after it.
    // Returns the exit code and prints what the operator needs.
    int Finish(Proc proc, bool readAgain, bool json, std::ostream& out);

private:
    AnswerHandlers Handlers();
    // The exit code of an outcome that ends the command before the read after it.
    std::optional<int> EndedEarly() const;
    void ShowAnswerReadAgain(bool json, std::ostream& out);

    CliSession& m_Session;
    std::ostream& m_Err;
    std::optional<CommandResult> m_Result;
    std::optional<DecodedResponse> m_Answer;
    bool m_bTimedOut = false;
    AnswerWatch m_Watch;
};

// Reads the meter first where a command needs its answer; the exit code when that failed.
std::optional<int> ReadFirst(CliSession& session, const MeterChoice& meter, std::ostream& err,
                             std::optional<DecodedResponse>& response);

// The NOXA's base address: the one given, or the one of the selected meter's answer.
std::uint8_t NoxaBase(const MeterChoice& meter, const std::optional<DecodedResponse>& response);

// Where a command's telegrams go: to the address, or to 253 once the meter is selected.
inline MeterTarget TargetOf(const MeterChoice& meter) {
    return MeterTarget{meter.address.value_or(0), meter.Selected()};
}

}  // namespace qexconf::cli
