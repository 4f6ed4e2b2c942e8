/*
 * Drives the NOXA page as an operator would, by filling fields and clicking buttons, and checks
 * the telegrams, questions, messages and line changes that result. NoxaPage couples a page with a
 * FakeServices; a click starts the command, and what follows on the bus happens while the test
 * runs the virtual clock. Follow-up reads are due a fixed pause after the acknowledgement, so
 * tests take that moment from RunUntilAck and compare it with SentAtMs. Table tests build a new
 * NoxaPage for each row, which keeps traffic, prompts and counters from carrying over.
 */
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include "controls/color_edit.h"
#include "controls/edit_grid.h"
#include "controls/field_exchange.h"
#include "fake_services.h"
#include "pages/dialog_noxa.h"

namespace qexconf::page_testing {
namespace {

using Ids = CDialogNOXA::ControlId;

// The page's tooltips give base addresses as 1, 5, 9 and so on and put the transformer ratio at
// base + 3, so this address and the next belong together: 5 + 3 = 8.
constexpr std::uint8_t kNoxaBase = 5;
constexpr std::uint8_t kNoxaRatioAddress = 8;
// The simulated bus must have no meter here: the test for a missing acknowledgement relies on
// silence from this address.
constexpr std::uint8_t kNoMeter = 40;
// A NOXA answer takes almost a second at 2400 baud, then the line must be quiet 200 ms.
constexpr int kLongAnswerMs = 2000;
// Compared word for word with the recorded question, together with its icon.
constexpr const char* kSure = "Achtung! Sind Sie sicher?";

// The NOXA page after a decoded answer of the meter at `address`: the command buttons
// enabled, the software version in the manufacturer grid, the ratio in its edit.
class NoxaPage {
public:
    // RefreshControls carries the members into the fields, so they are set before it. The ratio of
    // 100 also serves as the last good value when a test enters text that is no number.
    explicit NoxaPage(std::uint8_t address = kNoxaBase) : page(services, services.prompts) {
        page.InitControls();
        page.m_nPrimaryAddress = address;
        page.m_nActiveAddress = address;
        page.m_nTransformerRatio = 100;
        page.RefreshControls();
        // The ratio command takes its step from this version, so tests that set none themselves
        // still need one in the grid.
        SetSoftwareVersion("NX-02.103");
        // Most of these buttons start disabled on a fresh page, and Qt's click() does nothing on a
        // disabled button.
        for (int id : {Ids::kRead, Ids::kPoll, Ids::kStop, Ids::kPrimaryAddressWrite,
                       Ids::kBaudRateWrite, Ids::kTransformerRatioWrite, Ids::kS0ConfigWrite,
                       Ids::kRestart, Ids::kResetCounters, Ids::kWriteProtect}) {
            page.Button(id)->setEnabled(true);
        }
        page.Control<QComboBox>(CDialogNOXA::kPrimaryAddress)
            ->setCurrentText(QString::number(address));
    }

    void SetSoftwareVersion(const char* text) {
        // SetText writes to the current cell, so row and column are chosen first. Row 1, column 1
        // is where the ratio command finds the version.
        CEditGrid* grid = page.Control<CEditGrid>(CDialogNOXA::kManufacturerGrid);
        grid->SetRow(1);
        grid->SetCol(1);
        grid->SetText(QString::fromUtf8(text));
    }
    // click() runs the connected slots before it returns, so flags and members can be checked
    // right after it; telegrams need the clock to run.
    void Click(int id) { page.Button(id)->click(); }

    // Runs until the acknowledgement (or the garbled answers) set the event; its moment.
    std::int64_t RunUntilAck() {
        // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a
        // value. On a timeout the failure is recorded and the time of giving up is returned.
        EXPECT_TRUE(services.clock.RunUntil([this] { return services.engine.m_AckEvent.IsSet(); },
                                            services.engine.m_nResponseTimeout));
        return services.clock.NowMs();
    }
    // When the meters had the n-th telegram in full, minus its wire time: when it was sent.
    std::optional<std::int64_t> SentAtMs(std::size_t n) const {
        // n counts from 0, so SentAtMs(1) is the second telegram. The && below keeps the count
        // from advancing on traffic of other kinds.
        std::size_t seen = 0;
        for (const auto& entry : services.bus->Traffic()) {
            if (entry.kind == sim::BusTraffic::Kind::Telegram && seen++ == n) {
                // WireTimeMs gets the byte count alone; the tests that call this leave the line
                // rate unchanged. For a five-byte read at 2400 baud and 11 bits per byte the part
                // taken off is about 23 ms (5 * 11 / 2400 s).
                return entry.timeMs - services.bus->WireTimeMs(entry.bytes.size());
            }
        }
        // An empty optional is unequal to every number, so a telegram that was not sent fails the
        // caller's comparison.
        return std::nullopt;
    }

    // Declared before the page because the page is built with a reference to it. Members are
    // destroyed in reverse order, so it also outlives the page.
    FakeServices services;
    CDialogNOXA page;
};

// One click and the one telegram it must put on the line.
struct TelegramCase {
    const char* name;
    int button;
    // 0 is primary addressing, 1 secondary.
    int addressMode;
    // The page's own address, which need not be the one on the line: a secondary read goes to
    // 0xFD.
    std::uint8_t address;
    // Runs before the click, to choose list entries or to queue the answer to a question.
    std::function<void(NoxaPage&)> setup;
    // The complete frame, checksum and stop byte included.
    Telegram expected;
};

// The rows show which commands follow the addressing mode. Read, primary address and baud rate
// switch to 0xFD in secondary mode; ratio, S0, restart and counter reset are sent to the meter's
// primary address even then. Write protection goes to 0xFE in primary mode, the 254 of
// ProtectAddress, and to 0xFD in secondary mode.
TEST(NoxaCommandsTest, EachCommandSendsItsTelegramWithTheAddressItsRowNames) {
    // The returned lambda copies index, because the parameter is gone by the time the setup runs.
    // In this list 0 is 300 baud, 1 is 2400 and 2 is 9600.
    auto selectBaud = [](int index) {
        return [index](NoxaPage& noxa) { noxa.page.BaudCombo()->setCurrentIndex(index); };
    };
    auto selectBase = [](NoxaPage& noxa) {
        noxa.page.Control<QComboBox>(CDialogNOXA::kPrimaryAddress)->setCurrentText("9");
    };
    // 150 is 0x0096, sent low byte first as 96 00.
    auto ratio150 = [](NoxaPage& noxa) {
        noxa.page.Control<CColorEdit>(CDialogNOXA::kTransformerRatio)->setText("150");
    };
    // The index itself goes out as the value, here as 03 00.
    auto s0Index3 = [](NoxaPage& noxa) {
        noxa.page.Control<QComboBox>(CDialogNOXA::kS0Config)->setCurrentIndex(3);
    };
    auto sayYes = [](NoxaPage& noxa) { noxa.services.prompts.yesNoAnswers.push_back(true); };
    auto nothing = [](NoxaPage&) {};

    // The checksum is the low byte of the sum from the control field to the last data byte. For
    // "primary 5 to 9" that is 73 + 05 + 51 + 01 + 7A + 09 = 14D hex, so 4D; with FD in place of
    // 05 the sum is 245 hex, so 45. The two equal length bytes count the same span, here 6.
    const std::vector<TelegramCase> cases = {
        {"read", Ids::kRead, 0, 5, nothing, {0x10, 0x7B, 0x05, 0x80, 0x16}},
        {"read, secondary", Ids::kRead, 1, 5, nothing, {0x10, 0x7B, 0xFD, 0x78, 0x16}},
        {"primary 5 to 9",
         Ids::kPrimaryAddressWrite,
         0,
         5,
         selectBase,
         {0x68, 0x06, 0x06, 0x68, 0x73, 0x05, 0x51, 0x01, 0x7A, 0x09, 0x4D, 0x16}},
        {"primary 5 to 9, secondary",
         Ids::kPrimaryAddressWrite,
         1,
         5,
         selectBase,
         {0x68, 0x06, 0x06, 0x68, 0x73, 0xFD, 0x51, 0x01, 0x7A, 0x09, 0x45, 0x16}},
        {"baud 300",
         Ids::kBaudRateWrite,
         0,
         5,
         selectBaud(0),
         {0x68, 0x03, 0x03, 0x68, 0x73, 0x05, 0xB8, 0x30, 0x16}},
        {"baud 2400",
         Ids::kBaudRateWrite,
         0,
         5,
         selectBaud(1),
         {0x68, 0x03, 0x03, 0x68, 0x73, 0x05, 0xBB, 0x33, 0x16}},
        {"baud 9600",
         Ids::kBaudRateWrite,
         0,
         5,
         selectBaud(2),
         {0x68, 0x03, 0x03, 0x68, 0x73, 0x05, 0xBD, 0x35, 0x16}},
        {"baud 9600, secondary",
         Ids::kBaudRateWrite,
         1,
         5,
         selectBaud(2),
         {0x68, 0x03, 0x03, 0x68, 0x73, 0xFD, 0xBD, 0x2D, 0x16}},
        {"ratio 150 at 8",
         Ids::kTransformerRatioWrite,
         0,
         8,
         ratio150,
         {0x68, 0x08, 0x08, 0x68, 0x53, 0x08, 0x51, 0x02, 0xFF, 0x0A, 0x96, 0x00, 0x4D, 0x16}},
        {"ratio 150 at 8, secondary",
         Ids::kTransformerRatioWrite,
         1,
         8,
         ratio150,
         {0x68, 0x08, 0x08, 0x68, 0x53, 0x08, 0x51, 0x02, 0xFF, 0x0A, 0x96, 0x00, 0x4D, 0x16}},
        {"S0 100Wh/P, secondary",
         Ids::kS0ConfigWrite,
         1,
         5,
         s0Index3,
         {0x68, 0x08, 0x08, 0x68, 0x73, 0x05, 0x51, 0x10, 0x7F, 0x0B, 0x03, 0x00, 0x66, 0x16}},
        {"restart at 1, secondary",
         Ids::kRestart,
         1,
         1,
         sayYes,
         {0x68, 0x07, 0x07, 0x68, 0x73, 0x01, 0x51, 0x15, 0x7F, 0x0F, 0x00, 0x68, 0x16}},
        {"counter reset, secondary",
         Ids::kResetCounters,
         1,
         5,
         sayYes,
         {0x68, 0x05, 0x05, 0x68, 0x73, 0x05, 0x51, 0x06, 0x55, 0x24, 0x16}},
        {"write protection",
         Ids::kWriteProtect,
         0,
         5,
         sayYes,
         {0x68, 0x05, 0x05, 0x68, 0x73, 0xFE, 0x51, 0x0F, 0x55, 0x26, 0x16}},
        {"write protection, secondary",
         Ids::kWriteProtect,
         1,
         5,
         sayYes,
         {0x68, 0x05, 0x05, 0x68, 0x73, 0xFD, 0x51, 0x0F, 0x55, 0x25, 0x16}},
    };
    for (const TelegramCase& c : cases) {
        SCOPED_TRACE(c.name);
        NoxaPage noxa(c.address);
        noxa.services.SetAddressMode(c.addressMode);
        c.setup(noxa);
        noxa.Click(c.button);
        // One second is enough for the command's frame and ends before the earliest follow-up
        // read, which waits two seconds or more, so exactly one telegram is expected.
        noxa.services.clock.RunFor(1000);
        // ASSERT, because the next line indexes the list; a failure ends the whole test, later
        // rows included.
        ASSERT_EQ(noxa.services.Telegrams().size(), 1u);
        EXPECT_EQ(noxa.services.Telegrams()[0], c.expected);
        EXPECT_TRUE(noxa.services.prompts.messages.empty());
        // The irreversible commands ask first.
        const bool asks = c.button == Ids::kWriteProtect || c.button == Ids::kRestart ||
                          c.button == Ids::kResetCounters;
        EXPECT_EQ(noxa.services.prompts.questions.size(), asks ? 1u : 0u);
    }
}

// The meter answers the new rate's telegram at the old one; from the acknowledgement on it
// listens at the new rate, and the line with every baud list follows at once.
TEST(NoxaCommandsTest, WrittenBaudRateMovesTheLineAtTheAcknowledgement) {
    NoxaPage noxa(kNoxaBase);
    noxa.page.BaudCombo()->setCurrentIndex(2);  // 9600
    noxa.Click(Ids::kBaudRateWrite);
    const std::int64_t ackMs = noxa.RunUntilAck();
    // Stops 1 ms before the read is due: the rate must have changed already, with the command
    // still the single telegram.
    noxa.services.clock.RunFor(kPauseAfterNoxaCommandMs - 1);
    EXPECT_EQ(noxa.services.baudSyncs, std::vector<std::string>{"9600"});
    // The switch must fall in the very millisecond of the acknowledgement, not at the later read.
    EXPECT_EQ(noxa.services.syncedAtMs, std::vector<std::int64_t>{ackMs});
    EXPECT_EQ(noxa.services.Telegrams().size(), 1u);
    // Leaves 9 ms after the read is sent. At 9600 baud its five bytes take about 6 ms, at 2400
    // about 23 ms, so a read at the old rate would not have arrived yet.
    noxa.services.clock.RunFor(10);
    ASSERT_EQ(noxa.services.Telegrams().size(), 2u);
    EXPECT_EQ(noxa.services.Telegrams()[1], BuildReqUd2(kNoxaBase));
    EXPECT_EQ(noxa.services.bus->LineBaud(), 9600);
}

TEST(NoxaCommandsTest, ReadClearsTheSearchFlag) {
    NoxaPage noxa;
    noxa.services.engine.m_bSearchActive = true;
    noxa.Click(Ids::kRead);
    // Checked before the clock moves: the click itself clears the flag, not the answer.
    EXPECT_FALSE(noxa.services.engine.m_bSearchActive);
    noxa.services.clock.RunFor(kLongAnswerMs);
    EXPECT_EQ(noxa.services.decodedFrames, 1);
}

// A command answered with E5 (or with the garbled answers of all meters at 254).
struct AckCase {
    const char* name;
    int button;
    // Address of the page and of the read that follows; write protection itself goes to 254 but is
    // followed by a read of this address.
    std::uint8_t address;
    std::function<void(NoxaPage&)> setup;
};

// The commands share one course: acknowledgement, a pause of kPauseAfterNoxaCommandMs, then a read
// of the page's address. Their bytes are left to the telegram table; here the timing counts.
TEST(NoxaCommandsTest, AcknowledgedCommandSyncsTheBaudListsAtOnceAndReadsFiveSecondsLater) {
    auto sayYes = [](NoxaPage& noxa) { noxa.services.prompts.yesNoAnswers.push_back(true); };
    const std::vector<AckCase> cases = {
        {"baud 2400", Ids::kBaudRateWrite, kNoxaBase,
         [](NoxaPage& noxa) { noxa.page.BaudCombo()->setCurrentIndex(1); }},
        {"ratio", Ids::kTransformerRatioWrite, kNoxaRatioAddress,
         [](NoxaPage& noxa) {
             // Differs from the preset 100 and is a multiple of both 5 and 10, so neither step
             // refuses it.
             noxa.page.Control<CColorEdit>(CDialogNOXA::kTransformerRatio)->setText("200");
         }},
        {"S0", Ids::kS0ConfigWrite, kNoxaBase,
         [](NoxaPage& noxa) {
             noxa.page.Control<QComboBox>(CDialogNOXA::kS0Config)->setCurrentIndex(2);
         }},
        // The meter is deaf for 3 s after its restart: the read at 5 s still gets an answer.
        {"restart", Ids::kRestart, kNoxaBase, sayYes},
        {"counter reset", Ids::kResetCounters, kNoxaBase, sayYes},
        {"write protection", Ids::kWriteProtect, kNoxaBase,
         [](NoxaPage& noxa) { noxa.services.prompts.yesNoAnswers.push_back(true); }},
    };
    for (const AckCase& c : cases) {
        SCOPED_TRACE(c.name);
        NoxaPage noxa(c.address);
        c.setup(noxa);
        noxa.Click(c.button);
        const std::int64_t ackMs = noxa.RunUntilAck();

        // Up to the last millisecond of the pause no read may have been sent.
        noxa.services.clock.RunFor(kPauseAfterNoxaCommandMs - 1);
        // The list's 2400 is the line's rate already: the line stays as it is.
        EXPECT_TRUE(noxa.services.baudSyncs.empty());
        EXPECT_EQ(noxa.services.meterBus.Settings().baudIndex, kDefaultBaudIndex);
        ASSERT_EQ(noxa.services.Telegrams().size(), 1u);

        // Covers the remaining millisecond, the read and the long answer.
        noxa.services.clock.RunFor(kLongAnswerMs);
        ASSERT_EQ(noxa.services.Telegrams().size(), 2u);
        EXPECT_EQ(noxa.services.Telegrams()[1], BuildReqUd2(c.address));
        // Exact to the millisecond, which virtual time allows: the pause is counted from the
        // acknowledgement, not from the click.
        EXPECT_EQ(noxa.SentAtMs(1), ackMs + kPauseAfterNoxaCommandMs);
        EXPECT_EQ(noxa.services.decodedFrames, 1);
    }
}

// The address moves in three steps: the member changes in the click, the window is told once the
// meter has acknowledged, and the read goes to the new address after a pause shorter than that of
// the other commands.
TEST(NoxaCommandsTest, PrimaryAddressWriteUpdatesTheWindowAndReadsTheNewAddressTwoSecondsLater) {
    NoxaPage noxa;
    noxa.page.Control<QComboBox>(CDialogNOXA::kPrimaryAddress)->setCurrentText("9");
    noxa.Click(Ids::kPrimaryAddressWrite);
    EXPECT_EQ(noxa.page.m_nPrimaryAddress, 9);
    EXPECT_TRUE(noxa.services.primaryUpdates.empty());

    const std::int64_t ackMs = noxa.RunUntilAck();
    // The update may still be waiting as posted work when the event is set, so that work is run
    // before the check.
    noxa.services.clock.RunPosted();
    EXPECT_EQ(noxa.services.primaryUpdates, std::vector<std::uint8_t>{9});
    noxa.services.clock.RunFor(kPauseAfterAddressWriteMs + kLongAnswerMs);

    ASSERT_EQ(noxa.services.Telegrams().size(), 2u);
    EXPECT_EQ(noxa.services.Telegrams()[1], BuildReqUd2(9));
    EXPECT_EQ(noxa.SentAtMs(1), ackMs + kPauseAfterAddressWriteMs);
    EXPECT_EQ(noxa.services.decodedFrames, 1);  // the meter answers at its new base
    EXPECT_TRUE(noxa.services.baudSyncs.empty());
}

// One loop serves all three commands, so each gets both an answer for the question and a selected
// address, needed or not.
TEST(NoxaCommandsTest, WithoutAcknowledgementTheWorkersEndSilently) {
    for (int button : {Ids::kRestart, Ids::kResetCounters, Ids::kPrimaryAddressWrite}) {
        SCOPED_TRACE(button);
        NoxaPage noxa(kNoMeter);
        noxa.services.prompts.yesNoAnswers.push_back(true);
        noxa.page.Control<QComboBox>(CDialogNOXA::kPrimaryAddress)->setCurrentText("9");
        noxa.Click(button);
        // Far beyond both pauses, so a follow-up read would have shown up as a second telegram.
        noxa.services.clock.RunFor(20000);
        EXPECT_EQ(noxa.services.Telegrams().size(), 1u);
        EXPECT_TRUE(noxa.services.baudSyncs.empty());
        EXPECT_TRUE(noxa.services.primaryUpdates.empty());
    }
}

TEST(NoxaCommandsTest, WriteProtectionAnsweredNoSendsNothing) {
    NoxaPage noxa;
    noxa.services.prompts.yesNoAnswers.push_back(false);
    noxa.Click(Ids::kWriteProtect);
    noxa.services.clock.RunFor(20000);
    // The question must have been asked once, with this text and icon; an empty bus alone would
    // also result from a click that did nothing.
    const std::vector<CScriptedPrompts::ShownMessage> asked = {{kSure, MessageIcon::Question}};
    EXPECT_EQ(noxa.services.prompts.questions, asked);
    EXPECT_TRUE(noxa.services.Telegrams().empty());
}

TEST(NoxaCommandsTest, CommandWithoutSelectedEntrySendsNothing) {
    // The combo box is found through a function, because the page of each row is built later,
    // inside the loop.
    const std::vector<std::pair<int, std::function<QComboBox*(CDialogNOXA&)>>> cases = {
        {Ids::kBaudRateWrite, [](CDialogNOXA& page) { return page.BaudCombo(); }},
        {Ids::kS0ConfigWrite,
         [](CDialogNOXA& page) { return page.Control<QComboBox>(CDialogNOXA::kS0Config); }},
        {Ids::kPrimaryAddressWrite,
         [](CDialogNOXA& page) { return page.Control<QComboBox>(CDialogNOXA::kPrimaryAddress); }},
    };
    for (const auto& [button, combo] : cases) {
        SCOPED_TRACE(button);
        NoxaPage noxa;
        // In Qt, -1 clears the selection.
        combo(noxa.page)->setCurrentIndex(-1);
        noxa.Click(button);
        noxa.services.clock.RunFor(20000);
        EXPECT_TRUE(noxa.services.Telegrams().empty());
        // A missing selection must not be taken as an address: the page keeps 5.
        EXPECT_EQ(noxa.page.m_nPrimaryAddress, kNoxaBase);
    }
}

TEST(NoxaCommandsTest, BaudListWithoutSelectionLeavesTheOtherListsAlone) {
    // The bus runs at a rate the NOXA list does not know: nothing to follow, but the read
    // after the acknowledgement still comes.
    NoxaPage noxa;
    noxa.page.BaudCombo()->setCurrentIndex(-1);
    noxa.services.prompts.yesNoAnswers.push_back(true);
    noxa.Click(Ids::kResetCounters);
    const std::int64_t ackMs = noxa.RunUntilAck();
    // The extra second is enough for the read to reach the meters and be counted.
    noxa.services.clock.RunFor(kPauseAfterNoxaCommandMs + 1000);
    EXPECT_TRUE(noxa.services.baudSyncs.empty());
    ASSERT_EQ(noxa.services.Telegrams().size(), 2u);
    EXPECT_EQ(noxa.SentAtMs(1), ackMs + kPauseAfterNoxaCommandMs);
}

// The step comes from the last three characters of the software version.
struct RatioCase {
    const char* software;
    const char* ratio;
    bool sent;
};

// 105 is a multiple of 5 but not of 10, which tells the steps apart: version NX-02.103 takes it,
// 2.9 refuses it.
TEST(NoxaCommandsTest, RatioStepComesFromTheSoftwareVersionInTheManufacturerGrid) {
    // The steps themselves are the command's (meter_commands_test): here the page reads
    // the version from its manufacturer grid and shows the refusal.
    const RatioCase cases[] = {
        {"NX-02.103", "105", true},
        {"2.9", "105", false},
        {"3.0", "1500", true},
    };
    for (const RatioCase& c : cases) {
        SCOPED_TRACE(std::string(c.software) + " / " + c.ratio);
        NoxaPage noxa(kNoxaRatioAddress);
        // Replaces the version from the constructor. It must be in the grid before the click,
        // which reads it.
        noxa.SetSoftwareVersion(c.software);
        noxa.page.Control<CColorEdit>(CDialogNOXA::kTransformerRatio)->setText(c.ratio);
        noxa.Click(Ids::kTransformerRatioWrite);
        noxa.services.clock.RunFor(1000);
        // A ratio off the step is refused with the step the meter takes.
        if (c.sent) {
            EXPECT_TRUE(noxa.services.prompts.messages.empty());
        } else {
            ASSERT_EQ(noxa.services.prompts.messages.size(), 1u);
            // A part of the text is matched, so the number of the step is not checked here.
            EXPECT_NE(noxa.services.prompts.messages[0].text.find("Vielfaches von"),
                      std::string::npos);
        }
        ASSERT_EQ(noxa.services.Telegrams().size(), c.sent ? 1u : 0u);
        if (c.sent) {
            // The byte layout is fixed in the telegram table above, so here the builder supplies
            // the expected frame.
            const auto ratio = static_cast<std::uint16_t>(std::stoi(c.ratio));
            EXPECT_EQ(noxa.services.Telegrams()[0],
                      BuildNoxaTransformerRatio(kNoxaRatioAddress, ratio));
        }
    }
}

// 70000 fits either step, so the range is what refuses it. Cut to 16 bits it would become 70000 -
// 65536 = 4464, a ratio the operator did not enter.
TEST(NoxaCommandsTest, RatioOutsideTheSixteenBitRecordIsRefusedWithTheRangeMessage) {
    NoxaPage noxa(kNoxaRatioAddress);
    noxa.page.Control<CColorEdit>(CDialogNOXA::kTransformerRatio)
        ->setText("70000");  // a multiple of 5 and of 10
    noxa.Click(Ids::kTransformerRatioWrite);
    noxa.services.clock.RunFor(1000);
    const std::vector<CScriptedPrompts::ShownMessage> shown = {
        {IntegerRangeMessage(0, kMaxTransformerRatio), MessageIcon::Warning}};
    EXPECT_EQ(noxa.services.prompts.messages, shown);
    EXPECT_TRUE(noxa.services.Telegrams().empty());
}

TEST(NoxaCommandsTest, RatioThatIsNoIntegerShowsTheMessageAndTheCommandGoesOnWithTheLastRatio) {
    NoxaPage noxa(kNoxaRatioAddress);
    // Typing is filtered to digits in this field, but setText gets the letter in.
    noxa.page.Control<CColorEdit>(CDialogNOXA::kTransformerRatio)->setText("1x0");
    noxa.Click(Ids::kTransformerRatioWrite);
    noxa.services.clock.RunFor(1000);
    const std::vector<CScriptedPrompts::ShownMessage> shown = {
        {kMessageInteger, MessageIcon::Warning}};
    EXPECT_EQ(noxa.services.prompts.messages, shown);
    ASSERT_EQ(noxa.services.Telegrams().size(), 1u);
    // 100 is the value NoxaPage put into the member; the failed conversion left it untouched.
    EXPECT_EQ(noxa.services.Telegrams()[0], BuildNoxaTransformerRatio(kNoxaRatioAddress, 100));
}

TEST(NoxaCommandsTest, WhilePollingEveryCommandButStopDoesNothing) {
    NoxaPage noxa;
    // StartPolling of FakeServices polls this address, so the polls go to meter 1 and not to the
    // page's 5.
    noxa.services.pollAddress = 1;
    noxa.Click(Ids::kPoll);
    EXPECT_TRUE(noxa.page.m_bBusy);
    EXPECT_TRUE(noxa.services.engine.IsPolling());
    // Gives the first poll and its answer time to finish, so that clearing the traffic leaves an
    // empty list for the clicks below.
    noxa.services.clock.RunFor(3000);
    noxa.services.bus->ClearTraffic();

    // The Yes is queued so that a command that did ask would go on to send.
    noxa.services.prompts.yesNoAnswers.push_back(true);
    noxa.page.Control<QComboBox>(CDialogNOXA::kPrimaryAddress)->setCurrentText("9");
    for (int button :
         {Ids::kRead, Ids::kPrimaryAddressWrite, Ids::kBaudRateWrite, Ids::kTransformerRatioWrite,
          Ids::kS0ConfigWrite, Ids::kRestart, Ids::kResetCounters, Ids::kWriteProtect}) {
        noxa.Click(button);
    }
    noxa.services.clock.RunFor(1500);  // the next poll is due at 5 s
    EXPECT_TRUE(noxa.services.Telegrams().empty());
    EXPECT_TRUE(noxa.services.prompts.questions.empty());
    // The 9 chosen above was not taken over, although the address command was clicked.
    EXPECT_EQ(noxa.page.m_nPrimaryAddress, kNoxaBase);

    noxa.services.measurementLog.m_strLogFile =
        "zlog.csv";  // as "Loggen" of the pulse-counter page
    // Stop must also clear the name of the log file set above.
    noxa.Click(Ids::kStop);
    EXPECT_FALSE(noxa.page.m_bBusy);
    EXPECT_FALSE(noxa.services.engine.IsPolling());
    EXPECT_TRUE(noxa.services.measurementLog.m_strLogFile.empty());
    noxa.Click(Ids::kRead);
    // This second runs from 4.5 s to 5.5 s after the start, past the poll due at 5 s, so a single
    // telegram also shows that polling has ended.
    noxa.services.clock.RunFor(1000);
    ASSERT_EQ(noxa.services.Telegrams().size(), 1u);
    EXPECT_EQ(noxa.services.Telegrams()[0], BuildReqUd2(kNoxaBase));
}

TEST(NoxaCommandsTest, WorkersSkipTheirFinalReadWhilePolling) {
    NoxaPage noxa;
    noxa.services.pollAddress = 1;  // polling reads the generic page's meter, here the heat meter
    noxa.services.prompts.yesNoAnswers.push_back(true);
    noxa.Click(Ids::kRestart);
    noxa.RunUntilAck();
    // Polling starts inside the pause between acknowledgement and read, so the worker finds it
    // running when the pause ends.
    noxa.Click(Ids::kPoll);
    noxa.services.clock.RunFor(kPauseAfterNoxaCommandMs + 1000);
    EXPECT_TRUE(noxa.services.baudSyncs.empty()) << "the list's 2400 is the line's already";
    for (const Telegram& telegram : noxa.services.Telegrams()) {
        // Polls go to address 1, so a read of address 5 would have to come from the worker.
        EXPECT_NE(telegram, BuildReqUd2(kNoxaBase));
    }
}

TEST(NoxaCommandsTest, PollingStoppedAnywhereElseLeavesEveryCommandWorking) {
    // Scan, activation, the generic page's "Stop" and a failed port all end polling
    // through the engine; none of them passes this page's "Stop".
    NoxaPage noxa;
    noxa.services.pollAddress = 1;
    noxa.Click(Ids::kPoll);
    noxa.services.clock.RunFor(3000);
    // The page gets no click on its own "Stop" here, and its commands must not depend on one.
    noxa.services.engine.StopPolling();
    noxa.services.bus->ClearTraffic();

    noxa.Click(Ids::kRead);
    noxa.services.clock.RunFor(kLongAnswerMs);
    ASSERT_EQ(noxa.services.Telegrams().size(), 1u);
    EXPECT_EQ(noxa.services.Telegrams()[0], BuildReqUd2(kNoxaBase));

    noxa.services.prompts.yesNoAnswers.push_back(true);
    noxa.Click(Ids::kResetCounters);
    noxa.RunUntilAck();
    noxa.services.clock.RunFor(kPauseAfterNoxaCommandMs + kLongAnswerMs);
    // The traffic is not cleared between the two commands, so the first read is counted as well:
    // read, reset, read.
    ASSERT_EQ(noxa.services.Telegrams().size(), 3u);
    EXPECT_EQ(noxa.services.Telegrams()[1], BuildNoxaCounterReset(kNoxaBase));
    EXPECT_EQ(noxa.services.Telegrams()[2], BuildReqUd2(kNoxaBase)) << "the read after it too";
}

TEST(NoxaCommandsTest, RestartAndCounterResetAnsweredNoSendNothing) {
    for (int button : {Ids::kRestart, Ids::kResetCounters}) {
        SCOPED_TRACE(button);
        NoxaPage noxa;
        noxa.services.prompts.yesNoAnswers.push_back(false);
        noxa.Click(button);
        noxa.services.clock.RunFor(20000);
        const std::vector<CScriptedPrompts::ShownMessage> asked = {{kSure, MessageIcon::Question}};
        EXPECT_EQ(noxa.services.prompts.questions, asked);
        EXPECT_TRUE(noxa.services.Telegrams().empty());
    }
}

// Each row spoils one field and names the message it must bring. The start is given up at the
// failed check, before the page turns busy or the engine polls.
TEST(NoxaCommandsTest, PollingStartsOnlyFromFieldsThatPassTheirChecks) {
    const std::vector<std::pair<std::function<void(CDialogNOXA&)>, std::string>> cases = {
        {[](CDialogNOXA& page) {
             // 0 is outside the allowed interval, so the range message with both limits is
             // expected.
             qobject_cast<QLineEdit*>(page.Control(Ids::kPollInterval))->setText("0");
         },
         IntegerRangeMessage(kPollIntervalMin, kPollIntervalMax)},
        {[](CDialogNOXA& page) {
             // StartPolling takes no ratio, yet a bad one stops the start as well.
             page.Control<CColorEdit>(CDialogNOXA::kTransformerRatio)->setText("1x0");
         },
         kMessageInteger},
    };
    for (const auto& [enter, message] : cases) {
        SCOPED_TRACE(message);
        NoxaPage noxa;
        enter(noxa.page);
        noxa.Click(Ids::kPoll);
        noxa.services.clock.RunFor(1000);
        ASSERT_EQ(noxa.services.prompts.messages.size(), 1u);
        EXPECT_EQ(noxa.services.prompts.messages[0].text, message);
        EXPECT_FALSE(noxa.page.m_bBusy);
        EXPECT_FALSE(noxa.services.engine.IsPolling());
        EXPECT_TRUE(noxa.services.Telegrams().empty());
    }
}

}  // namespace
}  // namespace qexconf::page_testing
