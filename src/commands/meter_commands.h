#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/frame.h"
#include "link/proc.h"
#include "link/telegrams.h"

namespace qexconf {

class CEngine;

// The meter commands of the device pages, apart from any control: each takes the meter,
// the values as plain text or numbers and the engine, checks the values as the pages do,
// sends, and reports its outcome. The pages and qexconf-cli both run them.

// The meter a command goes to: its primary address, or in secondary addressing mode the
// meter selected last, which answers at 253.
struct MeterTarget {
    std::uint8_t primaryAddress = 0;
    bool selected = false;
    std::uint8_t Address() const { return selected ? kAddressSelected : primaryAddress; }
};

enum class CommandOutcome {
    Acknowledged,       // E5 came; the follow-up ran
    NoAcknowledgement,  // nothing came within the response time-out
    Garbled,            // a garbled answer or line error took the acknowledgement's place
    Refused,            // a value failed its check: nothing was sent
    SendFailed,         // the port did not take the telegram
};

struct CommandResult {
    CommandOutcome outcome = CommandOutcome::Acknowledged;
    // Refused: the German message for the operator (empty after a question answered No).
    std::string message;
    // Secondary-address write: the identification as it went out, padded to 8 digits.
    std::string identification;
};

// What a page (or the command line) adds around a command. Every step is optional.
struct CommandSteps {
    // A question before sending; false ends the command, refused, with nothing sent.
    std::function<bool(const std::string& question)> confirm;
    // At once after the acknowledgement (the window takes a new address into its list).
    std::function<void(const CommandResult&)> acknowledged;
    // After the pause, just before the read (the baud lists follow a new rate).
    std::function<void()> beforeRead;
    // The read that shows what the meter took; without it REQ_UD2 goes to the meter.
    std::function<void()> readAgain;
    // The outcome, once: before anything is sent for a refusal, else after the read.
    std::function<void(const CommandResult&)> done;
    // The pause between the acknowledgement and the read; nullopt: the command's own.
    std::optional<int> pauseMs;
};

// Pauses between an acknowledgement and the read: an address change takes effect soon,
// a setting later, and a NOXA needs longest.
inline constexpr int kPauseAfterAddressWriteMs = 2000;
inline constexpr int kPauseAfterSettingWriteMs = 3000;
inline constexpr int kPauseAfterNoxaCommandMs = 5000;

// Ranges of the values, and their limits.
inline constexpr int kPollIntervalMin = 1;  // "Zeitintervall (Sek)"
inline constexpr int kPollIntervalMax = 60000;
// The pulse counters keep at least 60 s; the interval goes out in 16 bits.
inline constexpr int kStorageIntervalMin = 60;
inline constexpr int kStorageIntervalMax = 60000;
// The NOXA reports its ratio as a signed 16-bit record: larger values would come back as
// other numbers.
inline constexpr int kMaxTransformerRatio = 32767;
// The NOXA's S0 output settings, by the index the S0 command sends.
inline constexpr std::array<const char*, 5> kS0ConfigTexts = {"Jumper", "1Wh/P", "10Wh/P",
                                                              "100Wh/P", "1kWh/P"};
inline constexpr int kS0ConfigCount = static_cast<int>(kS0ConfigTexts.size());

// A number field as the pages check it: an integer (ParseInteger), then its range; the
// refusal message when it fails.
struct CheckedInteger {
    std::optional<int> value;
    std::string message;
};
CheckedInteger CheckInteger(std::string_view text, int min, int max);

// The identification text padded on the left with "0" to 8 characters, as the telegram
// carries it and as the meter list keeps it.
std::string PaddedIdentification(std::string_view identification);

// The inputs of the pulse counter with this version byte: 10 (PX-40A), 3 (PX-7T), 0 for
// a version of neither model.
int PulseCounterInputs(std::uint8_t version);
// Steps in which a NOXA takes its transformer ratio, from the text of its software version:
// the last three characters read as an integer (as atoi reads them) of 3 or more give 5,
// anything else 10.
int NoxaRatioStep(std::string_view softwareVersion);

// The counters' texts as the pulse-counter grid shows them, counter 1 first. The readings
// write checks both columns, the constants write only the constants.
struct CounterTexts {
    std::string reading;
    std::string constant;
};

// The checked values of the two bulk writes, or the refusal. A reading above 24 bits asks
// through confirm (OK goes on, Cancel refuses without a message).
struct CheckedReadings {
    std::optional<std::vector<std::uint32_t>> readings;
    std::string message;
};
CheckedReadings CheckCounterReadings(const std::vector<CounterTexts>& counters,
                                     const std::function<bool(const std::string&)>& confirm);
struct CheckedConstants {
    std::optional<std::vector<float>> constants;
    std::string message;
};
CheckedConstants CheckPulseConstants(const std::vector<CounterTexts>& counters);

// The one sequence of every acknowledged command: reset the acknowledgement, send, await
// it for the response time-out, pause, read again. A telegram the port did not take ends
// it at once (an acknowledgement could only belong to an earlier telegram).
Proc SendAndReadAgain(CEngine& engine, Telegram telegram, MeterTarget readTarget, int pauseMs,
                      CommandSteps steps, CommandResult result = {});

// REQ_UD2 to the meter; the answer goes to the decoder. True when it was sent.
bool ReadMeter(CEngine& engine, MeterTarget meter);
// REQ_UD1 to the meter; its answer goes to the decoder as well.
bool RequestUserData1(CEngine& engine, MeterTarget meter);
// SND_NKE and the application reset: sent, then the acknowledgement awaited; no read.
Proc SendNke(CEngine& engine, MeterTarget meter, CommandSteps steps);
Proc ApplicationReset(CEngine& engine, MeterTarget meter, CommandSteps steps);

// "<--Schreiben" of the three device pages.
// The telegram goes to the address the meter has now (activeAddress, or 253) and carries
// the new one; the read after it goes to the new address.
Proc WritePrimaryAddress(CEngine& engine, MeterTarget meter, std::uint8_t newAddress,
                         CommandSteps steps);
// Refuses more than 8 characters; a shorter text goes out padded to 8.
Proc WriteSecondaryAddress(CEngine& engine, MeterTarget meter, std::string identification,
                           CommandSteps steps);
// baudIndex into kBaudRates; any other index sends nothing.
Proc WriteBaudRate(CEngine& engine, MeterTarget meter, int baudIndex, CommandSteps steps);

// Pulse counters.
Proc WriteStorageInterval(CEngine& engine, MeterTarget meter, int seconds, CommandSteps steps);
// counters holds the texts of the inputs the meter has (PulseCounterInputs).
Proc WriteCounterReadings(CEngine& engine, MeterTarget meter, std::vector<CounterTexts> counters,
                          CommandSteps steps);
Proc WritePulseConstants(CEngine& engine, MeterTarget meter, std::vector<CounterTexts> counters,
                         CommandSteps steps);
// In primary mode the telegram goes to protectAddress (254), which every meter answers;
// the read goes to the meter.
Proc WriteProtect(CEngine& engine, MeterTarget meter, std::uint8_t protectAddress,
                  CommandSteps steps);

// NOXA: these always go to the given primary address, in secondary mode too.
Proc WriteTransformerRatio(CEngine& engine, std::uint8_t address, int ratio,
                           std::string_view softwareVersion, CommandSteps steps);
Proc WriteS0Config(CEngine& engine, std::uint8_t address, int config, CommandSteps steps);
Proc RestartNoxa(CEngine& engine, std::uint8_t address, CommandSteps steps);
Proc ResetNoxaCounters(CEngine& engine, std::uint8_t address, CommandSteps steps);

}  // namespace qexconf
