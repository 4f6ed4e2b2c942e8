#include <cstdint>
#include <string>
#include <vector>

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "fake_services.h"
#include "link/telegrams.h"
#include "pages/dialog_data.h"

namespace qexconf::page_testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr const char* kPollRange = "Geben Sie eine ganze Zahl zwischen 1 und 60000 ein.";
constexpr const char* kEightChars = "Geben Sie höchstens 8 Zeichen ein.";
constexpr int kBaud4800Index = 4;

// The generic page with the main window's fake behind it.
struct Bench {
    Bench() : page(services, services.prompts) { page.InitControls(); }

    // The meter as the last decoded answer left it on the page.
    void ShowMeter(std::uint8_t primaryAddress, std::uint8_t activeAddress) {
        page.m_nPrimaryAddress = primaryAddress;
        page.m_nActiveAddress = activeAddress;
        services.pollAddress = primaryAddress;
        page.RefreshControls();
    }
    void Enter(int id, const char* text) {
        QWidget* control = page.Control(id);
        if (auto* combo = qobject_cast<QComboBox*>(control)) {
            combo->setEditText(QString::fromUtf8(text));
        } else {
            qobject_cast<QLineEdit*>(control)->setText(QString::fromUtf8(text));
        }
    }
    void Click(int id) { page.Button(id)->click(); }
    // Picks the meter with this identification for the 253 telegrams of secondary mode.
    void SelectMeter(const char* identification) {
        services.SetAddressMode(kAddressModeSecondary);
        ASSERT_TRUE(services.engine.SendTelegram(BuildSelectSecondary(identification)));
        services.clock.RunFor(1000);
        services.bus->ClearTraffic();
    }
    // Lets time run until the acknowledgement is in; the moment it arrived.
    std::int64_t RunUntilAcknowledged() {
        EXPECT_TRUE(
            services.clock.RunUntil([this] { return services.engine.m_AckEvent.IsSet(); }, 10000));
        return services.clock.NowMs();
    }
    std::vector<sim::BusTraffic> SentTelegrams() const {
        std::vector<sim::BusTraffic> entries;
        for (const auto& entry : services.bus->Traffic()) {
            if (entry.kind == sim::BusTraffic::Kind::Telegram) {
                entries.push_back(entry);
            }
        }
        return entries;
    }

    FakeServices services;
    CDialogData page;
};

struct WireCase {
    const char* name;
    int button;
    Bytes primaryMode;    // to the page's address 7 (the write: from 5 to 7)
    Bytes secondaryMode;  // to 253
    bool clearsSearch;
};

TEST(DataCommandsTest, EachButtonSendsItsTelegramToThePrimaryAddressOr253) {
    const WireCase cases[] = {
        {"SND_NKE",
         CDialogData::kSndNke,
         {0x10, 0x40, 0x07, 0x47, 0x16},
         {0x10, 0x40, 0xFD, 0x3D, 0x16},
         false},
        {"Appl. Reset",
         CDialogData::kApplicationReset,
         {0x68, 0x03, 0x03, 0x68, 0x73, 0x07, 0x50, 0xCA, 0x16},
         {0x68, 0x03, 0x03, 0x68, 0x73, 0xFD, 0x50, 0xC0, 0x16},
         false},
        {"REQ_UD1",
         CDialogData::kReqUd1,
         {0x10, 0x7A, 0x07, 0x81, 0x16},
         {0x10, 0x7A, 0xFD, 0x77, 0x16},
         true},
        {"REQ_UD2",
         CDialogData::kReqUd2,
         {0x10, 0x7B, 0x07, 0x82, 0x16},
         {0x10, 0x7B, 0xFD, 0x78, 0x16},
         true},
        {"Lesen",
         CDialogData::kRead,
         {0x10, 0x7B, 0x07, 0x82, 0x16},
         {0x10, 0x7B, 0xFD, 0x78, 0x16},
         true},
        {"Baudrate 4800",
         CDialogData::kBaudRateWrite,
         {0x68, 0x03, 0x03, 0x68, 0x73, 0x07, 0xBC, 0x36, 0x16},
         {0x68, 0x03, 0x03, 0x68, 0x73, 0xFD, 0xBC, 0x2C, 0x16},
         false},
        {"Primäradresse",
         CDialogData::kPrimaryAddressWrite,
         {0x68, 0x06, 0x06, 0x68, 0x73, 0x05, 0x51, 0x01, 0x7A, 0x07, 0x4B, 0x16},
         {0x68, 0x06, 0x06, 0x68, 0x73, 0xFD, 0x51, 0x01, 0x7A, 0x07, 0x43, 0x16},
         false},
        {"Sekundäradresse",
         CDialogData::kSecondaryAddressWrite,
         {0x68, 0x09, 0x09, 0x68, 0x73, 0x07, 0x51, 0x0C, 0x79, 0x21, 0x43, 0x65, 0x87, 0xA0, 0x16},
         {0x68, 0x09, 0x09, 0x68, 0x73, 0xFD, 0x51, 0x0C, 0x79, 0x21, 0x43, 0x65, 0x87, 0x96, 0x16},
         false},
    };
    for (const WireCase& c : cases) {
        for (const int mode : {kAddressModePrimary, kAddressModeSecondary}) {
            SCOPED_TRACE(std::string(c.name) +
                         (mode == kAddressModePrimary ? " Primär" : " Sekundär"));
            Bench bench;
            bench.services.SetAddressMode(mode);
            // The meter answered from 5 last; the operator entered 7 and a new number.
            bench.ShowMeter(5, 5);
            bench.Enter(CDialogData::kPrimaryAddress, "7");
            bench.Enter(CDialogData::kSecondaryAddress, "87654321");
            bench.page.BaudCombo()->setCurrentIndex(kBaud4800Index);
            bench.services.engine.m_bSearchActive = true;

            bench.Click(c.button);
            // Long enough for the longest of these telegrams to be on the line, too short
            // for any follow-up.
            bench.services.clock.RunFor(100);

            EXPECT_EQ(bench.services.Telegrams(),
                      (std::vector<Bytes>{mode == kAddressModePrimary ? c.primaryMode
                                                                      : c.secondaryMode}));
            EXPECT_EQ(bench.services.engine.m_bSearchActive, !c.clearsSearch);
            EXPECT_TRUE(bench.services.prompts.messages.empty());
        }
    }
}

TEST(DataCommandsTest, AcknowledgedPrimaryAddressIsTakenOverAndReadTwoSecondsLater) {
    struct Case {
        const char* name;
        int addressMode;
        Bytes write;
        Bytes read;
    };
    const Case cases[] = {
        {"Primär",
         kAddressModePrimary,
         {0x68, 0x06, 0x06, 0x68, 0x73, 0x01, 0x51, 0x01, 0x7A, 0x03, 0x43, 0x16},
         {0x10, 0x7B, 0x03, 0x7E, 0x16}},
        {"Sekundär",
         kAddressModeSecondary,
         {0x68, 0x06, 0x06, 0x68, 0x73, 0xFD, 0x51, 0x01, 0x7A, 0x03, 0x3F, 0x16},
         {0x10, 0x7B, 0xFD, 0x78, 0x16}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bench bench;
        if (c.addressMode == kAddressModeSecondary) {
            bench.SelectMeter("12345678");
        }
        // The heat meter answered from 1; the operator moves it to the free address 3.
        bench.ShowMeter(1, 1);
        bench.Enter(CDialogData::kPrimaryAddress, "3");

        bench.Click(CDialogData::kPrimaryAddressWrite);
        const std::int64_t ackMs = bench.RunUntilAcknowledged();
        bench.services.clock.RunPosted();
        EXPECT_EQ(bench.services.primaryUpdates, (Bytes{3}));

        const std::int64_t readWire = bench.services.bus->WireTimeMs(5);
        bench.services.clock.RunFor(2000 + readWire - 1);
        EXPECT_EQ(bench.SentTelegrams().size(), 1u) << "read before the meter took its address";
        bench.services.clock.RunFor(1);
        const auto telegrams = bench.SentTelegrams();
        ASSERT_EQ(telegrams.size(), 2u);
        EXPECT_EQ(telegrams[0].bytes, c.write);
        EXPECT_EQ(telegrams[1].bytes, c.read);
        EXPECT_EQ(telegrams[1].timeMs, ackMs + 2000 + readWire);

        // The meter answers the read at its new address.
        bench.services.clock.RunFor(1000);
        EXPECT_EQ(bench.services.bus->Meter(0).Identity().primaryAddress, 3);
        EXPECT_EQ(bench.services.decodedFrames, 1);
        EXPECT_EQ(bench.services.primaryUpdates, (Bytes{3}));
    }
}

TEST(DataCommandsTest, AcknowledgedSecondaryAddressIsTakenOverAndReadTwoSecondsLater) {
    Bench bench;
    bench.ShowMeter(1, 1);
    bench.Enter(CDialogData::kSecondaryAddress, "87654321");

    bench.Click(CDialogData::kSecondaryAddressWrite);
    const std::int64_t ackMs = bench.RunUntilAcknowledged();
    bench.services.clock.RunPosted();
    EXPECT_EQ(bench.services.secondaryUpdates, (std::vector<std::string>{"87654321"}));

    bench.services.clock.RunFor(3000);
    const auto telegrams = bench.SentTelegrams();
    ASSERT_EQ(telegrams.size(), 2u);
    EXPECT_EQ(telegrams[1].bytes, (Bytes{0x10, 0x7B, 0x01, 0x7C, 0x16}));
    EXPECT_EQ(telegrams[1].timeMs, ackMs + 2000 + bench.services.bus->WireTimeMs(5));
    EXPECT_EQ(bench.services.bus->Meter(0).Identity().identification, 0x87654321u);
    EXPECT_EQ(bench.services.decodedFrames, 1);
}

TEST(DataCommandsTest, ShorterSecondaryAddressGoesIntoTheListPaddedAsIntoTheTelegram) {
    Bench bench;
    bench.ShowMeter(1, 1);
    bench.Enter(CDialogData::kSecondaryAddress, "4711");
    bench.Click(CDialogData::kSecondaryAddressWrite);
    bench.RunUntilAcknowledged();
    bench.services.clock.RunPosted();
    EXPECT_EQ(bench.services.secondaryUpdates, (std::vector<std::string>{"00004711"}));
    EXPECT_EQ(bench.services.bus->Meter(0).Identity().identification, 0x00004711u);
}

TEST(DataCommandsTest, BaudRateIsSyncedThreeSecondsAfterTheAcknowledgementAndReadAtTheNewRate) {
    Bench bench;
    bench.ShowMeter(1, 1);
    bench.page.BaudCombo()->setCurrentIndex(kBaud4800Index);

    bench.Click(CDialogData::kBaudRateWrite);
    const std::int64_t ackMs = bench.RunUntilAcknowledged();
    bench.services.clock.RunFor(2999);
    EXPECT_TRUE(bench.services.baudSyncs.empty());
    // What the list shows by now does not matter: the meter switched to what was written.
    bench.page.BaudCombo()->setCurrentIndex(0);
    bench.services.clock.RunFor(1);
    EXPECT_EQ(bench.services.baudSyncs, (std::vector<std::string>{"4800"}));
    EXPECT_EQ(bench.services.syncedAtMs, (std::vector<std::int64_t>{ackMs + 3000}));

    bench.services.clock.RunFor(2000);
    const auto telegrams = bench.SentTelegrams();
    ASSERT_EQ(telegrams.size(), 2u);
    EXPECT_EQ(telegrams[0].bytes, (Bytes{0x68, 0x03, 0x03, 0x68, 0x73, 0x01, 0xBC, 0x30, 0x16}));
    EXPECT_EQ(telegrams[0].baud, 2400);
    EXPECT_EQ(telegrams[1].bytes, (Bytes{0x10, 0x7B, 0x01, 0x7C, 0x16}));
    EXPECT_EQ(telegrams[1].baud, 4800);
    EXPECT_EQ(telegrams[1].timeMs, ackMs + 3000 + bench.services.bus->WireTimeMs(5));
    EXPECT_EQ(bench.services.decodedFrames, 1);
}

TEST(DataCommandsTest, UnacknowledgedWritesChangeNothingAndReadNothing) {
    struct Case {
        const char* name;
        int button;
        int baudIndex;
        std::size_t telegrams;
    };
    const Case cases[] = {
        {"Primäradresse", CDialogData::kPrimaryAddressWrite, kBaud4800Index, 1},
        {"Sekundäradresse", CDialogData::kSecondaryAddressWrite, kBaud4800Index, 1},
        {"Baudrate", CDialogData::kBaudRateWrite, kBaud4800Index, 1},
        {"Baudrate ohne Auswahl", CDialogData::kBaudRateWrite, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bench bench;
        // No meter listens at 99.
        bench.ShowMeter(99, 99);
        bench.Enter(CDialogData::kSecondaryAddress, "87654321");
        bench.page.BaudCombo()->setCurrentIndex(c.baudIndex);

        bench.Click(c.button);
        bench.services.clock.RunFor(20000);

        EXPECT_EQ(bench.services.Telegrams().size(), c.telegrams);
        EXPECT_TRUE(bench.services.primaryUpdates.empty());
        EXPECT_TRUE(bench.services.secondaryUpdates.empty());
        EXPECT_TRUE(bench.services.baudSyncs.empty());
        EXPECT_TRUE(bench.services.prompts.messages.empty());
    }
}

TEST(DataCommandsTest, TooLongSecondaryAddressStopsBothAddressWrites) {
    Bench bench;
    bench.ShowMeter(1, 1);
    bench.Enter(CDialogData::kSecondaryAddress, "123456789");

    for (const int button :
         {CDialogData::kPrimaryAddressWrite, CDialogData::kSecondaryAddressWrite}) {
        bench.services.prompts.messages.clear();
        bench.Click(button);
        bench.services.clock.RunFor(5000);
        ASSERT_EQ(bench.services.prompts.messages.size(), 1u);
        EXPECT_EQ(bench.services.prompts.messages[0].text, kEightChars);
    }
    EXPECT_TRUE(bench.services.Telegrams().empty());
}

TEST(DataCommandsTest, TypedTelegramGoesOutWithItsChecksumSlotFilled) {
    struct Case {
        const char* text;
        Bytes sent;  // empty: refused
    };
    const Case cases[] = {
        {"107B05CS16", {0x10, 0x7B, 0x05, 0x80, 0x16}},
        // Any pair holds the checksum's place.
        {"107B05XY16", {0x10, 0x7B, 0x05, 0x80, 0x16}},
        // Both length bytes from one token, n - 6 for the 9 bytes.
        {"68LLLL6873FD50CS16", {0x68, 0x03, 0x03, 0x68, 0x73, 0xFD, 0x50, 0xC0, 0x16}},
        // The last odd character is dropped.
        {"107B05CS16F", {0x10, 0x7B, 0x05, 0x80, 0x16}},
        {"1040", {}},
        {"", {}},
        // A character that is no hexadecimal digit outside the LL and CS slots.
        {"107G05CS16", {}},
        {"10 7B 05 CS 16", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Bench bench;
        bench.Enter(CDialogData::kCustomString, c.text);

        bench.Click(CDialogData::kSend);
        bench.services.clock.RunFor(100);

        if (c.sent.empty()) {
            EXPECT_TRUE(bench.services.Telegrams().empty());
            ASSERT_EQ(bench.services.prompts.messages.size(), 1u);
            EXPECT_EQ(bench.services.prompts.messages[0].icon, MessageIcon::Warning);
        } else {
            EXPECT_EQ(bench.services.Telegrams(), (std::vector<Bytes>{c.sent}));
            EXPECT_TRUE(bench.services.prompts.messages.empty());
        }
    }
}

TEST(DataCommandsTest, CustomStringListOffersHintsAndAppendsTheChosenPiece) {
    Bench bench;
    QComboBox* custom = bench.page.Control<QComboBox>(CDialogData::kCustomString);
    auto choose = [custom](const char* hint) {
        custom->showPopup();
        const int row = custom->findText(QString::fromUtf8(hint));
        ASSERT_GE(row, 0) << hint;
        custom->view()->setCurrentIndex(custom->model()->index(row, 0));
        QTest::keyClick(custom->view(), Qt::Key_Return);
    };

    bench.Enter(CDialogData::kCustomString, "107B");
    custom->showPopup();
    EXPECT_EQ(custom->count(), 8);
    EXPECT_EQ(custom->itemText(1), QString::fromUtf8("0x68 + Länge + Länge + 0x68"));
    EXPECT_EQ(custom->currentText(), "107B");
    custom->hidePopup();

    choose("Checksumme + Endbyte");
    EXPECT_EQ(custom->currentText(), "107BCS16");
    ASSERT_EQ(custom->count(), 1);
    EXPECT_EQ(custom->itemText(0), "107BCS16");

    // Typed by the operator, then pieces from the list.
    QLineEdit* edit = custom->lineEdit();
    edit->clear();
    QTest::keyClicks(edit, "68");
    choose("0x68 + Länge + Länge + 0x68");
    EXPECT_EQ(custom->currentText(), "6868LLLL68");
    edit->clear();
    choose("0x68 + Länge + Länge + 0x68");
    choose("C-Feld: 0x73");
    EXPECT_EQ(custom->currentText(), "68LLLL6873");
    custom->showPopup();
    EXPECT_EQ(custom->count(), 8);
    EXPECT_EQ(custom->currentText(), "68LLLL6873");
    custom->hidePopup();
    choose("Checksumme + Endbyte");

    bench.Click(CDialogData::kSend);
    bench.services.clock.RunFor(100);
    EXPECT_EQ(bench.services.Telegrams(),
              (std::vector<Bytes>{{0x68, 0x01, 0x01, 0x68, 0x73, 0x73, 0x16}}));
}

TEST(DataCommandsTest, PollingReadsAtOnceAndThenEveryIntervalUntilStop) {
    Bench bench;
    bench.ShowMeter(1, 1);
    bench.Enter(CDialogData::kPollInterval, "1");
    bench.services.engine.m_bSearchActive = true;

    bench.Click(CDialogData::kPoll);
    EXPECT_FALSE(bench.page.Button(CDialogData::kPoll)->isEnabled());
    EXPECT_TRUE(bench.page.Button(CDialogData::kStop)->isEnabled());
    EXPECT_FALSE(bench.services.engine.m_bSearchActive);
    bench.services.clock.RunFor(3500);
    bench.Click(CDialogData::kStop);
    EXPECT_TRUE(bench.page.Button(CDialogData::kPoll)->isEnabled());
    EXPECT_FALSE(bench.page.Button(CDialogData::kStop)->isEnabled());
    bench.services.clock.RunFor(5000);

    const auto telegrams = bench.SentTelegrams();
    ASSERT_EQ(telegrams.size(), 4u);
    const std::int64_t wire = bench.services.bus->WireTimeMs(5);
    for (std::size_t i = 0; i < telegrams.size(); ++i) {
        EXPECT_EQ(telegrams[i].bytes, (Bytes{0x10, 0x7B, 0x01, 0x7C, 0x16}));
        EXPECT_EQ(telegrams[i].timeMs, static_cast<std::int64_t>(i) * 1000 + wire);
    }
    EXPECT_FALSE(bench.services.engine.IsPolling());
    EXPECT_EQ(bench.services.decodedFrames, 4);
}

TEST(DataCommandsTest, PollingIntervalOutsideOneTo60000IsRefused) {
    for (const char* interval : {"0", "60001"}) {
        SCOPED_TRACE(interval);
        Bench bench;
        bench.ShowMeter(1, 1);
        bench.Enter(CDialogData::kPollInterval, interval);

        bench.Click(CDialogData::kPoll);
        bench.services.clock.RunFor(3000);

        ASSERT_EQ(bench.services.prompts.messages.size(), 1u);
        EXPECT_EQ(bench.services.prompts.messages[0].text, kPollRange);
        EXPECT_FALSE(bench.services.engine.IsPolling());
        EXPECT_TRUE(bench.page.Button(CDialogData::kPoll)->isEnabled());
        EXPECT_FALSE(bench.page.Button(CDialogData::kStop)->isEnabled());
        EXPECT_TRUE(bench.services.Telegrams().empty());
    }
}

TEST(DataCommandsTest, PollingDoesNotStartAfterAnyFailedFieldCheck) {
    Bench bench;
    bench.ShowMeter(1, 1);
    bench.Enter(CDialogData::kPrimaryAddress, "300");
    bench.Enter(CDialogData::kPollInterval, "5");

    bench.Click(CDialogData::kPoll);
    bench.services.clock.RunFor(10000);

    ASSERT_EQ(bench.services.prompts.messages.size(), 1u);
    EXPECT_EQ(bench.services.prompts.messages[0].text,
              "Geben Sie eine ganze Zahl zwischen 0 und 255 ein.");
    EXPECT_FALSE(bench.services.engine.IsPolling());
    EXPECT_TRUE(bench.services.Telegrams().empty());
}

}  // namespace
}  // namespace qexconf::page_testing
