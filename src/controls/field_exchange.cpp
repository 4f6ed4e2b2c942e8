/*
 * Moves control contents into a page's variables and stops at the first bad one. The overloads
 * narrow down to a few that do the work; these test m_bFailed first, and the checking ones report
 * through Fail, which sets it. Nothing here resets the flag, so each pass over a page needs a
 * fresh object. A page can therefore call the checks in a row without testing each result, and the
 * user sees one message.
 */
#include "controls/field_exchange.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QWidget>

namespace qexconf {

namespace {

std::string ToUtf8(const QString& text) {
    return text.toStdString();
}

}  // namespace

// Always returns false, so a check can end with "return Fail(...)". Without a control only the
// message appears; in a line edit the text is also selected, ready to be typed over.
bool FieldExchange::Fail(const std::string& message, QWidget* control) {
    m_bFailed = true;
    m_prompts.Message(message, MessageIcon::Warning);
    if (control != nullptr) {
        control->setFocus(Qt::OtherFocusReason);
        if (auto* edit = qobject_cast<QLineEdit*>(control)) {
            edit->selectAll();
        }
    }
    return false;
}

bool FieldExchange::Int(const QString& text, int& value, QWidget* control) {
    if (m_bFailed) {
        return false;
    }
    const std::optional<int> parsed = ParseInteger(ToUtf8(text));
    if (!parsed) {
        return Fail(kMessageInteger, control);
    }
    // Reached only with a parsed number; on failure the caller's variable keeps its old value.
    value = *parsed;
    return true;
}

// The edit box supplies the text and is also the control that gets the focus on failure.
bool FieldExchange::Int(QLineEdit* edit, int& value) {
    return Int(edit->text(), value, edit);
}

bool FieldExchange::IntRange(const QString& text, int& value, int min, int max, QWidget* control) {
    // The && keeps text that is no number from reaching the range check. With limits 1 and 60000,
    // a parsed 70000 is stored in value and then refused.
    return Int(text, value, control) && Range(value, min, max, control);
}

bool FieldExchange::IntRange(QLineEdit* edit, int& value, int min, int max) {
    return IntRange(edit->text(), value, min, max, edit);
}

bool FieldExchange::Range(int value, int min, int max, QWidget* control) {
    // After an earlier failure the value may be an old one, so it is not judged.
    if (m_bFailed) {
        return false;
    }
    // Both limits are allowed: for 60 to 60000, 60 passes and 59 fails.
    if (value < min || value > max) {
        return Fail(IntegerRangeMessage(min, max), control);
    }
    return true;
}

bool FieldExchange::Byte(const QString& text, std::uint8_t& value, QWidget* control) {
    if (m_bFailed) {
        return false;
    }
    const std::optional<std::uint8_t> parsed = ParseByte(ToUtf8(text));
    if (!parsed) {
        return Fail(kMessageByte, control);
    }
    value = *parsed;
    return true;
}

bool FieldExchange::Byte(QLineEdit* edit, std::uint8_t& value) {
    return Byte(edit->text(), value, edit);
}

bool FieldExchange::Byte(const QString& text, int& value, QWidget* control) {
    // Parsed into a local byte, so the caller's int changes only on success.
    std::uint8_t byte = 0;
    if (!Byte(text, byte, control)) {
        return false;
    }
    value = byte;
    return true;
}

bool FieldExchange::Byte(QLineEdit* edit, int& value) {
    return Byte(edit->text(), value, edit);
}

bool FieldExchange::Text(const QString& text, std::string& value) {
    if (m_bFailed) {
        return false;
    }
    value = ToUtf8(text);
    return true;
}

bool FieldExchange::Text(const QString& text, QString& value) {
    if (m_bFailed) {
        return false;
    }
    value = text;
    return true;
}

bool FieldExchange::Text(QLineEdit* edit, std::string& value) {
    return Text(edit->text(), value);
}

bool FieldExchange::Text(QLineEdit* edit, QString& value) {
    return Text(edit->text(), value);
}

bool FieldExchange::MaxChars(const std::string& value, int max, QWidget* control) {
    if (m_bFailed) {
        return false;
    }
    // A negative max means no limit; a text of exactly max characters passes.
    if (max >= 0 && CharacterCount(value) > static_cast<std::size_t>(max)) {
        return Fail(MaxCharsMessage(max), control);
    }
    return true;
}

bool FieldExchange::MaxChars(const QString& value, int max, QWidget* control) {
    return MaxChars(ToUtf8(value), max, control);
}

// Measures the value passed in, not the text now in the box; the edit only receives the focus on
// failure.
bool FieldExchange::MaxChars(QLineEdit* edit, const std::string& value, int max) {
    return MaxChars(value, max, edit);
}

bool FieldExchange::MaxChars(QLineEdit* edit, const QString& value, int max) {
    return MaxChars(value, max, edit);
}

bool FieldExchange::Check(QAbstractButton* box, int& value) {
    if (m_bFailed) {
        return false;
    }
    value = box->isChecked() ? 1 : 0;
    return true;
}

bool FieldExchange::Check(QAbstractButton* box, bool& value) {
    if (m_bFailed) {
        return false;
    }
    value = box->isChecked();
    return true;
}

bool FieldExchange::ComboIndex(QComboBox* combo, int& value) {
    if (m_bFailed) {
        return false;
    }
    // With nothing selected, -1 is stored and the call still succeeds, so the page must test for
    // it before using it as an index.
    value = combo->currentIndex();
    return true;
}

}  // namespace qexconf
