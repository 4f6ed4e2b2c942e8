/*
 * Checks the operator's values, builds a telegram from them and runs it against a meter. The write
 * functions check and build in the caller, then hand over to SendAwaitAndReadAgain, a coroutine
 * that sends, awaits the engine's acknowledgement event, pauses and reads the meter again. A value
 * that fails its check goes to Refuse instead, so nothing is sent for it. Both ways end in Finish,
 * which reports through steps.done. The acknowledgement event belongs to the engine and is reset
 * by each command, so commands on one engine have to run one after another.
 */
#include "commands/meter_commands.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

#include "commands/field_checks.h"
#include "decode/pulse_counter.h"
#include "link/engine.h"

namespace qexconf {

namespace {

// The counters hold 24 bits; the meter rounds larger presets, so the operator is asked.
constexpr std::int64_t kMaxPresetValue = 16777215;
// The largest value of the 32-bit unsigned integer a reading is stored in; above it the reading is
// refused without a question.
constexpr std::int64_t kMaxReading = 4294967295;
constexpr const char* kOutOfRange = "Achtung! Wertebereichsüberschreitung!";

constexpr std::size_t kRatioStepDigits = 3;
constexpr int kFineStepFromVersion = 3;
constexpr int kFineRatioStep = 5;
constexpr int kCoarseRatioStep = 10;

std::string CounterPrefix(int counter) {
    return "Zähler " + std::to_string(counter) + "\n";
}
// Spelt "Zäller" on purpose: the established text of the pulse-constant messages.
std::string ConstantPrefix(int counter) {
    return "Zäller " + std::to_string(counter) + "\n";
}
std::string PresetWarning(int counter) {
    return CounterPrefix(counter) + "Überschreitung des max. Voreinstellwertes von " +
           std::to_string(kMaxPresetValue) + "!\nAchtung! Größere Werte werden gerundet!";
}
std::string RatioStepMessage(int step) {
    return "Das Wandlerverhältnis muss ein Vielfaches von " + std::to_string(step) + " sein.";
}

// Only digits and points pass, the empty text included.
bool IsDigitsAndPoints(std::string_view text) {
    // A minus, a blank or a comma fails here, so LeadingInteger has no sign to deal with. Several
    // points pass: "1.2.3" is later read as 1.
    for (const char c : text) {
        if ((c < '0' || c > '9') && c != '.') {
            return false;
        }
    }
    return true;
}

// The leading digits of a reading; the decimal part is dropped, too many digits give the
// largest value so that the range check refuses them.
std::int64_t LeadingInteger(std::string_view text) {
    // Stays 0 when no digit leads, so an empty text and ".5" both give 0, while "1234.56" gives
    // 1234.
    std::int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            break;
        }
        const int digit = c - '0';
        // Tested before multiplying, because signed overflow is undefined. With value
        // 922337203685477580 a digit 7 still fits and gives exactly the 64-bit maximum; a digit 8
        // lowers the limit to 922337203685477579 and ends the loop.
        if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10) {
            return std::numeric_limits<std::int64_t>::max();
        }
        value = value * 10 + digit;
    }
    return value;
}

// A pulse constant as typed: leading blanks skipped, a decimal number with the point as
// separator whatever the locale, read as far as it goes; no number gives 0.
double LeadingDecimal(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size() && (text[start] == ' ' || text[start] == '\t')) {
        ++start;
    }
    // from_chars accepts a leading minus but no plus, so "+2.5" would give 0 without this step. A
    // negative number comes through and is refused by CheckPulseConstants.
    if (start < text.size() && text[start] == '+') {
        ++start;
    }
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data() + start, text.data() + text.size(), value,
                                              std::chars_format::general);
    if (error == std::errc::result_out_of_range) {
        // Too large or too small for the meter's single precision either way.
        return 0.0;
    }
    // Text after the number is ignored: "12abc" gives 12 and "10,5" gives 10. The 0 for a text
    // without a number is what makes CheckPulseConstants refuse it.
    return error == std::errc() ? value : 0.0;
}

// The last step of refused and sent commands alike. The outcome passed in replaces the one already
// in the result, and a command without a done callback ends silently.
void Finish(const CommandSteps& steps, CommandResult result, CommandOutcome outcome) {
    result.outcome = outcome;
    if (steps.done) {
        steps.done(result);
    }
}

// A command whose values failed their check: nothing is sent.
Proc Refuse(CommandSteps steps, std::string message) {
    CommandResult result;
    result.message = std::move(message);
    Finish(steps, std::move(result), CommandOutcome::Refused);
    // Makes this a coroutine, so that a refusal hands its caller a Proc just as a sent command
    // does.
    co_return;
}

// The one sequence behind every acknowledged command; without a read target it ends with
// the acknowledgement.
Proc SendAwaitAndReadAgain(CEngine& engine, Telegram telegram,
                           std::optional<MeterTarget> readTarget, int pauseMs, CommandSteps steps,
                           CommandResult result) {
    // Reset before sending: an acknowledgement left over from an earlier telegram would otherwise
    // end the wait at once, and a reset after sending could wipe out the new one.
    engine.m_AckEvent.Reset();
    if (!engine.SendTelegram(telegram)) {
        Finish(steps, std::move(result), CommandOutcome::SendFailed);
        co_return;
    }
    const bool signalled = co_await engine.m_AckEvent.Wait(engine.m_nResponseTimeout);
    if (!signalled) {
        Finish(steps, std::move(result), CommandOutcome::NoAcknowledgement);
        co_return;
    }
    // A garbled answer or a line error also sets the event: the meters at the address may
    // all have acknowledged at once, so the command goes on as acknowledged.
    result.outcome = engine.m_bCollision ? CommandOutcome::Garbled : CommandOutcome::Acknowledged;
    // Without a read target the acknowledged, beforeRead and readAgain steps are skipped along
    // with the pause; only done runs.
    if (readTarget) {
        if (steps.acknowledged) {
            steps.acknowledged(result);
        }
        co_await Pause(engine.Clock(), steps.pauseMs.value_or(pauseMs));
        if (steps.beforeRead) {
            steps.beforeRead();
        }
        // The caller's read replaces the standard one. Neither changes the outcome, which speaks
        // of the command's telegram only: a read that could not be sent still leaves it
        // Acknowledged or Garbled.
        if (steps.readAgain) {
            steps.readAgain();
        } else {
            ReadMeter(engine, *readTarget);
        }
    }
    // Copied out first, so that it is not read from the result in the same call that moves it
    // away.
    const CommandOutcome outcome = result.outcome;
    Finish(steps, std::move(result), outcome);
}

}  // namespace

// Both limits are allowed values. With 1 to 60000, "abc" gets the general integer message and "0"
// the one naming the range.
CheckedInteger CheckInteger(std::string_view text, int min, int max) {
    const std::optional<int> value = ParseInteger(text);
    if (!value) {
        return {std::nullopt, kMessageInteger};
    }
    if (*value < min || *value > max) {
        return {std::nullopt, IntegerRangeMessage(min, max)};
    }
    return {value, {}};
}

// "1234" becomes "00001234" and an empty text becomes eight zeros. A text that is already long
// enough comes back unchanged and is not cut, so the caller has to check the length first.
std::string PaddedIdentification(std::string_view identification) {
    std::string padded(identification);
    if (padded.size() < static_cast<std::size_t>(kSecondaryAddressMaxChars)) {
        padded.insert(0, static_cast<std::size_t>(kSecondaryAddressMaxChars) - padded.size(), '0');
    }
    return padded;
}

int PulseCounterInputs(std::uint8_t version) {
    const auto model = PulseCounterModelOf(version);
    return model ? CounterCountOf(*model) : 0;
}

// Follows atoi by hand: blanks, one sign, then digits up to the first other character. "003" gives
// 3 and so step 5; "1.3" stops at the point, gives 1 and so step 10. An empty text counts as 0 and
// gives 10.
int NoxaRatioStep(std::string_view softwareVersion) {
    std::string_view tail = softwareVersion;
    if (tail.size() > kRatioStepDigits) {
        tail.remove_prefix(tail.size() - kRatioStepDigits);
    }
    std::size_t pos = 0;
    // The cast is needed because isspace and isdigit are undefined for negative char values, which
    // bytes above 127 can be.
    while (pos < tail.size() && std::isspace(static_cast<unsigned char>(tail[pos])) != 0) {
        ++pos;
    }
    bool negative = false;
    if (pos < tail.size() && (tail[pos] == '+' || tail[pos] == '-')) {
        negative = tail[pos] == '-';
        ++pos;
    }
    // Cannot overflow, since the tail holds three characters at most.
    int version = 0;
    while (pos < tail.size() && std::isdigit(static_cast<unsigned char>(tail[pos])) != 0) {
        version = version * 10 + (tail[pos] - '0');
        ++pos;
    }
    if (negative) {
        version = -version;
    }
    return version >= kFineStepFromVersion ? kFineRatioStep : kCoarseRatioStep;
}

// Goes through the counters in order and stops at the first that fails, so one bad text refuses
// the whole write. An empty list passes as an empty vector; WriteCounterReadings turns that into a
// refusal.
CheckedReadings CheckCounterReadings(const std::vector<CounterTexts>& counters,
                                     const std::function<bool(const std::string&)>& confirm) {
    std::vector<std::uint32_t> readings;
    for (std::size_t k = 0; k < counters.size(); ++k) {
        const int counter = static_cast<int>(k) + 1;
        const CounterTexts& texts = counters[k];
        if (!IsDigitsAndPoints(texts.reading) || !IsDigitsAndPoints(texts.constant)) {
            return {std::nullopt, CounterPrefix(counter) + kOutOfRange};
        }
        const std::int64_t value = LeadingInteger(texts.reading);
        if (value > kMaxReading) {
            return {std::nullopt, CounterPrefix(counter) + kOutOfRange};
        }
        // 16777215 passes without a question, 16777216 asks. Without a confirm callback nobody can
        // agree, so the reading is refused as if the answer were No.
        if (value > kMaxPresetValue && !(confirm && confirm(PresetWarning(counter)))) {
            return {std::nullopt, {}};
        }
        readings.push_back(static_cast<std::uint32_t>(value));
    }
    return {std::move(readings), {}};
}

CheckedConstants CheckPulseConstants(const std::vector<CounterTexts>& counters) {
    std::vector<float> constants;
    for (std::size_t k = 0; k < counters.size(); ++k) {
        // Tested after narrowing to float, as that is the value sent: 1e-50 is positive as a
        // double but becomes 0 here and is refused. The comparison is written negated so that NaN
        // fails it too; from_chars reads "nan" and "inf" as numbers.
        const auto constant = static_cast<float>(LeadingDecimal(counters[k].constant));
        // A constant that is no finite positive number would make the meter's readings
        // meaningless.
        if (!(constant > 0.0f) || !std::isfinite(constant)) {
            return {std::nullopt, ConstantPrefix(static_cast<int>(k) + 1) + kOutOfRange};
        }
        constants.push_back(constant);
    }
    return {std::move(constants), {}};
}

// Not a coroutine itself. Telegram, steps and result are moved into the frame of
// SendAwaitAndReadAgain and outlive this call; the engine is held by reference there and must
// exist until the command has ended.
Proc SendAndReadAgain(CEngine& engine, Telegram telegram, MeterTarget readTarget, int pauseMs,
                      CommandSteps steps, CommandResult result) {
    return SendAwaitAndReadAgain(engine, std::move(telegram), readTarget, pauseMs, std::move(steps),
                                 std::move(result));
}

bool ReadMeter(CEngine& engine, MeterTarget meter) {
    // Cleared before sending, so that the flag is already down when the answer arrives.
    engine.m_bSearchActive = false;
    return engine.SendTelegram(BuildReqUd2(meter.Address()));
}

bool RequestUserData1(CEngine& engine, MeterTarget meter) {
    engine.m_bSearchActive = false;
    return engine.SendTelegram(BuildReqUd1(meter.Address()));
}

// With no read target the pause of 0 is never used, and the command ends with the acknowledgement
// or its time-out.
Proc SendNke(CEngine& engine, MeterTarget meter, CommandSteps steps) {
    return SendAwaitAndReadAgain(engine, BuildSndNke(meter.Address()), std::nullopt, 0,
                                 std::move(steps), {});
}

Proc ApplicationReset(CEngine& engine, MeterTarget meter, CommandSteps steps) {
    return SendAwaitAndReadAgain(engine, BuildApplicationReset(meter.Address()), std::nullopt, 0,
                                 std::move(steps), {});
}

// Changing address 5 to 7 sends the telegram to 5 and the read to 7. A selected meter is reached
// at kAddressSelected both times, since the selected flag is carried over and the new address
// travels only inside the telegram.
Proc WritePrimaryAddress(CEngine& engine, MeterTarget meter, std::uint8_t newAddress,
                         CommandSteps steps) {
    // The meter still listens at its old address until it has taken the new one.
    return SendAndReadAgain(engine, BuildWritePrimaryAddress(meter.Address(), newAddress),
                            MeterTarget{newAddress, meter.selected}, kPauseAfterAddressWriteMs,
                            std::move(steps));
}

Proc WriteSecondaryAddress(CEngine& engine, MeterTarget meter, std::string identification,
                           CommandSteps steps) {
    // The telegram has room for 8 digits: a longer text would write a number the operator
    // never entered.
    if (CharacterCount(identification) > static_cast<std::size_t>(kSecondaryAddressMaxChars)) {
        return Refuse(std::move(steps), MaxCharsMessage(kSecondaryAddressMaxChars));
    }
    CommandResult result;
    result.identification = PaddedIdentification(identification);
    // Built before the result is moved into the call below, as it takes the padded text from
    // there. The same text reaches the callbacks, which thus see what was sent.
    Telegram telegram = BuildWriteSecondaryAddress(meter.Address(), result.identification);
    return SendAndReadAgain(engine, std::move(telegram), meter, kPauseAfterAddressWriteMs,
                            std::move(steps), std::move(result));
}

Proc WriteBaudRate(CEngine& engine, MeterTarget meter, int baudIndex, CommandSteps steps) {
    std::optional<Telegram> telegram = BuildBaudRateChange(meter.Address(), baudIndex);
    // An index the builder does not know is refused with an empty message, so the caller has no
    // text to show.
    if (!telegram) {
        return Refuse(std::move(steps), {});
    }
    return SendAndReadAgain(engine, std::move(*telegram), meter, kPauseAfterSettingWriteMs,
                            std::move(steps));
}

Proc WriteStorageInterval(CEngine& engine, MeterTarget meter, int seconds, CommandSteps steps) {
    // The check has to come before the cast to 16 bits: unchecked, 65596 would go out as 60.
    if (seconds < kStorageIntervalMin || seconds > kStorageIntervalMax) {
        return Refuse(std::move(steps),
                      IntegerRangeMessage(kStorageIntervalMin, kStorageIntervalMax));
    }
    return SendAndReadAgain(
        engine, BuildStorageInterval(meter.Address(), static_cast<std::uint16_t>(seconds)), meter,
        kPauseAfterSettingWriteMs, std::move(steps));
}

Proc WriteCounterReadings(CEngine& engine, MeterTarget meter, std::vector<CounterTexts> counters,
                          CommandSteps steps) {
    // Runs in the caller, so confirm has been answered for each large reading before a telegram is
    // built.
    const CheckedReadings checked = CheckCounterReadings(counters, steps.confirm);
    // Built apart from m_TxBuffer: a poll may send while a question is open.
    std::optional<Telegram> telegram;
    if (checked.readings && !checked.readings->empty()) {
        telegram = BuildCounterReadings(meter.Address(), *checked.readings);
    }
    // Reached after a failed check, for an empty list, or when the builder gives no telegram. Only
    // a failed check can bring a message.
    if (!telegram) {
        return Refuse(std::move(steps), checked.message);
    }
    return SendAndReadAgain(engine, std::move(*telegram), meter, kPauseAfterSettingWriteMs,
                            std::move(steps));
}

Proc WritePulseConstants(CEngine& engine, MeterTarget meter, std::vector<CounterTexts> counters,
                         CommandSteps steps) {
    // No question is asked here: a constant is either taken or refused, and steps.confirm stays
    // unused.
    const CheckedConstants checked = CheckPulseConstants(counters);
    std::optional<Telegram> telegram;
    if (checked.constants && !checked.constants->empty()) {
        telegram = BuildPulseConstants(meter.Address(), *checked.constants);
    }
    if (!telegram) {
        return Refuse(std::move(steps), checked.message);
    }
    return SendAndReadAgain(engine, std::move(*telegram), meter, kPauseAfterSettingWriteMs,
                            std::move(steps));
}

Proc WriteProtect(CEngine& engine, MeterTarget meter, std::uint8_t protectAddress,
                  CommandSteps steps) {
    // With primary address 5 and protectAddress 254 the telegram goes to 254 but the read to 5.
    // For a selected meter protectAddress is ignored and both go to kAddressSelected.
    const std::uint8_t address = meter.selected ? kAddressSelected : protectAddress;
    return SendAndReadAgain(engine, BuildWriteProtect(address), meter, kPauseAfterSettingWriteMs,
                            std::move(steps));
}

Proc WriteTransformerRatio(CEngine& engine, std::uint8_t address, int ratio,
                           std::string_view softwareVersion, CommandSteps steps) {
    // Two bytes go out: a larger ratio would reach the meter as a different number.
    if (ratio < 0 || ratio > kMaxTransformerRatio) {
        return Refuse(std::move(steps), IntegerRangeMessage(0, kMaxTransformerRatio));
    }
    const int step = NoxaRatioStep(softwareVersion);
    // 125 passes with step 5 and is refused with step 10; 0 passes with either. The range was
    // checked first, so a negative ratio never gets here.
    if (ratio % step != 0) {
        return Refuse(std::move(steps), RatioStepMessage(step));
    }
    return SendAndReadAgain(
        engine, BuildNoxaTransformerRatio(address, static_cast<std::uint16_t>(ratio)),
        MeterTarget{address, false}, kPauseAfterNoxaCommandMs, std::move(steps));
}

Proc WriteS0Config(CEngine& engine, std::uint8_t address, int config, CommandSteps steps) {
    // The value is an index into kS0ConfigTexts, so the count itself is already out of range: with
    // five texts 0 to 4 pass.
    if (config < 0 || config >= kS0ConfigCount) {
        return Refuse(std::move(steps), IntegerRangeMessage(0, kS0ConfigCount - 1));
    }
    return SendAndReadAgain(engine, BuildNoxaS0Config(address, static_cast<std::uint16_t>(config)),
                            MeterTarget{address, false}, kPauseAfterNoxaCommandMs,
                            std::move(steps));
}

// Takes no value to check, so it cannot end as Refused. The long pause comes before the read,
// which would otherwise reach the meter right after its acknowledgement.
Proc RestartNoxa(CEngine& engine, std::uint8_t address, CommandSteps steps) {
    return SendAndReadAgain(engine, BuildNoxaRestart(address), MeterTarget{address, false},
                            kPauseAfterNoxaCommandMs, std::move(steps));
}

// Sends without asking: steps.confirm is not called here, so a caller that wants a question must
// put it before this call.
Proc ResetNoxaCounters(CEngine& engine, std::uint8_t address, CommandSteps steps) {
    return SendAndReadAgain(engine, BuildNoxaCounterReset(address), MeterTarget{address, false},
                            kPauseAfterNoxaCommandMs, std::move(steps));
}

}  // namespace qexconf
