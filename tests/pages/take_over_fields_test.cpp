/*
 * Fills the controls of four configuration pages, calls TakeOverFields and compares the return
 * value, the recorded prompts and the page members with what is expected. The table tests hand
 * RunCases a valid set of entries and a list of cases; each case lays its own entries over the
 * valid set on a new page. After a failed take-over the members show which fields were already
 * taken and which still hold their start value, so the tables pin down the order in which a page
 * reads and checks its fields. The last test goes the other way, from the members through
 * RefreshControls to the controls.
 */
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include <gtest/gtest.h>

#include "controls/color_edit.h"
#include "fake_services.h"
#include "operator/prompts.h"
#include "page_test_support.h"
#include "pages/dialog_data.h"
#include "pages/dialog_device.h"
#include "pages/dialog_noxa.h"
#include "pages/dialog_qex.h"

namespace {

using qexconf::CScriptedPrompts;
using qexconf::MessageIcon;

// The texts are compared word for word with the recorded prompt, so new wording in the pages has
// to be repeated here. Which text appears also tells which check failed: a polling interval of
// "abc" gives kInteger, while "0" is a number and gives kPollRange.
constexpr const char* kInteger = "Geben Sie eine ganze Zahl ein.";
// Byte fields have one text for both kinds of bad entry: an empty search address and "256" both
// lead to it.
constexpr const char* kByte = "Geben Sie eine ganze Zahl zwischen 0 und 255 ein.";
constexpr const char* kPollRange = "Geben Sie eine ganze Zahl zwischen 1 und 60000 ein.";
constexpr const char* kEightChars = "Geben Sie höchstens 8 Zeichen ein.";

// What the operator left in the controls: texts of edits and editable lists, ticks of boxes.
struct Entries {
    // Pairs of control id and UTF-8 text. The pointers are not owned; string literals serve here
    // because they live as long as the program.
    std::vector<std::pair<int, const char*>> texts;
    std::vector<std::pair<int, bool>> ticks;
};

// Sets the controls from code, texts first and ticks after them. ASSERT_NE and FAIL return from
// the function they stand in, which is why it has to return void; the failed id is added to the
// message.
void Enter(QWidget& page, const Entries& entries) {
    for (const auto& [id, text] : entries.texts) {
        // Fetched as a plain QWidget because an id alone does not tell an edit from a list; the
        // casts below decide which setter is used.
        QWidget* control = Ctrl<QWidget>(page, id);
        ASSERT_NE(control, nullptr) << id;
        if (auto* edit = qobject_cast<QLineEdit*>(control)) {
            edit->setText(QString::fromUtf8(text));
        } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
            // Works only on an editable list, where the text need not be one of the list's items.
            combo->setEditText(QString::fromUtf8(text));
        } else {
            FAIL() << "no text control " << id;
        }
    }
    for (const auto& [id, ticked] : entries.ticks) {
        // The base class covers check boxes and radio buttons alike. setChecked emits toggled when
        // the state changes, but not clicked.
        auto* box = Ctrl<QAbstractButton>(page, id);
        ASSERT_NE(box, nullptr) << id;
        box->setChecked(ticked);
    }
}

// One take-over: the entries on top of a valid set, the one message expected (nullptr for
// none) and what the members hold afterwards.
template <typename Page>
struct Case {
    const char* name;
    Entries entries;
    // Decides the expected return value too: nullptr means TakeOverFields must return true, a text
    // means it must return false.
    const char* message;
    // Runs after a failed take-over as well, since the members left untouched are part of the
    // expectation.
    std::function<void(const Page&)> check;
};

// A device page works for the window's services; the network page needs only the prompts.
template <typename Page>
std::unique_ptr<Page> MakePage(qexconf::page_testing::FakeServices& services,
                               CScriptedPrompts& prompts) {
    // With if constexpr the branch not chosen is not instantiated, so a page needs only the
    // constructor that fits it. A plain if would have to compile both calls for each page type.
    if constexpr (std::is_base_of_v<qexconf::DevicePage, Page>) {
        return std::make_unique<Page>(services, prompts);
    } else {
        return std::make_unique<Page>(prompts);
    }
}

// Page is named explicitly at each call, because it cannot be deduced from a braced list of cases.
// The valid set is shared; each case states only what differs from it.
template <typename Page>
void RunCases(const Entries& valid, const std::vector<Case<Page>>& cases) {
    for (const Case<Page>& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so that the members begin at their start values and no message
        // is left over from the case before. The page is created last and therefore destroyed
        // first, before the services and prompts it was given.
        qexconf::page_testing::FakeServices services;
        CScriptedPrompts prompts;
        const std::unique_ptr<Page> shown = MakePage<Page>(services, prompts);
        Page& page = *shown;
        Enter(page, valid);
        // Entered second, so a case's text replaces the valid one for the same id, while ids it
        // does not name keep their valid entry. With 1006 at "7" and then "256", the page sees
        // 256.
        Enter(page, c.entries);
        const bool ok = page.TakeOverFields();
        EXPECT_EQ(ok, c.message == nullptr);
        if (c.message == nullptr) {
            EXPECT_TRUE(prompts.messages.empty());
        } else {
            // Exactly one message: a page that went on checking after its first failure would be
            // caught here. The assertion must be fatal because the next lines read element 0; it
            // also ends the run of the remaining cases.
            ASSERT_EQ(prompts.messages.size(), 1u);
            EXPECT_EQ(prompts.messages[0].text, c.message);
            EXPECT_EQ(prompts.messages[0].icon, MessageIcon::Warning);
        }
        c.check(page);
    }
}

TEST(NetworkPageTakeOver, StopsAtTheSearchAddressAndKeepsTheLaterMembers) {
    const Entries valid{{{1006, "5"}, {1007, "1234FFFF"}}, {{1010, true}}};
    RunCases<CDialogDevice>(
        valid, {
                   {"all valid",
                    {},
                    nullptr,
                    [](const CDialogDevice& page) {
                        EXPECT_EQ(page.m_nSearchAddress, 5);
                        EXPECT_EQ(page.m_strSearchId, "1234FFFF");
                        EXPECT_EQ(page.m_LineSettings.addressMode, 1);
                    }},
                   {"address above a byte",
                    {{{1006, "256"}}, {}},
                    kByte,
                    [](const CDialogDevice& page) {
                        // 254 is the start value, not something derived from the entry: 256 is
                        // refused before it is stored, and the id and address mode behind it are
                        // not reached.
                        EXPECT_EQ(page.m_nSearchAddress, 254);
                        EXPECT_EQ(page.m_strSearchId, "FFFFFFFF");
                        EXPECT_EQ(page.m_LineSettings.addressMode, 0);
                    }},
                   {"empty address",
                    {{{1006, ""}}, {}},
                    kByte,
                    [](const CDialogDevice& page) { EXPECT_EQ(page.m_strSearchId, "FFFFFFFF"); }},
                   {"broadcast address",
                    {{{1006, "255"}}, {}},
                    nullptr,
                    [](const CDialogDevice& page) { EXPECT_EQ(page.m_nSearchAddress, 255); }},
               });
}

TEST(NetworkPageTakeOver, TakesTheStatusFieldIntoItsMember) {
    CScriptedPrompts prompts;
    CDialogDevice page(prompts);
    page.m_strStatus = "Kollision";
    // Puts the text into the control, so that clearing the member afterwards proves that the
    // take-over fetched it from there.
    page.RefreshControls();
    page.m_strStatus.clear();
    EXPECT_TRUE(page.TakeOverFields());
    EXPECT_EQ(page.m_strStatus, "Kollision");
}

// The order shown by the cases is secondary address, primary address, the fields after it, polling
// interval, and finally the length of the secondary address. The entries are listed in another
// order than the controls' ids, which does not matter, as nothing is taken before TakeOverFields.
TEST(GenericPageTakeOver, ChecksInTheOrderOfThePageAndStopsAtTheFirstFailure) {
    const Entries valid{{{1007, "12345678"},
                         {1006, "7"},
                         {1008, "ABC"},
                         {1009, "1"},
                         {1029, "2"},
                         {1032, "107B05CS16"},
                         {1068, "10"}},
                        {}};
    RunCases<CDialogData>(
        valid, {
                   {"all valid",
                    {},
                    nullptr,
                    [](const CDialogData& page) {
                        EXPECT_EQ(page.m_strSecondaryAddress, "12345678");
                        EXPECT_EQ(page.m_nPrimaryAddress, 7);
                        EXPECT_EQ(page.m_strManufacturer, "ABC");
                        EXPECT_EQ(page.m_nVersion, 1);
                        EXPECT_EQ(page.m_nMedium, 2);
                        EXPECT_EQ(page.m_strCustom, "107B05CS16");
                        EXPECT_EQ(page.m_nPollInterval, 10);
                    }},
                   {"primary address 256: the secondary address before it is taken",
                    {{{1006, "256"}}, {}},
                    kByte,
                    [](const CDialogData& page) {
                        // Taken although the take-over fails: members stored before the failing
                        // field are not rolled back. The primary address keeps its 0 and the
                        // interval its 5.
                        EXPECT_EQ(page.m_strSecondaryAddress, "12345678");
                        EXPECT_EQ(page.m_nPrimaryAddress, 0);
                        EXPECT_EQ(page.m_strManufacturer, "");
                        EXPECT_EQ(page.m_nPollInterval, 5);
                    }},
                   {"interval not a number",
                    {{{1068, "abc"}}, {}},
                    kInteger,
                    [](const CDialogData& page) {
                        EXPECT_EQ(page.m_strCustom, "107B05CS16");
                        // Text that is no number never reaches the member, so the start value 5
                        // stays; a number out of range does reach it, as the next two cases show.
                        EXPECT_EQ(page.m_nPollInterval, 5);
                    }},
                   {"interval 0 is stored before its range fails",
                    {{{1068, "0"}}, {}},
                    kPollRange,
                    [](const CDialogData& page) { EXPECT_EQ(page.m_nPollInterval, 0); }},
                   {"interval 60001",
                    {{{1068, "60001"}}, {}},
                    kPollRange,
                    [](const CDialogData& page) { EXPECT_EQ(page.m_nPollInterval, 60001); }},
                   {"interval bounds",
                    {{{1068, "60000"}}, {}},
                    nullptr,
                    [](const CDialogData& page) { EXPECT_EQ(page.m_nPollInterval, 60000); }},
                   {"nine-digit secondary address is checked last",
                    {{{1007, "123456789"}}, {}},
                    kEightChars,
                    [](const CDialogData& page) {
                        // The length check comes after the storing, so the member holds all nine
                        // characters even though the page reports an error. The interval of 10
                        // proves that the fields in between were taken first.
                        EXPECT_EQ(page.m_strSecondaryAddress, "123456789");
                        EXPECT_EQ(page.m_nPollInterval, 10);
                    }},
                   {"two faults: only the first is reported",
                    {{{1006, "300"}, {1068, "0"}, {1007, "123456789"}}, {}},
                    kByte,
                    [](const CDialogData& page) { EXPECT_EQ(page.m_nPollInterval, 5); }},
               });
}

TEST(PulseCounterPageTakeOver, LeavesTheStorageIntervalRangeToItsWrite) {
    const Entries valid{{{1012, "120"},
                         {1039, "5"},
                         {1041, "12345678"},
                         {1046, "QEX"},
                         {1047, "120"},
                         {1048, "2"},
                         {1013, "10"}},
                        {{1049, true}}};
    RunCases<CDialogQEX>(
        valid,
        {
            {"all valid",
             {},
             nullptr,
             [](const CDialogQEX& page) {
                 EXPECT_EQ(page.m_nStorageInterval, 120);
                 EXPECT_EQ(page.m_nPrimaryAddress, 5);
                 EXPECT_EQ(page.m_strSecondaryAddress, "12345678");
                 EXPECT_EQ(page.m_strManufacturer, "QEX");
                 EXPECT_EQ(page.m_nVersion, 120);
                 EXPECT_EQ(page.m_nMedium, 2);
                 EXPECT_TRUE(page.m_bShowGenericTab);
                 EXPECT_EQ(page.m_nPollInterval, 10);
             }},
            {"storage interval not a number stops everything",
             {{{1012, "abc"}}, {}},
             kInteger,
             [](const CDialogQEX& page) {
                 // 60 is the start value. The storage interval is the first field read, so the
                 // primary address and polling interval also stay as they began.
                 EXPECT_EQ(page.m_nStorageInterval, 60);
                 EXPECT_EQ(page.m_nPrimaryAddress, 0);
                 EXPECT_EQ(page.m_nPollInterval, 5);
             }},
            // A meter may report any interval; only its write checks 60 … 60000.
            {"storage interval 59 is taken without a message",
             {{{1012, "59"}}, {}},
             nullptr,
             [](const CDialogQEX& page) {
                 EXPECT_EQ(page.m_nStorageInterval, 59);
                 EXPECT_EQ(page.m_nPrimaryAddress, 5);
                 EXPECT_TRUE(page.m_bShowGenericTab);
                 EXPECT_EQ(page.m_nPollInterval, 10);
             }},
            {"storage interval of a day",
             {{{1012, "86400"}}, {}},
             nullptr,
             [](const CDialogQEX& page) { EXPECT_EQ(page.m_nStorageInterval, 86400); }},
            {"storage interval 60",
             {{{1012, "60"}}, {}},
             nullptr,
             [](const CDialogQEX& page) { EXPECT_EQ(page.m_nStorageInterval, 60); }},
            {"storage interval 60000",
             {{{1012, "60000"}}, {}},
             nullptr,
             [](const CDialogQEX& page) { EXPECT_EQ(page.m_nStorageInterval, 60000); }},
            {"version 256: the box after it keeps its member",
             {{{1047, "256"}}, {}},
             kByte,
             [](const CDialogQEX& page) {
                 EXPECT_EQ(page.m_strManufacturer, "QEX");
                 EXPECT_EQ(page.m_nVersion, 0);
                 // The valid set ticks this box, so false shows that the take-over ended at the
                 // version, before the box was read. The manufacturer ahead of it is already
                 // stored.
                 EXPECT_FALSE(page.m_bShowGenericTab);
             }},
            {"polling interval before the secondary address length",
             {{{1013, "0"}, {1041, "123456789"}, {1012, "59"}}, {}},
             kPollRange,
             [](const CDialogQEX& page) { EXPECT_EQ(page.m_nPollInterval, 0); }},
            {"secondary address length last",
             {{{1041, "123456789"}, {1012, "59"}}, {}},
             kEightChars,
             [](const CDialogQEX& page) { EXPECT_EQ(page.m_strSecondaryAddress, "123456789"); }},
        });
}

TEST(PulseCounterPageTakeOver, GivesTheFocusToTheFailingField) {
    qexconf::page_testing::FakeServices services;
    CScriptedPrompts prompts;
    CDialogQEX page(services, prompts);
    page.show();
    page.activateWindow();
    // 999 is above 255, so the byte check of the primary address fails; the other controls keep
    // what a new page shows.
    Ctrl<QLineEdit>(page, 1039)->setText("999");
    EXPECT_FALSE(page.TakeOverFields());
    // focusWidget names the child that last received setFocus within the page, so the comparison
    // does not depend on the window really becoming active.
    EXPECT_EQ(page.focusWidget(), Ctrl<QLineEdit>(page, 1039));
}

// The transformer ratio is read first and the eight status boxes after the polling interval, so a
// failure at either leaves the flags all false.
TEST(NoxaPageTakeOver, TakesTheStatusBoxesLastAndOnlyWhenAllElsePassed) {
    const Entries valid{
        {{1093, "100"}, {1075, "12345678"}, {1082, "MUZ"}, {1084, "67"}, {1083, "2"}, {1090, "10"}},
        {{1091, true}, {1100, true}, {1107, true}}};
    RunCases<CDialogNOXA>(
        valid,
        {
            {"all valid",
             {},
             nullptr,
             [](const CDialogNOXA& page) {
                 EXPECT_EQ(page.m_nTransformerRatio, 100);
                 EXPECT_EQ(page.m_strSecondaryAddress, "12345678");
                 EXPECT_EQ(page.m_strManufacturer, "MUZ");
                 EXPECT_EQ(page.m_nVersion, 67);
                 EXPECT_EQ(page.m_nMedium, 2);
                 EXPECT_TRUE(page.m_bShowGenericTab);
                 EXPECT_EQ(page.m_nPollInterval, 10);
                 // Of the ticked ids, 1100 and 1107 fill the two ends of the array, and 1091 is
                 // the box for the generic tab. The extra parentheses keep the macro from
                 // splitting the braced list at its commas.
                 EXPECT_EQ(page.m_bStatusFlags, (std::array<bool, 8>{1, 0, 0, 0, 0, 0, 0, 1}));
             }},
            {"empty ratio",
             {{{1093, ""}}, {}},
             kInteger,
             [](const CDialogNOXA& page) {
                 EXPECT_EQ(page.m_strSecondaryAddress, "");
                 EXPECT_EQ(page.m_bStatusFlags, (std::array<bool, 8>{}));
             }},
            {"medium 300 after the version",
             {{{1083, "300"}}, {}},
             kByte,
             [](const CDialogNOXA& page) {
                 // The valid 67 is stored, the medium stays 0 and the ticked box behind it is not
                 // read, which places the medium between the two.
                 EXPECT_EQ(page.m_nVersion, 67);
                 EXPECT_EQ(page.m_nMedium, 0);
                 EXPECT_FALSE(page.m_bShowGenericTab);
             }},
            {"interval 0",
             {{{1090, "0"}}, {}},
             kPollRange,
             [](const CDialogNOXA& page) {
                 // Stored before the range check, as on the other device pages, while the ticked
                 // status boxes are not taken.
                 EXPECT_EQ(page.m_nPollInterval, 0);
                 EXPECT_EQ(page.m_bStatusFlags, (std::array<bool, 8>{}));
             }},
        });
}

TEST(PageRefresh, WritesEveryMemberBackIntoItsControl) {
    qexconf::page_testing::FakeServices services;
    CScriptedPrompts prompts;
    CDialogNOXA noxa(services, prompts);
    noxa.m_nTransformerRatio = 150;
    noxa.m_strSecondaryAddress = "87654321";
    noxa.m_nVersion = 100;
    // The array runs against the numbering of StatusBox: element i belongs to box 7 - i. Elements
    // 0 and 2 are set, so boxes 7 and 5 must be ticked and box 6 must not.
    noxa.m_bStatusFlags = {1, 0, 1, 0, 0, 0, 0, 0};
    noxa.RefreshControls();
    EXPECT_EQ(Ctrl<QLineEdit>(noxa, 1093)->text().toStdString(), "150");
    EXPECT_EQ(Ctrl<QLineEdit>(noxa, 1075)->text().toStdString(), "87654321");
    EXPECT_EQ(Ctrl<QLineEdit>(noxa, 1084)->text().toStdString(), "100");
    EXPECT_TRUE(noxa.StatusBox(7)->isChecked());
    EXPECT_FALSE(noxa.StatusBox(6)->isChecked());
    EXPECT_TRUE(noxa.StatusBox(5)->isChecked());

    CDialogQEX pulse(services, prompts);
    pulse.m_nStorageInterval = 900;
    pulse.m_nPrimaryAddress = 42;
    pulse.m_bShowGenericTab = true;
    // Members reach the controls only through this call, so it has to follow the assignments.
    pulse.RefreshControls();
    EXPECT_EQ(Ctrl<QLineEdit>(pulse, 1012)->text().toStdString(), "900");
    EXPECT_EQ(Ctrl<QLineEdit>(pulse, 1039)->text().toStdString(), "42");
    EXPECT_TRUE(Ctrl<QAbstractButton>(pulse, 1049)->isChecked());
    // A refresh from code is no operator change: the text stays black.
    EXPECT_EQ(pulse.Control<CColorEdit>(CDialogQEX::kPrimaryAddress)->TextColor(), QColor(0, 0, 0));

    CDialogData generic(services, prompts);
    // Shown as the current text of the list, and read back from there by the take-over below.
    generic.m_strCustom = "68LLLL68";
    generic.m_nMedium = 7;
    generic.RefreshControls();
    EXPECT_EQ(generic.Control<QComboBox>(CDialogData::kCustomString)->currentText().toStdString(),
              "68LLLL68");
    EXPECT_EQ(Ctrl<QLineEdit>(generic, 1029)->text().toStdString(), "7");
    // What was refreshed is taken over unchanged.
    EXPECT_TRUE(generic.TakeOverFields());
    EXPECT_EQ(generic.m_strCustom, "68LLLL68");
}

}  // namespace
