/*
 * Runs the meter commands on an engine whose line is scripted and whose clock is virtual, then
 * compares the events with their times, the telegrams written and the result. CommandRig holds
 * that setup: a test scripts the answer first, starts the command with callbacks from Steps(), and
 * lets the time pass with RunFor. Tables of cases cover how a command can end, which address it
 * and the read after it use, and which values are refused before a telegram goes out. The
 * remaining tests call the value checks directly, with no engine or line involved.
 */
#include "commands/meter_commands.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "commands/field_checks.h"
#include "link/comm_log.h"
#include "link/engine.h"
#include "link/frame.h"
#include "link/scripted_line.h"

namespace qexconf {
namespace {

using testing::ScriptedLine;

// The engine on a scripted line: the test says what the meter answers, and when.
struct CommandRig {
    // The order of these members counts: they are initialised as declared, and the line is built
    // from the clock, the engine from the clock, line, log and host. Moving the engine up would
    // hand it objects that do not exist yet.
    VirtualClock clock;
    ScriptedLine line{clock};
    CCommLog log;
    IEngineHost host;  // nobody looks at the reports
    CEngine engine{clock, line, log, host};

    // What happened, in order, with the virtual time: "acknowledged 300", "read 3300" …
    std::vector<std::string> events;
    // Stays empty until the done callback runs, so has_value() tells whether the command reported
    // its end.
    std::optional<CommandResult> result;

    // Puts the virtual time behind the name, so that comparing the list of events checks order and
    // timing in one go.
    void Note(const std::string& what) {
        events.push_back(what + " " + std::to_string(clock.NowMs()));
    }

    // The callbacks capture this, so the rig must stay in place and outlive the command. The pause
    // and the read are left at their defaults; a test that wants others sets pauseMs or readAgain
    // on the returned object.
    CommandSteps Steps() {
        CommandSteps steps;
        steps.acknowledged = [this](const CommandResult&) { Note("acknowledged"); };
        steps.beforeRead = [this] { Note("before read"); };
        steps.done = [this](const CommandResult& r) {
            result = r;
            Note("done");
        };
        return steps;
    }
};

// Address and interval must match the WriteStorageInterval call in the test below, since this is
// the telegram expected there.
const Telegram kStorageInterval1200 = BuildStorageInterval(10, 1200);

// One way a command can end. The list of telegrams is compared as a whole, so a missing read fails
// the case just as an unwanted one does.
struct SequenceCase {
    const char* name;
    std::function<void(CommandRig&)> meter;  // what the line does after the telegram
    CommandOutcome outcome;
    std::vector<std::string> events;
    std::vector<Telegram> written;
};

// In the normal case the byte comes at 100 ms and the quiet time ends at 300; 3000 ms of pause
// then put the read at 3300. A line error ends the wait at 100 without the quiet time, so its read
// comes at 3100. Garbled answers still get the pause and the read, because only the outcome tells
// them apart. Without an answer the command ends at 2000 and neither acknowledged nor beforeRead
// is called.
TEST(AcknowledgedCommand, ResetSendAwaitPauseReadAgainWithOneRuleForEveryEnd) {
    auto acknowledges = [](CommandRig& rig) { rig.line.Deliver({kAcknowledgement}, 100); };
    // The E5 is in at 100 ms, the line quiet 200 ms later.
    const std::vector<SequenceCase> cases = {
        {"acknowledged: pause of the command, then REQ_UD2 to the meter",
         acknowledges,
         CommandOutcome::Acknowledged,
         {"acknowledged 300", "before read 3300", "done 3300"},
         {kStorageInterval1200, BuildReqUd2(10)}},
        {"garbled answer in the acknowledgement's place: the same follow-up, told apart",
         [](CommandRig& rig) {
             // Three bytes that are not the single acknowledgement character. They too are judged
             // only once the line has been quiet, hence 300 ms and not 100.
             rig.line.Deliver({0x68, 0x03, 0x11}, 100);
         },
         CommandOutcome::Garbled,
         {"acknowledged 300", "before read 3300", "done 3300"},
         {kStorageInterval1200, BuildReqUd2(10)}},
        {"line error in the acknowledgement's place",
         [](CommandRig& rig) { rig.line.DeliverLineError(kCommEventFrame, 100); },
         CommandOutcome::Garbled,
         {"acknowledged 100", "before read 3100", "done 3100"},
         {kStorageInterval1200, BuildReqUd2(10)}},
        {"no acknowledgement: ends at the response time-out without a read",
         [](CommandRig&) {},
         CommandOutcome::NoAcknowledgement,
         {"done 2000"},
         {kStorageInterval1200}},
        {"the port does not open: ends at once, nothing waits",
         [](CommandRig& rig) { rig.line.failOpen = true; },
         CommandOutcome::SendFailed,
         {"done 0"},
         {}},
    };
    // Each case gets a new rig, so the clock starts at 0 and no event or telegram of the case
    // before is left over.
    for (const SequenceCase& c : cases) {
        SCOPED_TRACE(c.name);
        CommandRig rig;
        // The answer is scripted before the command starts, because the command may run its first
        // steps within the call itself: with failOpen it is done at 0 ms.
        c.meter(rig);
        // The false in the target means the meter is addressed by its own number, here 10; with
        // true the telegram goes to kAddressSelected instead.
        Proc proc = WriteStorageInterval(rig.engine, {10, false}, 1200, rig.Steps());
        // Well beyond the longest sequence expected here, 3300 ms, so that a late extra event or
        // telegram would show up as well.
        rig.clock.RunFor(10000);
        // Stops the test here if the command never ended, as the next line reads through the
        // optional.
        ASSERT_TRUE(rig.result.has_value());
        EXPECT_EQ(rig.result->outcome, c.outcome);
        EXPECT_EQ(rig.events, c.events);
        EXPECT_EQ(rig.line.written, c.written);
        EXPECT_TRUE(proc.Done());
    }
}

// The event is already set when the command starts, and no answer is scripted. The command must
// clear it before it waits; otherwise it would take the old acknowledgement for its own and report
// success for a telegram nobody answered.
TEST(AcknowledgedCommand, AnAcknowledgementOfAnEarlierTelegramDoesNotCount) {
    CommandRig rig;
    rig.engine.m_AckEvent.Set();
    Proc proc = SendNke(rig.engine, {1, false}, rig.Steps());
    rig.clock.RunFor(10000);
    ASSERT_TRUE(rig.result.has_value());
    EXPECT_EQ(rig.result->outcome, CommandOutcome::NoAcknowledgement);
}

// With pauseMs at 5000 the read moves from 3300 to 5300 ms. A readAgain callback takes the place
// of the REQ_UD2, so the counter reset is the only telegram on the line, while beforeRead still
// comes first and done last.
TEST(AcknowledgedCommand, StepsGiveThePauseAndTheReadOfTheirPage) {
    CommandRig rig;
    rig.line.Deliver({kAcknowledgement}, 100);
    CommandSteps steps = rig.Steps();
    steps.pauseMs = 5000;
    steps.readAgain = [&rig] { rig.Note("page reads"); };
    Proc proc = ResetNoxaCounters(rig.engine, 5, std::move(steps));
    rig.clock.RunFor(10000);
    EXPECT_EQ(rig.events, (std::vector<std::string>{"acknowledged 300", "before read 5300",
                                                    "page reads 5300", "done 5300"}));
    EXPECT_EQ(rig.line.written, std::vector<Telegram>{BuildNoxaCounterReset(5)});
}

// These two commands have no pause and no read, and they skip the acknowledged callback although
// Steps() sets it: done at 300 ms is the only event. The target carries address 7 but is marked as
// selected, so the telegram must go to kAddressSelected and the 7 must not appear.
TEST(AcknowledgedCommand, SndNkeAndApplicationResetEndWithTheAcknowledgement) {
    for (const bool nke : {true, false}) {
        CommandRig rig;
        rig.line.Deliver({kAcknowledgement}, 100);
        const MeterTarget selected{7, true};
        Proc proc = nke ? SendNke(rig.engine, selected, rig.Steps())
                        : ApplicationReset(rig.engine, selected, rig.Steps());
        rig.clock.RunFor(10000);
        EXPECT_EQ(rig.events, std::vector<std::string>{"done 300"});
        EXPECT_EQ(rig.line.written,
                  std::vector<Telegram>{nke ? BuildSndNke(kAddressSelected)
                                            : BuildApplicationReset(kAddressSelected)});
    }
}

// ---------------------------------------------------------------------------------------
// Where each command sends, and where it reads again.

struct TargetCase {
    const char* name;
    // Wraps the call so that commands with different parameters fit into one table; the engine and
    // the steps come from the rig of each case.
    std::function<Proc(CEngine&, CommandSteps)> command;
    std::vector<Telegram> written;  // the command's telegram and the read after it
};

// After a change from 5 to 7 the read has to go to 7, since the meter no longer answers at 5. A
// selected meter is written and read at kAddressSelected whatever its number, and this also
// overrides the kAddressProtect passed in for write protection. For a meter that is not selected,
// protection goes to kAddressProtect but the read goes to the meter's own address.
TEST(MeterCommands, EachCommandGoesToItsAddressAndReadsTheMeterAgain) {
    const MeterTarget at5{5, false};
    const MeterTarget selected{5, true};
    const std::vector<TargetCase> cases = {
        {"primary address: to the old, read at the new",
         [&](CEngine& e, CommandSteps s) { return WritePrimaryAddress(e, at5, 7, std::move(s)); },
         {BuildWritePrimaryAddress(5, 7), BuildReqUd2(7)}},
        {"primary address, selected: both to 253",
         [&](CEngine& e, CommandSteps s) {
             return WritePrimaryAddress(e, selected, 7, std::move(s));
         },
         {BuildWritePrimaryAddress(kAddressSelected, 7), BuildReqUd2(kAddressSelected)}},
        {"baud rate 4800",
         [&](CEngine& e, CommandSteps s) { return WriteBaudRate(e, at5, 4, std::move(s)); },
         {BuildControlCi(5, 0xBC), BuildReqUd2(5)}},
        {"write protection: 254, read at the meter",
         [&](CEngine& e, CommandSteps s) {
             return WriteProtect(e, at5, kAddressProtect, std::move(s));
         },
         {BuildWriteProtect(kAddressProtect), BuildReqUd2(5)}},
        {"write protection, selected",
         [&](CEngine& e, CommandSteps s) {
             return WriteProtect(e, selected, kAddressProtect, std::move(s));
         },
         {BuildWriteProtect(kAddressSelected), BuildReqUd2(kAddressSelected)}},
        {"NOXA restart: its address, never 253",
         [](CEngine& e, CommandSteps s) { return RestartNoxa(e, 1, std::move(s)); },
         {BuildNoxaRestart(1), BuildReqUd2(1)}},
        {"NOXA S0 output",
         [](CEngine& e, CommandSteps s) { return WriteS0Config(e, 5, 3, std::move(s)); },
         {BuildNoxaS0Config(5, 3), BuildReqUd2(5)}},
        {"NOXA ratio, in the step of software 103",
         [](CEngine& e, CommandSteps s) {
             // 105 is a multiple of 5 but not of 10, so it goes out only because the version ends
             // in 103, which gives the step 5.
             return WriteTransformerRatio(e, 8, 105, "NX-02.103", std::move(s));
         },
         {BuildNoxaTransformerRatio(8, 105), BuildReqUd2(8)}},
    };
    for (const TargetCase& c : cases) {
        SCOPED_TRACE(c.name);
        CommandRig rig;
        // Needed in every case: without the acknowledgement the command would end at its time-out
        // and the read telegram would be missing.
        rig.line.Deliver({kAcknowledgement}, 100);
        Proc proc = c.command(rig.engine, rig.Steps());
        rig.clock.RunFor(10000);
        EXPECT_EQ(rig.line.written, c.written);
    }
}

// "4711" is filled up with leading zeros to "00004711", and the same padded text goes into the
// telegram and into the result given to the page. An identification that already has eight digits
// stays as it is.
TEST(MeterCommands, SecondaryAddressGoesOutAndIsReportedPaddedToEightDigits) {
    CommandRig rig;
    rig.line.Deliver({kAcknowledgement}, 100);
    std::string taken;
    CommandSteps steps = rig.Steps();
    // Replaces the rig's own acknowledged callback, so this step leaves no entry in the events;
    // the padded text is picked up here instead.
    steps.acknowledged = [&taken](const CommandResult& result) { taken = result.identification; };
    Proc proc = WriteSecondaryAddress(rig.engine, {2, false}, "4711", std::move(steps));
    rig.clock.RunFor(10000);
    EXPECT_EQ(taken, "00004711");
    // Guards the access to the first telegram. Only that one is compared, as the test is about the
    // write and not the read after it.
    ASSERT_FALSE(rig.line.written.empty());
    EXPECT_EQ(rig.line.written[0], BuildWriteSecondaryAddress(2, "00004711"));
    EXPECT_EQ(PaddedIdentification("12345678"), "12345678");
}

// ---------------------------------------------------------------------------------------
// Refusals: the message of the page, reported before anything is sent.

struct RefusalCase {
    const char* name;
    std::function<Proc(CEngine&, CommandSteps)> command;
    // Empty where the command is refused without a text for the user.
    std::string message;
};

// Each value breaks just one rule, so that the message shows which check refused it. The intervals
// 59 and 86400 lie on either side of 60 to 60000, the identification is one character too long,
// and the S0 output 5 is one above the list.
TEST(MeterCommands, ValuesOutsideWhatTheMeterTakesAreRefusedAtOnceWithThePagesMessage) {
    const MeterTarget meter{5, false};
    const std::vector<RefusalCase> cases = {
        {"storage interval 59",
         [&](CEngine& e, CommandSteps s) {
             return WriteStorageInterval(e, meter, 59, std::move(s));
         },
         "Geben Sie eine ganze Zahl zwischen 60 und 60000 ein."},
        {"storage interval of a day",
         [&](CEngine& e, CommandSteps s) {
             return WriteStorageInterval(e, meter, 86400, std::move(s));
         },
         "Geben Sie eine ganze Zahl zwischen 60 und 60000 ein."},
        {"identification of nine characters",
         [&](CEngine& e, CommandSteps s) {
             return WriteSecondaryAddress(e, meter, "123456789", std::move(s));
         },
         "Geben Sie höchstens 8 Zeichen ein."},
        {"baud rate without an entry",
         [&](CEngine& e, CommandSteps s) { return WriteBaudRate(e, meter, -1, std::move(s)); }, ""},
        {"ratio beyond the 16-bit record",
         [](CEngine& e, CommandSteps s) {
             // 32770 fits the step of 5 that "3.0" gives, so only the upper limit of 32767 can
             // refuse it.
             return WriteTransformerRatio(e, 8, 32770, "3.0", std::move(s));
         },
         "Geben Sie eine ganze Zahl zwischen 0 und 32767 ein."},
        {"ratio off the step",
         [](CEngine& e, CommandSteps s) {
             // "2.9" is below 3 and gives the step 10; 105 leaves a remainder of 5 and is refused,
             // although it lies within the range.
             return WriteTransformerRatio(e, 8, 105, "2.9", std::move(s));
         },
         "Das Wandlerverhältnis muss ein Vielfaches von 10 sein."},
        {"S0 output beyond the list",
         [](CEngine& e, CommandSteps s) { return WriteS0Config(e, 5, 5, std::move(s)); },
         "Geben Sie eine ganze Zahl zwischen 0 und 4 ein."},
        {"readings of a meter of neither model",
         [&](CEngine& e, CommandSteps s) {
             return WriteCounterReadings(e, meter, {}, std::move(s));
         },
         ""},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        CommandRig rig;
        // The clock is deliberately not run here. A refusal that waited for an engine step would
        // leave the result empty and fail the next line.
        Proc proc = c.command(rig.engine, rig.Steps());
        // Reported before the call returned: the page shows it at once.
        ASSERT_TRUE(rig.result.has_value());
        EXPECT_EQ(rig.result->outcome, CommandOutcome::Refused);
        EXPECT_EQ(rig.result->message, c.message);
        EXPECT_TRUE(rig.line.written.empty());
        EXPECT_TRUE(proc.Done());
    }
}

// ---------------------------------------------------------------------------------------
// The checks of the pulse counters' bulk writes (PX-7T: counters 1 … 3).

struct ValueCase {
    // One table row for CheckCounterReadings. Two results have no readings: a refusal, which
    // brings a message, and a Cancel by the user, which leaves the message empty.
    const char* name;
    std::vector<CounterTexts> counters;
    // Used up from the front, one answer for each question asked.
    std::vector<bool> confirmAnswers;
    std::vector<std::string> questions;
    std::string message;
    std::optional<std::vector<std::uint32_t>> readings;
};

// The question expected for a preset above 16777215. That value itself still passes without it.
// Counters are numbered from 1, as the user sees them, not from the index in the vector.
std::string PresetWarning(int counter) {
    return "Zähler " + std::to_string(counter) +
           "\nÜberschreitung des max. Voreinstellwertes von 16777215!\n"
           "Achtung! Größere Werte werden gerundet!";
}
std::string Refused(int counter) {
    return "Zähler " + std::to_string(counter) + "\nAchtung! Wertebereichsüberschreitung!";
}
std::string ConstantRefused(int counter) {
    return "Zäller " + std::to_string(counter) + "\nAchtung! Wertebereichsüberschreitung!";
}

// Pairs readings and constants by index, so there must be at least as many constants as readings;
// more than three readings need a list of their own. The default constants are valid, which leaves
// the outcome to the readings alone.
std::vector<CounterTexts> Readings(std::vector<std::string> readings,
                                   std::vector<std::string> constants = {"1.000", "1.000",
                                                                         "1.000"}) {
    std::vector<CounterTexts> counters;
    for (std::size_t k = 0; k < readings.size(); ++k) {
        counters.push_back({readings[k], constants[k]});
    }
    return counters;
}

// Each counter is finished, with its question if one is needed, before the next is looked at. With
// "16777216", "x", "y" the question for counter 1 is answered OK, then counter 2 is refused and
// counter 3 is never mentioned. Values up to 4294967295 can be confirmed; 4294967296 no longer
// fits 32 bits and is refused without asking. Decimals are cut off, so "123.45" gives 123, and an
// empty text counts as 0. A comma in a constant refuses the readings too.
TEST(CounterReadingsCheck, EveryCounterInOrderAndTheFirstRefusalEndsIt) {
    // clang-format off
    const std::vector<ValueCase> cases = {
        {"largest preset goes without a question",
         Readings({"16777215", "0", "0"}), {}, {}, "", std::vector<std::uint32_t>{16777215, 0, 0}},
        {"larger preset asks, OK sends it unchanged",
         Readings({"0", "16777216", "0"}), {true}, {PresetWarning(2)}, "",
         std::vector<std::uint32_t>{0, 16777216, 0}},
        {"larger preset asks, Cancel refuses without a message",
         Readings({"16777216", "0", "0"}), {false}, {PresetWarning(1)}, "", std::nullopt},
        {"largest reading after OK",
         Readings({"4294967295", "0", "0"}), {true}, {PresetWarning(1)}, "",
         std::vector<std::uint32_t>{4294967295u, 0, 0}},
        {"reading beyond 32 bits refused without a question",
         Readings({"4294967296", "0", "0"}), {}, {}, Refused(1), std::nullopt},
        {"more digits than 64 bits hold refused",
         Readings({"0", "99999999999999999999999", "0"}), {}, {}, Refused(2), std::nullopt},
        {"sign refused", Readings({"0", "-5", "0"}), {}, {}, Refused(2), std::nullopt},
        {"letter refused", Readings({"0", "0", "12a"}), {}, {}, Refused(3), std::nullopt},
        {"comma in a pulse constant refuses the readings",
         Readings({"0", "0", "0"}, {"1.000", "1,5", "1.000"}), {}, {}, Refused(2), std::nullopt},
        {"decimals dropped, empty and leading point give 0",
         Readings({"123.45", "", ".5"}), {}, {}, "", std::vector<std::uint32_t>{123, 0, 0}},
        {"OK on counter 1, refusal of counter 2 ends before counter 3",
         Readings({"16777216", "x", "y"}), {true}, {PresetWarning(1)}, Refused(2), std::nullopt},
        {"Cancel on counter 1 ends before counter 2 is checked",
         Readings({"16777216", "x", "0"}), {false}, {PresetWarning(1)}, "", std::nullopt},
    };
    // clang-format on
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> asked;
        std::vector<bool> answers = c.confirmAnswers;
        // Stands in for the user: it records the question and gives the next prepared answer. Once
        // the answers run out it says Cancel, so a question the case did not expect shows in the
        // recorded list as well.
        const auto confirm = [&](const std::string& question) {
            asked.push_back(question);
            // The emptiness test must come first, because front() on an empty vector is undefined.
            // The answer is copied before the erase below removes it.
            const bool answer = !answers.empty() && answers.front();
            if (!answers.empty()) {
                answers.erase(answers.begin());
            }
            return answer;
        };
        const CheckedReadings checked = CheckCounterReadings(c.counters, confirm);
        EXPECT_EQ(asked, c.questions);
        EXPECT_EQ(checked.message, c.message);
        EXPECT_EQ(checked.readings, c.readings);
    }
}

// Here the text is read as far as it forms a number, so "1,5" gives 1 and " 2.5abc" gives 2.5,
// where the readings check would refuse a comma in the same field. What comes out must be above 0:
// an empty text fails, and so does nan, since a comparison with it is false. 1e39 is larger than a
// float can hold, which ends near 3.4e38.
TEST(PulseConstantsCheck, ConvertsAsFarAsTheNumberGoesAndRefusesWhatIsNotAbove0) {
    struct Case {
        const char* name;
        std::vector<std::string> constants;
        std::string message;
        // Compared exactly, without a tolerance. 0.001 has no exact float, so the conversion has
        // to arrive at the same nearest value as the literal.
        std::optional<std::vector<float>> values;
    };
    const std::vector<Case> cases = {
        {"as shown", {"1", "0.5", "10"}, "", std::vector<float>{1.0f, 0.5f, 10.0f}},
        {"conversion stops at a comma or junk, leading blanks skipped",
         {"1,5", " 2.5abc", "0.001"},
         "",
         std::vector<float>{1.0f, 2.5f, 0.001f}},
        {"zero refused", {"0", "1", "1"}, ConstantRefused(1), std::nullopt},
        {"zero with decimals refused", {"1", "0.000", "1"}, ConstantRefused(2), std::nullopt},
        {"empty refused", {"1", "1", ""}, ConstantRefused(3), std::nullopt},
        {"negative refused, later counters not checked",
         {"-2", "0", "x"},
         ConstantRefused(1),
         std::nullopt},
        {"not a number refused", {"1", "nan", "1"}, ConstantRefused(2), std::nullopt},
        {"beyond single precision refused", {"1", "1", "1e39"}, ConstantRefused(3), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The readings column is not read by the constants write.
        std::vector<CounterTexts> counters;
        for (const std::string& constant : c.constants) {
            // The readings check would refuse "abc", so the accepted cases show that this column
            // plays no part here.
            counters.push_back({"abc", constant});
        }
        const CheckedConstants checked = CheckPulseConstants(counters);
        EXPECT_EQ(checked.message, c.message);
        EXPECT_EQ(checked.constants, c.values);
    }
}

// Samples from both groups of numbers and one in between. Any caller has to expect 0, which stands
// for no pulse inputs at all.
TEST(PulseCounterInputs, TenForThePx40aThreeForThePx7tNoneOtherwise) {
    EXPECT_EQ(PulseCounterInputs(113), 10);
    EXPECT_EQ(PulseCounterInputs(130), 10);
    EXPECT_EQ(PulseCounterInputs(200), 3);
    EXPECT_EQ(PulseCounterInputs(209), 3);
    EXPECT_EQ(PulseCounterInputs(150), 0);
}

// The step comes from the last three characters of the software version.
TEST(NoxaRatioStep, LastThreeCharactersOf3OrMoreGive5) {
    struct Case {
        const char* software;
        int step;
    };
    // "NX-02.103" is cut to "103", which is at least 3 and gives 5; "NX-01.002" is cut to "002",
    // which is 2 and gives 10. The value is not rounded, so "2.9" stays below 3. Leading blanks
    // and a sign are accepted, while a text that is no number, or an empty one, falls back to 10.
    const Case cases[] = {
        {"3.0", 5},        {"103", 5}, {"2.9", 10}, {".05", 10}, {"NX-02.103", 5}, {"", 10},
        {"NX-01.002", 10}, {"  3", 5}, {"-5", 10},  {"+3", 5},   {"v9", 10},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NoxaRatioStep(c.software), c.step) << c.software;
    }
}

// There are two stages with different messages. "4 2" is no integer and never reaches the range
// check; "0" is one, and is refused with the limits in the text. Blanks around the number do no
// harm.
TEST(FieldCheck, IntegerThenItsRange) {
    EXPECT_EQ(CheckInteger(" 42 ", 1, 60000).value, 42);
    EXPECT_EQ(CheckInteger("4 2", 1, 60000).message, kMessageInteger);
    EXPECT_EQ(CheckInteger("0", 1, 60000).message,
              "Geben Sie eine ganze Zahl zwischen 1 und 60000 ein.");
    // One above the upper limit: a refused entry gives no value, so a caller cannot take the
    // number by mistake.
    EXPECT_FALSE(CheckInteger("60001", 1, 60000).value.has_value());
}

}  // namespace
}  // namespace qexconf
