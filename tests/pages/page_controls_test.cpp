/*
 * Checks the four device pages as they stand after construction: which controls exist, with what
 * id, class, caption, group and state, then default buttons, key filters and some reactions of the
 * network page. Expectations are tables. ExpectControls looks up the control of each row and then
 * compares the ids found on the page with those in the table, so an extra control fails as well as
 * a missing one; ExpectLabels finds labels by text instead. Ids repeat across pages, 1006 being a
 * field on both the network and the generic page, so a lookup needs its page.
 */
#include <set>
#include <vector>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "controls/my_group.h"
#include "fake_services.h"
#include "operator/prompts.h"
#include "page_test_support.h"
#include "pages/dialog_data.h"
#include "pages/dialog_device.h"
#include "pages/dialog_noxa.h"
#include "pages/dialog_qex.h"

namespace {

// toStdString gives UTF-8, which the umlauts in the expected literals are compared with.
std::string Std(const QString& text) {
    return text.toStdString();
}

// Adding a control with an id to a page means adding a row to its table, or the set comparison at
// the end fails.
void ExpectControls(QWidget& page, const std::vector<ExpectedControl>& table) {
    std::set<int> expectedIds;
    for (const ExpectedControl& expected : table) {
        SCOPED_TRACE(expected.id);
        expectedIds.insert(expected.id);
        QWidget* control = Ctrl<QWidget>(page, expected.id);
        // A failed ASSERT leaves this function but not the calling test: the remaining rows are
        // skipped, while the caller's later checks still run.
        ASSERT_NE(control, nullptr);
        // Checks the lookup in the other direction, from the control back to its id.
        EXPECT_EQ(CtrlIdOf(control), expected.id);
        // inherits also accepts a subclass, so a row may name a base class; the real class is
        // printed on failure.
        EXPECT_TRUE(control->inherits(expected.kind)) << control->metaObject()->className();
        // nullptr means that the caption is not checked, while an empty string demands an empty
        // caption.
        if (expected.caption != nullptr) {
            EXPECT_EQ(Std(CaptionOf(control)), expected.caption);
        }
        EXPECT_EQ(control->isEnabled(), expected.enabled);
        // isVisible would be false for every control here, since the callers do not show the page.
        // isHidden tells whether the control itself was hidden.
        EXPECT_EQ(!control->isHidden(), expected.visible);
        // The path names the enclosing groups from the page inwards, joined with a slash; it is
        // empty for a control in no group.
        EXPECT_EQ(Std(GroupPathOf(control, &page)), expected.groups);
    }
    std::set<int> pageIds;
    for (const QWidget* child : page.findChildren<QWidget*>()) {
        // A negative id marks a widget without one, such as a plain label, which is no concern of
        // the table.
        if (CtrlIdOf(child) >= 0) {
            pageIds.insert(CtrlIdOf(child));
        }
    }
    EXPECT_EQ(pageIds, expectedIds);
}

// Text and group are matched together, because the same text can stand in more than one group.
// Labels that are not listed are not reported.
void ExpectLabels(QWidget& page, const std::vector<ExpectedLabel>& table) {
    for (const ExpectedLabel& expected : table) {
        SCOPED_TRACE(expected.text);
        int found = 0;
        for (const QLabel* label : page.findChildren<QLabel*>()) {
            if (Std(label->text()) == expected.text &&
                Std(GroupPathOf(label, &page)) == expected.groups) {
                ++found;
            }
        }
        // 0 means missing or in another group, 2 or more means a duplicate.
        EXPECT_EQ(found, 1);
    }
}

TEST(NetworkPage, HasEveryControlWithItsIdCaptionGroupAndInitialState) {
    qexconf::CScriptedPrompts prompts;
    // Unlike the three other pages, this one is built without main services.
    CDialogDevice page(prompts);
    // Field 1007 starts disabled because primary addressing is preselected and the ID belongs to
    // secondary addressing. The caption of an edit is not its text: 1006 has an empty caption
    // here, yet shows 254 below.
    ExpectControls(
        page,
        {
            {1004, "QLabel", "Suche der am M-Bus angeschlossenen Geräte", true, true, ""},
            {1005, "QComboBox", nullptr, true, true, "Kommunikationsparameter"},
            {1008, "QComboBox", nullptr, true, true, "Kommunikationsparameter"},
            {1009, "QRadioButton", "Primär", true, true, "M-Bus-Adressierung/Adressierungsart"},
            {1010, "QRadioButton", "Sekundär", true, true, "M-Bus-Adressierung/Adressierungsart"},
            {1011, "QPushButton", "Start", true, true, "M-Bus-Adressierung/Netzwerk-Scan"},
            {1012, "QPushButton", "Stop", false, true, "M-Bus-Adressierung/Netzwerk-Scan"},
            {1014, "QProgressBar", nullptr, true, true, "M-Bus-Adressierung/Netzwerk-Scan"},
            {1006, "QLineEdit", "", true, true, "M-Bus-Adressierung/Gerät suchen"},
            {1007, "QLineEdit", "", false, true, "M-Bus-Adressierung/Gerät suchen"},
            {1013, "QPushButton", "Suchen", true, true, "M-Bus-Adressierung/Gerät suchen"},
            {1015, "QLabel", "", true, true, "M-Bus-Adressierung/Gerät suchen"},
            {1051, "CEditGrid", nullptr, true, true, "M-Bus-Geräte"},
            {1016, "QPushButton", "Speichern", true, true, "M-Bus-Geräte/Zählerliste"},
            {1017, "QPushButton", "Laden", true, true, "M-Bus-Geräte/Zählerliste"},
            {1018, "QPushButton", "Hinzufügen", true, true, "M-Bus-Geräte/Zähler"},
            {1019, "QPushButton", "Löschen", true, true, "M-Bus-Geräte/Zähler"},
            {1021, "QPushButton", "Aktivieren", true, true, "M-Bus-Geräte/Zähler"},
        });
    ExpectLabels(page, {
                           {"COM-Port:", "Kommunikationsparameter"},
                           {"Baudrate:", "Kommunikationsparameter"},
                           {"Prim. Adr.", "M-Bus-Adressierung/Gerät suchen"},
                           {"0-250, 254-Broadcast", "M-Bus-Adressierung/Gerät suchen"},
                           {"ID", "M-Bus-Adressierung/Gerät suchen"},
                       });
    // Edit fields show the members' start values.
    EXPECT_EQ(Std(Ctrl<QLineEdit>(page, 1006)->text()), "254");
    // F is the wildcard digit, so eight of them stand for any ID.
    EXPECT_EQ(Std(Ctrl<QLineEdit>(page, 1007)->text()), "FFFFFFFF");
    EXPECT_TRUE(Ctrl<QAbstractButton>(page, 1009)->isChecked());
}

TEST(GenericPage, HasEveryControlWithItsIdCaptionGroupAndInitialState) {
    qexconf::page_testing::FakeServices services;
    // The page gets its own prompts, apart from those inside FakeServices.
    qexconf::CScriptedPrompts prompts;
    CDialogData page(services, prompts);
    const char* params = "Allgemeine M-Bus-Parameter";
    const char* telegram = "M-Bus-Telegramm";
    const char* data = "M-Bus-Daten";
    // Three buttons share the caption "<--Schreiben", so it is the ids that tell them apart.
    ExpectControls(page, {
                             {1004, "QLabel", "Allgemeines M-Bus-Gerät", true, true, ""},
                             {1006, "CColorEdit", nullptr, true, true, params},
                             {1013, "QPushButton", "<--Schreiben", true, true, params},
                             {1007, "CColorEdit", nullptr, true, true, params},
                             {1014, "QPushButton", "<--Schreiben", true, true, params},
                             {1028, "QComboBox", nullptr, true, true, params},
                             {1003, "QPushButton", "<--Schreiben", true, true, params},
                             {1008, "QLineEdit", nullptr, false, true, params},
                             {1009, "QLineEdit", nullptr, false, true, params},
                             {1029, "QLineEdit", nullptr, false, true, params},
                             {1030, "QPushButton", "SND_NKE", true, true, telegram},
                             {1031, "QPushButton", "Appl. Reset", true, true, telegram},
                             {1034, "QPushButton", "REQ_UD1", true, true, telegram},
                             {1035, "QPushButton", "REQ_UD2", true, true, telegram},
                             {1032, "QComboBox", nullptr, true, true, telegram},
                             {1033, "QPushButton", "Senden", true, true, telegram},
                             {1052, "CMsflexgriddata", nullptr, true, true, data},
                             {1070, "QPushButton", "Lesen", true, true, data},
                             {1066, "QPushButton", "Pollen", true, true, data},
                             {1067, "QPushButton", "Stop", false, true, data},
                             {1068, "QLineEdit", nullptr, true, true, data},
                         });
    ExpectLabels(page, {
                           {"Primäradresse", params},
                           {"Sekundäradresse", params},
                           {"Baudrate", params},
                           {"Hersteller", params},
                           {"Version", params},
                           {"Medium", params},
                           {"Custom-String", telegram},
                           {"Zeitintervall (Sek)", data},
                       });
    // The records grid has no in-place editing; the free-text telegram list does.
    EXPECT_FALSE(page.Control(1052)->inherits("CEditGrid"));
    EXPECT_TRUE(Ctrl<QComboBox>(page, 1032)->isEditable());
    for (int id : {1008, 1009, 1029}) {
        // Disabled and read-only are separate states: the table checks the first, this line the
        // second, which would still hold if the fields were enabled.
        EXPECT_TRUE(Ctrl<QLineEdit>(page, id)->isReadOnly()) << id;
    }
    // The poll interval, in seconds.
    EXPECT_EQ(Std(Ctrl<QLineEdit>(page, 1068)->text()), "5");
}

TEST(PulseCounterPage, HasEveryControlWithItsIdCaptionGroupAndInitialState) {
    qexconf::page_testing::FakeServices services;
    qexconf::CScriptedPrompts prompts;
    CDialogQEX page(services, prompts);
    const char* params = "Allgemeine M-Bus-Parameter";
    // Two group boxes carry this title, 1023 and 1073, so the group path alone does not tell which
    // of them a control lies in.
    const char* counters = "PX-40A-Zählerdaten";
    // "Setzen", the two counter write buttons and the save interval start disabled, while "Lesen",
    // "Pollen" and "Loggen" can be used at once.
    ExpectControls(
        page, {
                  {1039, "CColorEdit", nullptr, true, true, params},
                  {1040, "QPushButton", "<--Schreiben", true, true, params},
                  {1041, "CColorEdit", nullptr, false, true, params},
                  {1042, "QPushButton", "<--Schreiben", false, true, params},
                  {1043, "QComboBox", nullptr, true, true, params},
                  {1044, "QPushButton", "<--Schreiben", true, true, params},
                  {1046, "QLineEdit", nullptr, false, true, params},
                  {1048, "QLineEdit", nullptr, false, true, params},
                  {1047, "QLineEdit", nullptr, false, true, params},
                  {1045, "QPushButton", "Setzen", false, true, "Schreibschutz"},
                  {1050, "QPushButton", "Aktualisieren", true, true, "Schreibschutz"},
                  {1023, "QGroupBox", counters, true, true, ""},
                  {1011, "CEditGrid", nullptr, true, true, counters},
                  {1018, "QPushButton", "Zählerstand schreiben", false, true, counters},
                  {1019, "QPushButton", "Impulskonstante schreiben", false, true, counters},
                  {1061, "CImage", nullptr, true, true, ""},
                  {1063, "CImage", nullptr, true, false, ""},
                  {1012, "CColorEdit", nullptr, false, true, "Speicherintervall (sek)"},
                  {1016, "QPushButton", "<--Schreiben", false, true, "Speicherintervall (sek)"},
                  {1073, "QGroupBox", counters, true, true, ""},
                  {1035, "QPushButton", "Lesen", true, true, counters},
                  {1036, "QPushButton", "Pollen", true, true, counters},
                  {1037, "QPushButton", "Stop", false, true, counters},
                  {1038, "QPushButton", "Loggen", true, true, counters},
                  {1013, "QLineEdit", nullptr, true, true, counters},
                  {1049, "QCheckBox", " M-Bus Gerät", true, true, "Alternativ"},
                  {1070, "CLabel1", "FENRIK PX-40A", true, true, ""},
                  {1071, "CLabel1", "M-BUS S0 Impuls Zähler", true, true, ""},
                  {1072, "CImage", nullptr, true, true, ""},
              });
    ExpectLabels(page, {
                           {"Primäradresse", params},
                           {"Sekundäradresse", params},
                           {"Baudrate", params},
                           {"Hersteller", params},
                           {"Medium", params},
                           {"Version", params},
                           {"Zeitintervall (Sek)", counters},
                       });
    // The two device pictures share one place; only one of them is ever shown.
    EXPECT_EQ(page.Control(1061)->geometry(), page.Control(1063)->geometry());
    // family() gives the name that was asked for, even where the font is not installed, so the
    // check does not depend on the machine's fonts.
    EXPECT_EQ(page.Control(1070)->font().family().toStdString(), "Calibri");
    EXPECT_FALSE(Ctrl<QAbstractButton>(page, 1049)->isChecked());
    // Start values in seconds: 60 for the save interval here, 5 for the poll interval on the next
    // line.
    EXPECT_EQ(Std(Ctrl<QLineEdit>(page, 1012)->text()), "60");
    EXPECT_EQ(Std(Ctrl<QLineEdit>(page, 1013)->text()), "5");
}

TEST(NoxaPage, HasEveryControlWithItsIdCaptionGroupAndInitialState) {
    qexconf::page_testing::FakeServices services;
    qexconf::CScriptedPrompts prompts;
    CDialogNOXA page(services, prompts);
    const char* params = "Allgemeine M-Bus-Parameter";
    // A variable rather than a literal argument, because the eight status boxes are appended
    // below. List 1097 starts enabled although its write button and the group around it are
    // disabled: it is no child of the group, so the group's state does not reach it.
    std::vector<ExpectedControl> table = {
        {1099, "QComboBox", nullptr, false, true, params},
        {1077, "QPushButton", "<--Schreiben", false, true, params},
        {1075, "QLineEdit", nullptr, false, true, params},
        {1078, "QPushButton", "<--Schreiben", false, false, params},
        {1076, "QComboBox", nullptr, false, true, params},
        {1079, "QPushButton", "<--Schreiben", false, true, params},
        {1082, "QLineEdit", nullptr, false, true, params},
        {1083, "QLineEdit", nullptr, false, true, params},
        {1084, "QLineEdit", nullptr, false, true, params},
        {1080, "QPushButton", "Schreibschutz", false, true, params},
        {1096, "QPushButton", "NOXA Neustart", false, true, params},
        {1023, "QGroupBox", "NOXA-Zählerdaten", true, true, ""},
        {1085, "CEditGrid", nullptr, true, true, "NOXA-Zählerdaten"},
        {1092, "QPushButton", "Zähler zurücksetzen", false, true, "NOXA-Zählerdaten"},
        {1024, "QGroupBox", "Herstellerdaten", true, true, ""},
        {1095, "CEditGrid", nullptr, true, true, "Herstellerdaten"},
        // The commands of the two tooltip groups lie over them, not inside them.
        {1110, "CMyGroup", "S0 Konfigurierung", false, true, ""},
        {1097, "QComboBox", nullptr, true, true, ""},
        {1098, "QPushButton", "<--Schreiben", false, true, ""},
        {1109, "CMyGroup", "Wandlerverhältnis (5 - 1200)", false, true, ""},
        {1093, "CColorEdit", nullptr, false, true, ""},
        {1094, "QPushButton", "<--Schreiben", false, true, ""},
        {1081, "QGroupBox", "Status", true, true, ""},
        {1073, "QGroupBox", "NOXA Abfrage", true, true, ""},
        {1086, "QPushButton", "Lesen", true, true, "NOXA Abfrage"},
        {1088, "QPushButton", "Pollen", true, true, "NOXA Abfrage"},
        {1087, "QPushButton", "Stop", false, true, "NOXA Abfrage"},
        {1089, "QPushButton", "Loggen", false, false, "NOXA Abfrage"},
        {1090, "QLineEdit", nullptr, true, true, "NOXA Abfrage"},
        {1091, "QCheckBox", " M-Bus Gerät", true, true, "Alternativ"},
        {1070, "CLabel1", "NOXA", true, true, ""},
        {1071, "CLabel1", "M-BUS Energiezähler", true, true, ""},
    };
    // Captions run against the ids: index 0 gives 1100 with "8", index 7 gives 1107 with "1".
    const char* bitCaptions[] = {"8", "7", "6", "5", "4", "3", "2", "1"};
    for (int index = 0; index < 8; ++index) {
        table.push_back({1100 + index, "QCheckBox", bitCaptions[index], false, true, "Status"});
    }
    ExpectControls(page, table);
    ExpectLabels(page, {
                           {"Primäradresse", params},
                           {"Sekundäradresse", params},
                           {"Baudrate", params},
                           {"Hersteller", params},
                           {"Medium", params},
                           {"Version", params},
                           {"Zeitintervall (Sek)", "NOXA Abfrage"},
                       });
    EXPECT_TRUE(Ctrl<QLineEdit>(page, 1075)->isReadOnly());
    // The tooltip tells which address the ratio belongs to: 4, 8 and 12 are the base addresses 1,
    // 5 and 9 plus 3.
    EXPECT_EQ(Std(page.Control<CMyGroup>(CDialogNOXA::kRatioGroup)->toolTip()),
              "für die Basisadresse + 3 (4, 8, 12, ...)");
    EXPECT_EQ(Std(page.Control<CMyGroup>(CDialogNOXA::kS0Group)->toolTip()),
              "für die Basisadresse (1, 5, 9, ...)");
    // Nothing but coordinates ties these controls to their group, so moving the group means moving
    // them too. geometry() is relative to the parent, so the comparison needs the group and its
    // controls to share one.
    for (int id : {1097, 1098}) {
        EXPECT_TRUE(page.Control<CMyGroup>(CDialogNOXA::kS0Group)
                        ->geometry()
                        .contains(page.Control(id)->geometry()))
            << id;
    }
    // The same tie by position for the ratio edit and its write button.
    for (int id : {1093, 1094}) {
        EXPECT_TRUE(page.Control<CMyGroup>(CDialogNOXA::kRatioGroup)
                        ->geometry()
                        .contains(page.Control(id)->geometry()))
            << id;
    }
    // StatusBox counts the other way from the ids: box n has the id 1107 - n and the caption n +
    // 1, so box 7 is 1100 with "8" and box 0 is 1107 with "1".
    EXPECT_EQ(static_cast<QWidget*>(page.StatusBox(7)), page.Control(1100));
    EXPECT_EQ(static_cast<QWidget*>(page.StatusBox(0)), page.Control(1107));
}

// In a Qt dialog Enter presses the default button, so a changed default would make Enter start
// another command.
TEST(Pages, EachHasExactlyOneDefaultButton) {
    qexconf::page_testing::FakeServices services;
    qexconf::CScriptedPrompts prompts;
    CDialogDevice network(prompts);
    CDialogData generic(services, prompts);
    CDialogQEX pulse(services, prompts);
    CDialogNOXA noxa(services, prompts);
    // The default is the scan's "Start" on the network page and "Lesen" on the other three.
    const struct {
        QWidget* page;
        int defaultId;
    } cases[] = {{&network, 1011}, {&generic, 1070}, {&pulse, 1035}, {&noxa, 1086}};
    for (const auto& c : cases) {
        // All defaults are collected instead of testing the expected button alone, so a missing
        // default and a second one both fail, and the list shows which ids are involved.
        std::vector<int> defaults;
        for (const QPushButton* button : c.page->findChildren<QPushButton*>()) {
            if (button->isDefault()) {
                defaults.push_back(CtrlIdOf(button));
            }
        }
        EXPECT_EQ(defaults, std::vector<int>{c.defaultId});
    }
}

TEST(Pages, NumberEditsAcceptDigitsOnly) {
    qexconf::page_testing::FakeServices services;
    qexconf::CScriptedPrompts prompts;
    CDialogDevice network(prompts);
    CDialogData generic(services, prompts);
    CDialogQEX pulse(services, prompts);
    CDialogNOXA noxa(services, prompts);
    const struct {
        QWidget* page;
        std::vector<int> ids;
    } cases[] = {
        {&network, {1006}},
        {&generic, {1006, 1007, 1068}},
        {&pulse, {1012, 1013, 1039, 1041, 1047, 1048}},
        {&noxa, {1083, 1084, 1090, 1093}},
    };
    for (const auto& c : cases) {
        for (int id : c.ids) {
            auto* edit = Ctrl<QLineEdit>(*c.page, id);
            ASSERT_NE(edit, nullptr) << id;
            // A disabled or read-only field takes no typed keys, so both states are lifted first,
            // whatever the page set.
            edit->setEnabled(true);
            edit->setReadOnly(false);
            // Takes away the start value, such as 60 or 5, which would otherwise remain in the
            // result.
            edit->clear();
            // Sent key by key, because setText can put in text that typing cannot. Of the seven
            // keys 1, 2 and 3 remain; the letters, the minus and the space are dropped one at a
            // time without blocking the digits after them.
            QTest::keyClicks(edit, "1a2-3 x");
            EXPECT_EQ(Std(edit->text()), "123") << id;
        }
    }
    // The search ID takes wildcard digits F and at most eight characters.
    Ctrl<QLineEdit>(network, 1007)->setEnabled(true);
    Ctrl<QLineEdit>(network, 1007)->clear();
    // Ten characters are typed: the first eight stay and the closing 99 is dropped.
    QTest::keyClicks(Ctrl<QLineEdit>(network, 1007), "12FF34FF99");
    EXPECT_EQ(Std(Ctrl<QLineEdit>(network, 1007)->text()), "12FF34FF");
}

// A click switches the two fields at once but leaves the member alone. In the other direction,
// setting the member and refreshing moves the radio button but not the fields.
TEST(NetworkPage, AddressModeSwitchesBetweenAddressAndIdField) {
    qexconf::CScriptedPrompts prompts;
    CDialogDevice page(prompts);
    // Mouse clicks follow, so the page is shown first.
    page.show();
    // 1010 is "Sekundär", 1009 further down is "Primär".
    QTest::mouseClick(Ctrl<QAbstractButton>(page, 1010), Qt::LeftButton);
    EXPECT_FALSE(Ctrl<QLineEdit>(page, 1006)->isEnabled());
    EXPECT_TRUE(Ctrl<QLineEdit>(page, 1007)->isEnabled());
    // The member follows only at the next take-over.
    EXPECT_EQ(page.m_LineSettings.addressMode, 0);
    QTest::mouseClick(Ctrl<QAbstractButton>(page, 1009), Qt::LeftButton);
    EXPECT_TRUE(Ctrl<QLineEdit>(page, 1006)->isEnabled());
    EXPECT_FALSE(Ctrl<QLineEdit>(page, 1007)->isEnabled());

    // A refresh to "Sekundär" (a hand-added row was double-clicked) leaves the fields alone.
    page.m_LineSettings.addressMode = 1;
    // Afterwards the button says "Sekundär" while the address field is still the enabled one: a
    // click switches the fields, a refresh does not.
    page.RefreshControls();
    EXPECT_TRUE(Ctrl<QAbstractButton>(page, 1010)->isChecked());
    EXPECT_TRUE(Ctrl<QLineEdit>(page, 1006)->isEnabled());
}

TEST(NetworkPage, ChoosingABaudRateOrPortChoosesTheLineSettings) {
    qexconf::CScriptedPrompts prompts;
    CDialogDevice page(prompts);
    page.InitControls();
    // Every signal is kept, so a second one for the same choice would be noticed.
    std::vector<qexconf::LineSettings> chosen;
    QObject::connect(&page, &CDialogDevice::LineSettingsChosen,
                     [&](const qexconf::LineSettings& settings) { chosen.push_back(settings); });
    // Qt reports a changed index when it differs from the current one, so 4 must not be the start
    // value.
    page.BaudCombo()->setCurrentIndex(4);
    // ASSERT, because back() must not be called on an empty vector.
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen.back().baudIndex, 4);
    // The page's own copy must agree with the settings it has just announced.
    EXPECT_EQ(page.m_LineSettings.baudIndex, 4);
}

}  // namespace
