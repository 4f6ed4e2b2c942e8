/*
 * Tests how texts typed into controls become numbers, and how FieldExchange moves a whole page of
 * controls into its members. Page makes the calls in a fixed order; the first failing check shows
 * one warning, and the calls after it change nothing. The tests therefore compare all members
 * afterwards to see how far the run got. CScriptedPrompts collects the messages, so no dialog has
 * to be answered.
 */
#include "controls/field_exchange.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

namespace qexconf {
namespace {

// Only decimal digits with at most one sign count, and blanks are allowed outside but not inside
// the number. One beyond the range of an int gives no value instead of wrapping round. The
// smallest int is written as -2147483647 - 1 because 2147483648 does not fit an int literal.
TEST(ParseInteger, AcceptsBlanksAroundASignedNumberAndNothingElse) {
    const struct {
        const char* text;
        std::optional<int> value;
    } cases[] = {
        {"12", 12},
        {" 12\t", 12},
        {"-5", -5},
        {"+7", 7},
        {"0", 0},
        {"", {}},
        {"   ", {}},
        {"-", {}},
        {"abc", {}},
        {"12a", {}},
        {"1 2", {}},
        {"0x10", {}},
        {"--5", {}},
        {"+-5", {}},
        {"2147483647", 2147483647},
        {"2147483648", {}},
        {"-2147483648", -2147483647 - 1},
        {"99999999999999999999", {}},
        {"1.5", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseInteger(c.text), c.value) << '"' << c.text << '"';
    }
}

// "-0" is refused although its value would fit, so the minus sign alone is enough to fail, while a
// plus is accepted.
TEST(ParseByte, TakesOnlyZeroTo255) {
    const struct {
        const char* text;
        std::optional<std::uint8_t> value;
    } cases[] = {
        {"0", 0},   {"255", 255}, {" 7 ", 7}, {"+9", 9}, {"256", {}},
        {"-1", {}}, {"-0", {}},   {"", {}},   {"x", {}}, {"1e2", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseByte(c.text), c.value) << '"' << c.text << '"';
    }
}

TEST(FieldExchangeMessages, AreTheFrameworkTextsWithTheirNumbers) {
    EXPECT_EQ(IntegerRangeMessage(1, 60000), "Geben Sie eine ganze Zahl zwischen 1 und 60000 ein.");
    EXPECT_EQ(MaxCharsMessage(8), "Geben Sie höchstens 8 Zeichen ein.");
    // These two constants are character arrays or pointers, so they are compared by content; the
    // two functions above can be compared with EXPECT_EQ.
    EXPECT_STREQ(kMessageInteger, "Geben Sie eine ganze Zahl ein.");
    EXPECT_STREQ(kMessageByte, "Geben Sie eine ganze Zahl zwischen 0 und 255 ein.");
}

// The take-over of the pulse-counter page: storage interval (integer), primary address
// (byte), secondary address (text), version (byte), show-generic check box, polling
// interval (integer and range), secondary-address length, storage-interval range.
struct Page {
    // Declared first because the controls below take its address as their parent; it also deletes
    // them.
    QWidget window;
    QLineEdit* storage = new QLineEdit(&window);
    QLineEdit* primary = new QLineEdit(&window);
    QLineEdit* secondary = new QLineEdit(&window);
    QLineEdit* version = new QLineEdit(&window);
    QCheckBox* generic = new QCheckBox(&window);
    QLineEdit* poll = new QLineEdit(&window);

    // The start values differ from what the test cases enter, so a member that was never written
    // can be recognised. The check box state is an int for this reason: a bool could not hold -1.
    int m_nStorageInterval = -1;
    std::uint8_t m_nPrimaryAddress = 99;
    std::string m_strSecondaryAddress = "earlier";
    int m_nVersion = -1;
    int m_bShowGenericTab = -1;
    int m_nPollInterval = -1;

    Page() {
        auto* layout = new QVBoxLayout(&window);
        for (QWidget* control :
             std::initializer_list<QWidget*>{storage, primary, secondary, version, generic, poll}) {
            layout->addWidget(control);
        }
    }

    // The order of the calls decides which message the user sees when several fields are wrong.
    // The conversions come first, the length of the secondary address next, and the storage range
    // last.
    bool TakeOverFields(IPrompts& prompts) {
        FieldExchange exchange(prompts);
        exchange.Int(storage, m_nStorageInterval);
        exchange.Byte(primary, m_nPrimaryAddress);
        exchange.Text(secondary, m_strSecondaryAddress);
        exchange.Byte(version, m_nVersion);
        exchange.Check(generic, m_bShowGenericTab);
        exchange.IntRange(poll, m_nPollInterval, 1, 60000);
        exchange.MaxChars(secondary, m_strSecondaryAddress, 8);
        // Works on the number already stored by the first call; the control is passed along so
        // that it can get the focus on failure.
        exchange.Range(m_nStorageInterval, 60, 60000, storage);
        return exchange.Ok();
    }
};

// A text that cannot be converted leaves its member alone: with primary "300" it stays 99, while
// the storage interval before it is already 900. Range and length are checked after storing, so a
// poll interval of 0 or a nine-character address is found in the member despite the failure. With
// storage "30" and nine characters, the length message wins because it is checked earlier.
TEST(FieldExchange, StopsAtTheFirstFailingCheckWithItsMessageAndKeepsLaterMembers) {
    struct Case {
        const char* name;
        const char* storage;
        const char* primary;
        const char* secondary;
        const char* version;
        const char* poll;
        std::string message;  // empty: no failure
        // What the members hold afterwards.
        int storageValue;
        int primaryValue;
        std::string secondaryValue;
        int versionValue;
        int genericValue;
        int pollValue;
    };
    const Case cases[] = {
        {"all valid", "900", "5", "12345678", "3", "10", "", 900, 5, "12345678", 3, 1, 10},
        {"storage no integer", "9x", "5", "12345678", "3", "10", kMessageInteger, -1, 99, "earlier",
         -1, -1, -1},
        {"primary above a byte", "900", "300", "12345678", "3", "10", kMessageByte, 900, 99,
         "earlier", -1, -1, -1},
        {"version negative", "900", "5", "12345678", "-1", "10", kMessageByte, 900, 5, "12345678",
         -1, -1, -1},
        {"poll out of range is stored", "900", "5", "12345678", "3", "0",
         IntegerRangeMessage(1, 60000), 900, 5, "12345678", 3, 1, 0},
        {"poll empty", "900", "5", "12345678", "3", "", kMessageInteger, 900, 5, "12345678", 3, 1,
         -1},
        {"secondary too long is stored", "900", "5", "123456789", "3", "10", MaxCharsMessage(8),
         900, 5, "123456789", 3, 1, 10},
        {"storage range checked last", "30", "5", "123456789", "3", "10", MaxCharsMessage(8), 30, 5,
         "123456789", 3, 1, 10},
        {"storage below 60", "30", "5", "1234", "3", "10", IntegerRangeMessage(60, 60000), 30, 5,
         "1234", 3, 1, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page page;
        page.storage->setText(c.storage);
        page.primary->setText(c.primary);
        page.secondary->setText(c.secondary);
        page.version->setText(c.version);
        // Checked in every case, so the member turns 1 if the run got this far and stays -1 if it
        // stopped before.
        page.generic->setChecked(true);
        page.poll->setText(c.poll);
        CScriptedPrompts prompts;

        const bool ok = page.TakeOverFields(prompts);

        EXPECT_EQ(ok, c.message.empty());
        if (c.message.empty()) {
            EXPECT_TRUE(prompts.messages.empty());
        } else {
            // Exactly one message, even where a later field is wrong too; the assertion also
            // guards the access to the first entry.
            ASSERT_EQ(prompts.messages.size(), 1u);
            EXPECT_EQ(prompts.messages[0].text, c.message);
            EXPECT_EQ(prompts.messages[0].icon, MessageIcon::Warning);
        }
        EXPECT_EQ(page.m_nStorageInterval, c.storageValue);
        EXPECT_EQ(page.m_nPrimaryAddress, c.primaryValue);
        EXPECT_EQ(page.m_strSecondaryAddress, c.secondaryValue);
        EXPECT_EQ(page.m_nVersion, c.versionValue);
        EXPECT_EQ(page.m_bShowGenericTab, c.genericValue);
        EXPECT_EQ(page.m_nPollInterval, c.pollValue);
    }
}

// The focus starts on the storage field, so finding it on the version field proves that it was
// moved. The text there is selected as well, so that typing replaces the wrong entry. The window
// has to be active for hasFocus() to hold.
TEST(FieldExchange, GivesTheFocusToTheFailingControl) {
    Page page;
    page.storage->setText("900");
    page.primary->setText("5");
    page.version->setText("x");
    page.window.show();
    page.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page.window));
    page.storage->setFocus();
    CScriptedPrompts prompts;

    EXPECT_FALSE(page.TakeOverFields(prompts));

    EXPECT_TRUE(page.version->hasFocus());
    EXPECT_EQ(page.version->selectedText(), "x");
}

// In UTF-8 each of these umlauts takes two bytes, so the accepted text is 16 bytes long for 8
// characters; a byte count would refuse it. The ninth character is what fails, and it alone brings
// a message.
TEST(FieldExchange, CountsCharactersNotBytes) {
    CScriptedPrompts prompts;
    FieldExchange exchange(prompts);
    EXPECT_TRUE(exchange.MaxChars(std::string("äöüäöüäö"), 8));
    EXPECT_FALSE(exchange.MaxChars(std::string("äöüäöüäöü"), 8));
    EXPECT_EQ(prompts.messages.size(), 1u);
}

}  // namespace
}  // namespace qexconf
