/*
 * Drives the pulse counter page as an operator would and checks what it sends, asks, shows and
 * logs. PageRig joins the page to fake services with a simulated clock and bus; ShowMeter puts it
 * in the state after a successful read, a test then types values and queues the answers to
 * prompts, and Click runs the command. Where time matters the test advances the clock, then
 * compares telegrams, recorded prompts and engine state. The tables cover the command telegrams,
 * the re-read after an acknowledgement and the range checks; the QexLogTest cases cover polling
 * and the log file.
 */
#include <array>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <QComboBox>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "controls/color_edit.h"
#include "controls/edit_grid.h"
#include "fake_services.h"
#include "link/frame.h"
#include "page_test_support.h"
#include "pages/dialog_qex.h"

namespace qexconf {
// Readable failure output for the prompts' record.
[[maybe_unused]] static void PrintTo(const CScriptedPrompts::ShownMessage& message,
                                     std::ostream* out) {
    *out << "{\"" << message.text << "\", icon " << static_cast<int>(message.icon) << "}";
}
}  // namespace qexconf

namespace qexconf::page_testing {
namespace {

using Message = CScriptedPrompts::ShownMessage;
using Id = CDialogQEX::ControlId;

// The two simulated meters the tests talk to. The version decides how many counters a value write
// covers: 120 gives ten records, 205 gives three, and a version of neither model, such as 150,
// sends nothing.
constexpr std::uint8_t kPx40aAddress = 10;
constexpr std::uint8_t kPx40aVersion = 120;
constexpr std::uint8_t kPx7tAddress = 11;
constexpr std::uint8_t kPx7tVersion = 205;

// The bytes as written here, with the checksum slot (second-last byte) filled in.
Telegram Frame(std::vector<std::uint8_t> bytes) {
    FillChecksum(bytes);
    return bytes;
}

// Keeps the bus entries with their times, which the re-read test needs; entries of other kinds are
// left out. The copies stay as they are while the bus runs on.
std::vector<sim::BusTraffic> TelegramTraffic(const sim::SimBus& bus) {
    std::vector<sim::BusTraffic> telegrams;
    for (const sim::BusTraffic& entry : bus.Traffic()) {
        if (entry.kind == sim::BusTraffic::Kind::Telegram) {
            telegrams.push_back(entry);
        }
    }
    return telegrams;
}

// Opens in binary mode so that CR LF and the Latin-1 bytes arrive unchanged. A file that cannot be
// opened gives an empty string, which fails the comparison with the header.
std::string ReadFileBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A page wired to a fake window with a real engine and the simulated default bus.
struct PageRig {
    PageRig() { page.InitControls(); }

    // The page as the decoder leaves it after an answer with status 00: the meter's
    // values in the members and controls, the write controls enabled, every counter 0 with
    // the pulse constant 1.
    void ShowMeter(std::uint8_t address, std::uint8_t version) {
        // Both addresses get the same value. A test that then types a new primary address changes
        // the field alone, so the telegram still goes to the old address and carries the new one
        // as data.
        page.m_nPrimaryAddress = address;
        page.m_nActiveAddress = address;
        page.m_nVersion = version;
        page.m_strSecondaryAddress = "30000011";
        page.m_strManufacturer = "QEX";
        page.m_nStorageInterval = 3600;
        // Brings the members into the controls, which is why the tests type their own values after
        // ShowMeter and not before.
        page.RefreshControls();
        for (const int id :
             {Id::kPulseConstantsWrite, Id::kCounterReadingsWrite, Id::kStorageInterval,
              Id::kStorageIntervalWrite, Id::kCounterGrid, Id::kSecondaryAddress,
              Id::kSecondaryAddressWrite, Id::kWriteProtect}) {
            page.Control(id)->setEnabled(true);
        }
        // Row 0 holds the headers. The ten counter rows are filled whatever the version, so a test
        // that wants other values overwrites just its own rows.
        for (int row = 1; row < CDialogQEX::kCounterGridRows; ++row) {
            SetCounter(row, "0", "1.000");
        }
    }

    void SetCounter(int row, const char* reading, const char* constant) {
        page.Control<CEditGrid>(CDialogQEX::kCounterGrid)
            ->SetTextMatrix(row, CDialogQEX::kColReading, QString::fromUtf8(reading));
        page.Control<CEditGrid>(CDialogQEX::kCounterGrid)
            ->SetTextMatrix(row, CDialogQEX::kColConstant, QString::fromUtf8(constant));
    }

    // The assertions end Click and not the calling test, which goes on with a recorded failure. A
    // disabled button would ignore click() in silence, hence the check. The handler runs before
    // click() returns, so answers to prompts must be queued beforehand.
    void Click(int id) {
        QPushButton* button = page.Button(id);
        ASSERT_NE(button, nullptr) << id;
        ASSERT_TRUE(button->isEnabled()) << id;
        button->click();
    }

    QLineEdit* PollIntervalEdit() { return Ctrl<QLineEdit>(page, 1013); }

    FakeServices services;
    CDialogQEX page{services, services.prompts};
};

using Entry = std::function<void(PageRig&)>;
// Stands for commands that need no input; an empty std::function would throw when called.
void NoEntry(PageRig&) {}

// ---------------------------------------------------------------------------------------
// The telegram of every command, in both addressing modes.

struct CommandCase {
    const char* name;
    int button;
    Entry enter;
    Telegram primary;  // the PX-7T at 11
    Telegram secondary;
};

void EnterPrimaryAddress7(PageRig& rig) {
    rig.page.Control<CColorEdit>(CDialogQEX::kPrimaryAddress)->setText("7");
}
void EnterSecondaryAddress(PageRig& rig) {
    // Eight digits that go out in pairs, last pair first: 78 56 34 12.
    rig.page.Control<CColorEdit>(CDialogQEX::kSecondaryAddress)->setText("12345678");
}
void SelectBaud4800(PageRig& rig) {
    // Index 4 of 300, 600, 1200, 2400, 4800 and so on; the number has to follow the list that
    // InitControls fills.
    rig.page.BaudCombo()->setCurrentIndex(4);
}
void AnswerYes(PageRig& rig) {
    rig.services.prompts.yesNoAnswers.push_back(true);
}

// Runs each command once per addressing mode on a fresh PageRig, so that no state passes from one
// case to the next. The address byte is 0x0B, 11, in primary mode and 0xFD, 253, in secondary
// mode; write protection uses 0xFE, 254, in primary mode. The length byte, given twice, counts the
// bytes from 0x73 up to the checksum: 0x06 for 73 0B 51 01 7A 07.
TEST(QexCommandsTest, EveryCommandSendsItsTelegramToThePrimaryAddressOr253) {
    const std::vector<CommandCase> cases = {
        {"Lesen", Id::kRead, NoEntry, Frame({0x10, 0x7B, 0x0B, 0, 0x16}),
         Frame({0x10, 0x7B, 0xFD, 0, 0x16})},
        {"Aktualisieren", Id::kUpdate, NoEntry, Frame({0x10, 0x7B, 0x0B, 0, 0x16}),
         Frame({0x10, 0x7B, 0xFD, 0, 0x16})},
        {"primary address 11 to 7", Id::kPrimaryAddressWrite, EnterPrimaryAddress7,
         Frame({0x68, 0x06, 0x06, 0x68, 0x73, 0x0B, 0x51, 0x01, 0x7A, 0x07, 0, 0x16}),
         Frame({0x68, 0x06, 0x06, 0x68, 0x73, 0xFD, 0x51, 0x01, 0x7A, 0x07, 0, 0x16})},
        {"secondary address", Id::kSecondaryAddressWrite, EnterSecondaryAddress,
         Frame({0x68, 0x09, 0x09, 0x68, 0x73, 0x0B, 0x51, 0x0C, 0x79, 0x78, 0x56, 0x34, 0x12, 0,
                0x16}),
         Frame({0x68, 0x09, 0x09, 0x68, 0x73, 0xFD, 0x51, 0x0C, 0x79, 0x78, 0x56, 0x34, 0x12, 0,
                0x16})},
        {"baud rate 4800", Id::kBaudRateWrite, SelectBaud4800,
         Frame({0x68, 0x03, 0x03, 0x68, 0x73, 0x0B, 0xBC, 0, 0x16}),
         Frame({0x68, 0x03, 0x03, 0x68, 0x73, 0xFD, 0xBC, 0, 0x16})},
        {"storage interval 900", Id::kStorageIntervalWrite,
         [](PageRig& rig) {
             // 900 is 0x0384 and travels low byte first, as 84 03.
             rig.page.Control<CColorEdit>(CDialogQEX::kStorageInterval)->setText("900");
         },
         Frame({0x68, 0x08, 0x08, 0x68, 0x73, 0x0B, 0x51, 0x03, 0xFD, 0x24, 0x84, 0x03, 0, 0x16}),
         Frame({0x68, 0x08, 0x08, 0x68, 0x73, 0xFD, 0x51, 0x03, 0xFD, 0x24, 0x84, 0x03, 0, 0x16})},
        // In primary mode to the test address 254, which every counter answers.
        {"write protection", Id::kWriteProtect, AnswerYes,
         Frame({0x68, 0x05, 0x05, 0x68, 0x73, 0xFE, 0x51, 0x0F, 0x55, 0, 0x16}),
         Frame({0x68, 0x05, 0x05, 0x68, 0x73, 0xFD, 0x51, 0x0F, 0x55, 0, 0x16})},
        {"readings 100, 0, 16777215", Id::kCounterReadingsWrite,
         [](PageRig& rig) {
             // Counter 2 keeps the 0 from ShowMeter and gives the middle record. Each value takes
             // six bytes, low byte first: 100 becomes 64 followed by zeros, 16777215 becomes FF FF
             // FF followed by zeros.
             rig.SetCounter(1, "100", "1.000");
             rig.SetCounter(3, "16777215", "1.000");
         },
         Frame({0x68, 0x1B, 0x1B, 0x68, 0x73, 0x0B, 0x51, 0x06, 0x7E, 0x64, 0x00,
                0x00, 0x00, 0x00, 0x00, 0x06, 0x7E, 0x00, 0x00, 0x00, 0x00, 0x00,
                0x00, 0x06, 0x7E, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0,    0x16}),
         Frame({0x68, 0x1B, 0x1B, 0x68, 0x73, 0xFD, 0x51, 0x06, 0x7E, 0x64, 0x00,
                0x00, 0x00, 0x00, 0x00, 0x06, 0x7E, 0x00, 0x00, 0x00, 0x00, 0x00,
                0x00, 0x06, 0x7E, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0,    0x16})},
        {"pulse constants 1, 0.5, 10", Id::kPulseConstantsWrite,
         [](PageRig& rig) {
             // The constants go out as 32-bit floats, low byte first: 1 is 0x3F800000, 0.5 is
             // 0x3F000000 and 10 is 0x41200000.
             rig.SetCounter(1, "0", "1");
             rig.SetCounter(2, "0", "0.5");
             rig.SetCounter(3, "0", "10");
         },
         Frame({0x68, 0x18, 0x18, 0x68, 0x73, 0x0B, 0x51, 0x05, 0xFE, 0x28,
                0x00, 0x00, 0x80, 0x3F, 0x05, 0xFE, 0x28, 0x00, 0x00, 0x00,
                0x3F, 0x05, 0xFE, 0x28, 0x00, 0x00, 0x20, 0x41, 0,    0x16}),
         Frame({0x68, 0x18, 0x18, 0x68, 0x73, 0xFD, 0x51, 0x05, 0xFE, 0x28,
                0x00, 0x00, 0x80, 0x3F, 0x05, 0xFE, 0x28, 0x00, 0x00, 0x00,
                0x3F, 0x05, 0xFE, 0x28, 0x00, 0x00, 0x20, 0x41, 0,    0x16})},
    };
    for (const CommandCase& command : cases) {
        for (const int mode : {kAddressModePrimary, kAddressModeSecondary}) {
            SCOPED_TRACE(std::string(command.name) + (mode == 0 ? " primary" : " secondary"));
            PageRig rig;
            rig.services.SetAddressMode(mode);
            rig.ShowMeter(kPx7tAddress, kPx7tVersion);
            command.enter(rig);
            rig.Click(command.button);
            rig.services.clock.RunFor(500);

            const auto telegrams = rig.services.Telegrams();
            ASSERT_FALSE(telegrams.empty());
            EXPECT_EQ(telegrams.front(), mode == 0 ? command.primary : command.secondary);
            EXPECT_TRUE(rig.services.prompts.messages.empty());
        }
    }
}

TEST(QexCommandsTest, Px40aReadingsWriteCarriesTenRecords) {
    PageRig rig;
    rig.ShowMeter(kPx40aAddress, kPx40aVersion);
    rig.Click(Id::kCounterReadingsWrite);
    rig.services.clock.RunFor(500);

    const auto telegrams = rig.services.Telegrams();
    ASSERT_EQ(telegrams.size(), 1u);
    const Telegram& telegram = telegrams.front();
    // Four bytes of start, 83 counted by the length byte 0x53, then checksum and end byte make 89.
    // The 83 are three leading bytes and ten records of 8.
    ASSERT_EQ(telegram.size(), 89u);
    EXPECT_EQ(telegram[1], 0x53);
    EXPECT_EQ(telegram[2], 0x53);
    EXPECT_EQ(telegram[5], kPx40aAddress);
    for (std::size_t k = 0; k < 10; ++k) {
        // Record k begins at 7 + 8k; the last one, k = 9, covers bytes 79 to 86, just before the
        // checksum at 87.
        const std::vector<std::uint8_t> record(telegram.begin() + 7 + 8 * k,
                                               telegram.begin() + 15 + 8 * k);
        EXPECT_EQ(record, (std::vector<std::uint8_t>{0x06, 0x7E, 0, 0, 0, 0, 0, 0})) << k;
    }
}

// ---------------------------------------------------------------------------------------
// Acknowledgement, pause, re-read.

struct FollowUpCase {
    const char* name;
    int button;
    Entry enter;
    int pauseMs;
    // Where the second telegram must go: to 7 after the change of the primary address, otherwise
    // still to 11.
    std::uint8_t rereadAddress;
    // The rates the line moved to (the list's 2400 is the line's already).
    std::vector<std::string> baudSyncs;
    std::vector<std::uint8_t> primaryUpdates;
    std::vector<std::string> secondaryUpdates;
};

TEST(QexCommandsTest, AcknowledgedCommandReadsTheMeterAgainAfterItsPause) {
    const std::vector<FollowUpCase> cases = {
        {"storage interval", Id::kStorageIntervalWrite, NoEntry, 3000, kPx7tAddress, {}, {}, {}},
        {"readings", Id::kCounterReadingsWrite, NoEntry, 3000, kPx7tAddress, {}, {}, {}},
        {"pulse constants", Id::kPulseConstantsWrite, NoEntry, 3000, kPx7tAddress, {}, {}, {}},
        {"baud rate 4800",
         Id::kBaudRateWrite,
         SelectBaud4800,
         3000,
         kPx7tAddress,
         {"4800"},
         {},
         {}},
        // Every meter answers 254: the collision wakes the worker like an acknowledgement.
        {"write protection", Id::kWriteProtect, AnswerYes, 3000, kPx7tAddress, {}, {}, {}},
        {"primary address", Id::kPrimaryAddressWrite, EnterPrimaryAddress7, 2000, 7, {}, {7}, {}},
        {"secondary address",
         Id::kSecondaryAddressWrite,
         EnterSecondaryAddress,
         2000,
         kPx7tAddress,
         {},
         {},
         {"12345678"}},
    };
    for (const FollowUpCase& command : cases) {
        SCOPED_TRACE(command.name);
        PageRig rig;
        FakeServices& services = rig.services;
        rig.ShowMeter(kPx7tAddress, kPx7tVersion);
        command.enter(rig);
        rig.Click(command.button);

        // Steps the clock up to the moment the acknowledgement arrives and notes that time, since
        // the pause counts from there and not from the click.
        ASSERT_TRUE(services.clock.RunUntil([&] { return services.engine.m_AckEvent.IsSet(); },
                                            services.engine.m_nResponseTimeout));
        const std::int64_t ackAtMs = services.clock.NowMs();
        // Stops 1 ms before the pause ends, at 2999 or 1999 ms, where the write must still be the
        // only telegram. The next 1000 ms take in the re-read.
        services.clock.RunFor(command.pauseMs - 1);
        EXPECT_EQ(TelegramTraffic(*services.bus).size(), 1u) << "re-read before the pause ended";
        services.clock.RunFor(1000);

        const auto telegrams = TelegramTraffic(*services.bus);
        ASSERT_EQ(telegrams.size(), 2u);
        EXPECT_EQ(telegrams[1].bytes, BuildReqUd2(command.rereadAddress));
        // timeMs marks the end of the five-byte request, so its time on the wire is taken off to
        // get the moment sending began, which must be exactly the end of the pause.
        EXPECT_EQ(telegrams[1].timeMs - services.bus->WireTimeMs(5), ackAtMs + command.pauseMs);
        EXPECT_EQ(services.baudSyncs, command.baudSyncs);
        EXPECT_EQ(services.primaryUpdates, command.primaryUpdates);
        EXPECT_EQ(services.secondaryUpdates, command.secondaryUpdates);
    }
}

// Both writes go out, one to store the interval and one to change the address to 31, but without
// an acknowledgement no re-read follows and the typed address is not passed on to the services.
// The 20 seconds reach well past the longest pause of 3.
TEST(QexCommandsTest, UnansweredWritesEndWithoutRereadOrUpdate) {
    PageRig rig;
    rig.ShowMeter(30, kPx7tVersion);  // nobody listens at 30
    rig.page.Control<CColorEdit>(CDialogQEX::kPrimaryAddress)->setText("31");
    rig.Click(Id::kStorageIntervalWrite);
    rig.Click(Id::kPrimaryAddressWrite);
    rig.services.clock.RunFor(20000);

    EXPECT_EQ(rig.services.Telegrams().size(), 2u);
    EXPECT_TRUE(rig.services.baudSyncs.empty());
    EXPECT_TRUE(rig.services.primaryUpdates.empty());
}

TEST(QexCommandsTest, WriteProtectionAnsweredNoSendsNothing) {
    PageRig rig;
    rig.ShowMeter(kPx7tAddress, kPx7tVersion);
    // "Setzen" takes over no fields, so this invalid interval shows no message.
    rig.PollIntervalEdit()->setText("0");
    rig.services.prompts.yesNoAnswers.push_back(false);
    rig.Click(Id::kWriteProtect);
    // The question must be the only thing to happen; a run of 10 seconds would show a telegram or
    // a re-read sent late.
    rig.services.clock.RunFor(10000);

    EXPECT_EQ(rig.services.prompts.questions,
              (std::vector<Message>{{"Achtung! Sind Sie sicher?", MessageIcon::Question}}));
    EXPECT_TRUE(rig.services.prompts.messages.empty());
    EXPECT_TRUE(rig.services.Telegrams().empty());
    EXPECT_TRUE(rig.services.baudSyncs.empty());
}

// Each limit of the interval is tried from both sides: 59 and 60001 bring the message, 60 and
// 60000 are sent, so the range includes its ends. The secondary address has nine characters where
// eight are allowed.
TEST(QexCommandsTest, FieldChecksStopStorageIntervalAndSecondaryAddressWrites) {
    struct Case {
        int button;
        int edit;
        const char* text;
        const char* message;  // nullptr: sent
        Telegram sent;
    };
    const std::vector<Case> cases = {
        {Id::kStorageIntervalWrite,
         Id::kStorageInterval,
         "59",
         "Geben Sie eine ganze Zahl zwischen 60 und 60000 ein.",
         {}},
        {Id::kStorageIntervalWrite,
         Id::kStorageInterval,
         "60001",
         "Geben Sie eine ganze Zahl zwischen 60 und 60000 ein.",
         {}},
        {Id::kStorageIntervalWrite, Id::kStorageInterval, "60", nullptr,
         BuildStorageInterval(kPx7tAddress, 60)},
        {Id::kStorageIntervalWrite, Id::kStorageInterval, "60000", nullptr,
         BuildStorageInterval(kPx7tAddress, 60000)},
        {Id::kSecondaryAddressWrite,
         Id::kSecondaryAddress,
         "123456789",
         "Geben Sie höchstens 8 Zeichen ein.",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        PageRig rig;
        rig.ShowMeter(kPx7tAddress, kPx7tVersion);
        qobject_cast<QLineEdit*>(rig.page.Control(c.edit))->setText(c.text);
        rig.Click(c.button);
        rig.services.clock.RunFor(10000);

        const auto telegrams = rig.services.Telegrams();
        if (c.message != nullptr) {
            EXPECT_EQ(rig.services.prompts.messages,
                      (std::vector<Message>{{c.message, MessageIcon::Warning}}));
            EXPECT_TRUE(telegrams.empty());
        } else {
            EXPECT_TRUE(rig.services.prompts.messages.empty());
            ASSERT_FALSE(telegrams.empty());
            EXPECT_EQ(telegrams.front(), c.sent);
        }
    }
}

// ---------------------------------------------------------------------------------------
// The range checks of the two value writes (PX-7T: counters 1 … 3).

struct ValueCase {
    const char* name;
    int button;
    std::array<const char*, 3> readings;
    std::array<const char*, 3> constants;
    std::deque<bool> okCancelAnswers;
    std::vector<Message> questions;
    std::vector<Message> messages;
    // No value means that no telegram may go out at all, not even a re-read later.
    std::optional<Telegram> sent;
};

// The warning for a reading above 16777215, which is 2^24 - 1. It leaves the decision to the
// operator, unlike the two refusals below, which have the stop icon and end the command.
Message PresetWarning(int counter) {
    return {"Zähler " + std::to_string(counter) +
                "\nÜberschreitung des max. Voreinstellwertes von 16777215!\n"
                "Achtung! Größere Werte werden gerundet!",
            MessageIcon::None};
}
Message Refused(int counter) {
    return {"Zähler " + std::to_string(counter) + "\nAchtung! Wertebereichsüberschreitung!",
            MessageIcon::Stop};
}
Message ConstantRefused(int counter) {
    return {"Zäller " + std::to_string(counter) + "\nAchtung! Wertebereichsüberschreitung!",
            MessageIcon::Stop};
}
Telegram Readings(std::array<std::uint32_t, 3> values) {
    // Takes the expected bytes from the builder; the literal frames above pin down the layout
    // itself. The optional is dereferenced unchecked, so the values passed here must be ones the
    // builder accepts.
    return *BuildCounterReadings(kPx7tAddress, values);
}
Telegram Constants(std::array<float, 3> values) {
    return *BuildPulseConstants(kPx7tAddress, values);
}

constexpr int kReadingsWrite = Id::kCounterReadingsWrite;
constexpr int kConstantsWrite = Id::kPulseConstantsWrite;
constexpr std::array<const char*, 3> kValidConstants = {"1.000", "1.000", "1.000"};
constexpr std::array<const char*, 3> kZeroReadings = {"0", "0", "0"};

// clang-format off
// The checks themselves are the command's (meter_commands_test); here the page's part: the
// grid's texts go to the command, its question and refusal reach the operator.
const std::vector<ValueCase>& ValueCases() {
    // Built at the first call and kept until the program ends, so the reference returned stays
    // valid. 16777216 is one above the limit and therefore asks: OK sends it as typed, Cancel
    // sends nothing. The readings write also checks the constants, so "1,5" in the constants
    // column stops it, while the constants write leaves the readings column alone and goes through
    // with "abc" there.
    static const std::vector<ValueCase> cases = {
        {"larger preset asks, OK sends it unchanged", kReadingsWrite,
         {"0", "16777216", "0"}, kValidConstants, {true}, {PresetWarning(2)}, {},
         Readings({0, 16777216, 0})},
        {"larger preset asks, Cancel sends nothing", kReadingsWrite,
         {"16777216", "0", "0"}, kValidConstants, {false}, {PresetWarning(1)}, {}, std::nullopt},
        {"letter refused", kReadingsWrite,
         {"0", "0", "12a"}, kValidConstants, {}, {}, {Refused(3)}, std::nullopt},
        {"comma in a pulse constant refuses the readings", kReadingsWrite,
         kZeroReadings, {"1.000", "1,5", "1.000"}, {}, {}, {Refused(2)}, std::nullopt},
        {"constants as shown", kConstantsWrite,
         kZeroReadings, {"1", "0.5", "10"}, {}, {}, {}, Constants({1.0f, 0.5f, 10.0f})},
        {"readings column not read by the constants write", kConstantsWrite,
         {"abc", "-1", "1,5"}, kValidConstants, {}, {}, {}, Constants({1.0f, 1.0f, 1.0f})},
        {"empty constant refused", kConstantsWrite,
         kZeroReadings, {"1", "1", ""}, {}, {}, {ConstantRefused(3)}, std::nullopt},
    };
    return cases;
}
// clang-format on

TEST(QexCommandsTest, ValueWritesTakeTheGridsTextsAndShowTheQuestionsAndRefusals) {
    for (const ValueCase& c : ValueCases()) {
        SCOPED_TRACE(c.name);
        PageRig rig;
        FakeServices& services = rig.services;
        rig.ShowMeter(kPx7tAddress, kPx7tVersion);
        for (int row = 1; row <= 3; ++row) {
            rig.SetCounter(row, c.readings[row - 1], c.constants[row - 1]);
        }
        // Rows the PX-7T does not have are never read.
        for (int row = 4; row < CDialogQEX::kCounterGridRows; ++row) {
            rig.SetCounter(row, "junk", "0");
        }
        services.prompts.okCancelAnswers = c.okCancelAnswers;
        rig.Click(c.button);
        services.clock.RunFor(500);

        EXPECT_EQ(services.prompts.questions, c.questions);
        EXPECT_EQ(services.prompts.messages, c.messages);
        const auto telegrams = services.Telegrams();
        if (c.sent) {
            ASSERT_EQ(telegrams.size(), 1u);
            EXPECT_EQ(telegrams.front(), *c.sent);
        } else {
            EXPECT_TRUE(telegrams.empty());
            // The worker started beforehand ends at its time-out: no re-read follows.
            services.clock.RunFor(10000);
            EXPECT_TRUE(services.Telegrams().empty());
            EXPECT_TRUE(services.baudSyncs.empty());
        }
    }
}

// 150 is neither 120 nor 205, so it gives no number of counters; both writes end without a
// telegram and without a message.
TEST(QexCommandsTest, ValueWritesSendNothingForAVersionOfNeitherModel) {
    PageRig rig;
    rig.ShowMeter(kPx7tAddress, 150);
    rig.Click(Id::kCounterReadingsWrite);
    rig.Click(Id::kPulseConstantsWrite);
    rig.services.clock.RunFor(10000);
    EXPECT_TRUE(rig.services.Telegrams().empty());
    EXPECT_TRUE(rig.services.prompts.messages.empty());
}

// ---------------------------------------------------------------------------------------
// Polling and the measurement log.

std::string ExpectedHeaderBytes() {
    // \xE4 is the single Latin-1 byte for ä, where UTF-8 has two. The escape takes in each hex
    // digit that follows, so the next character must not be one, as r and h are not.
    std::string header = "Datum,Zeit,Prim\xE4r,Sekund\xE4r,Hersteller,";
    // Ten groups of three columns, with five columns before and one after, make 36, even for a
    // meter with three counters.
    for (int i = 1; i <= 10; ++i) {
        const std::string n = std::to_string(i);
        header += "Z\xE4hlerstand" + n + ",Momentanwert" + n + ",Impulskonstante" + n + ",";
    }
    return header + "Speicherintervall\r\n";
}

// Inherits PageRig so that the tests use page, services and Click directly. GoogleTest makes a new
// fixture for each test, so each has its own page, engine and temporary folder.
class QexLogTest : public ::testing::Test, protected PageRig {
protected:
    QexLogTest() {
        ShowMeter(kPx7tAddress, kPx7tVersion);
        // A constructor cannot hold ASSERT macros, which return from the function, so this one
        // records the failure and goes on.
        EXPECT_TRUE(folder.isValid());
    }
    std::string PathIn(const char* name) const { return folder.filePath(name).toStdString(); }

    QTemporaryDir folder;
};

TEST_F(QexLogTest, LogCreatesLatin1HeaderWithCrLfAndStartsPolling) {
    // The name is chosen without an extension, and .csv is added to it. The clock does not move in
    // this test, so the file holds the header alone.
    services.prompts.saveFileAnswers.push_back(PathIn("messung"));
    Click(Id::kLog);

    ASSERT_EQ(services.prompts.fileRequests.size(), 1u);
    const auto& request = services.prompts.fileRequests.front();
    EXPECT_TRUE(request.save);
    EXPECT_EQ(request.filter, "CSV-Dateien (*.csv)|*.csv||");
    const char* home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(request.proposed, (std::filesystem::path(home) / "zlog.csv").string());

    const std::string path = PathIn("messung.csv");
    EXPECT_EQ(ReadFileBytes(path), ExpectedHeaderBytes());
    EXPECT_EQ(services.measurementLog.m_strLogFile, path);
    EXPECT_TRUE(services.engine.IsPolling());
    EXPECT_TRUE(services.prompts.messages.empty());
}

TEST_F(QexLogTest, LogKeepsAChosenExtensionAndEmptiesAnExistingFile) {
    const std::string path = PathIn("alt.txt");
    // The temporary stream closes at the end of the statement, so the old contents are on disk
    // before the click.
    std::ofstream(path, std::ios::binary) << "old contents\r\nmore\r\n";
    services.prompts.saveFileAnswers.push_back(path);
    Click(Id::kLog);

    EXPECT_EQ(ReadFileBytes(path), ExpectedHeaderBytes());
    EXPECT_FALSE(std::filesystem::exists(path + ".csv"));
    EXPECT_EQ(services.measurementLog.m_strLogFile, path);
}

TEST_F(QexLogTest, LogCancelledOrNotCreatableChangesNothing) {
    services.prompts.saveFileAnswers.push_back(std::nullopt);
    Click(Id::kLog);
    // The folder does not exist, so the file cannot be created; like the cancelled dialog this
    // leaves polling off and shows no message.
    services.prompts.saveFileAnswers.push_back(PathIn("missing/folder/log.csv"));
    Click(Id::kLog);

    EXPECT_EQ(services.prompts.fileRequests.size(), 2u);
    EXPECT_TRUE(services.measurementLog.m_strLogFile.empty());
    EXPECT_FALSE(services.engine.IsPolling());
    EXPECT_TRUE(services.prompts.messages.empty());
    EXPECT_TRUE(services.Telegrams().empty());
}

TEST_F(QexLogTest, StopEndsPollingAndLoggingAndALaterPollDoesNotLog) {
    services.prompts.saveFileAnswers.push_back(PathIn("zlog.csv"));
    Click(Id::kLog);
    ASSERT_TRUE(services.engine.IsPolling());
    ASSERT_TRUE(services.pollingShown);

    // The window enables "Stop" while polling runs.
    page.Button(Id::kStop)->setEnabled(true);
    Click(Id::kStop);
    EXPECT_FALSE(services.engine.IsPolling());
    EXPECT_TRUE(services.measurementLog.m_strLogFile.empty());

    // Polling started by this button must not pick up the former log file, so the stop has to
    // clear its name.
    Click(Id::kPoll);
    EXPECT_TRUE(services.engine.IsPolling());
    EXPECT_TRUE(services.measurementLog.m_strLogFile.empty());
}

TEST_F(QexLogTest, PollIntervalOutOfRangeStartsNeitherPollingNorTheLog) {
    PollIntervalEdit()->setText("0");
    Click(Id::kPoll);
    EXPECT_FALSE(services.engine.IsPolling());

    // Logging without polling would leave no "Stop" to end it: no file is asked for.
    services.prompts.saveFileAnswers.push_back(PathIn("zlog.csv"));
    // The queued answer must stay unused: the interval is checked before the dialog for the file
    // would open.
    Click(Id::kLog);
    EXPECT_FALSE(services.engine.IsPolling());
    EXPECT_TRUE(services.prompts.fileRequests.empty());
    EXPECT_FALSE(services.measurementLog.IsOn());
    EXPECT_FALSE(std::filesystem::exists(PathIn("zlog.csv")));
    const Message rangeMessage{"Geben Sie eine ganze Zahl zwischen 1 und 60000 ein.",
                               MessageIcon::Warning};
    // "Loggen" takes the fields over once, so the message shows once per command.
    EXPECT_EQ(services.prompts.messages, (std::vector<Message>{rangeMessage, rangeMessage}));
    services.clock.RunFor(10000);
    EXPECT_TRUE(services.Telegrams().empty());
}

TEST_F(QexLogTest, MeterReportingADayAsStorageIntervalIsPolledAndLogged) {
    ShowMeter(kPx40aAddress, kPx40aVersion);
    // 86400 is above the 60000 that the field accepts for a write. It stands for the meter's own
    // value, so polling and logging must not fail on it.
    page.m_nStorageInterval = 86400;
    page.RefreshControls();
    PollIntervalEdit()->setText("1");
    Click(Id::kPoll);
    EXPECT_TRUE(services.engine.IsPolling());
    page.Button(Id::kStop)->click();  // the window enables it while polling runs

    services.prompts.saveFileAnswers.push_back(PathIn("zlog.csv"));
    Click(Id::kLog);
    EXPECT_TRUE(services.engine.IsPolling());
    EXPECT_EQ(services.measurementLog.m_strLogFile, PathIn("zlog.csv"));
    EXPECT_TRUE(services.prompts.messages.empty());
}

TEST_F(QexLogTest, AnEarlierFieldThatFailsItsCheckStopsNeitherPollingNorLogging) {
    ShowMeter(kPx40aAddress, kPx40aVersion);
    // 300 fails the check of the version field and brings the one message expected. The interval
    // typed next must be taken over all the same: if the first failure ended the transfer,
    // m_nPollInterval would keep its former value and not become 7.
    qobject_cast<QLineEdit*>(page.Control(Id::kVersion))->setText("300");
    PollIntervalEdit()->setText("7");
    services.prompts.saveFileAnswers.push_back(PathIn("zlog.csv"));
    Click(Id::kLog);
    ASSERT_EQ(services.prompts.messages.size(), 1u) << "the version's message";
    EXPECT_TRUE(services.engine.IsPolling());
    EXPECT_TRUE(services.measurementLog.IsOn());
    EXPECT_EQ(page.m_nPollInterval, 7) << "the interval typed, not the one taken last";
}

}  // namespace
}  // namespace qexconf::page_testing
