#pragma once

#include <cstdint>
#include <string>

#include <QString>

#include "commands/field_checks.h"
#include "operator/prompts.h"

class QAbstractButton;
class QComboBox;
class QLineEdit;
class QWidget;

namespace qexconf {

// Takes over a page's controls into its members in the order the page calls the checks.
// The first failing check shows its message (warning icon), gives the focus to its
// control and makes every later call a no-op that returns false, so the members after
// the failing control keep their earlier values. A value parsed before its range check
// failed stays stored. Typical use:
//
//   FieldExchange exchange(m_prompts);
//   exchange.Int(ui.storageIntervalEdit, m_nStorageInterval);
//   exchange.Byte(ui.primaryAddressEdit, m_nPrimaryAddress);
//   exchange.Text(ui.secondaryAddressEdit, m_strSecondaryAddress);
//   exchange.IntRange(ui.pollIntervalEdit, m_nPollInterval, 1, 60000);
//   exchange.MaxChars(ui.secondaryAddressEdit, m_strSecondaryAddress, 8);
//   exchange.Range(ui.storageIntervalEdit, m_nStorageInterval, 60, 60000);
//   return exchange.Ok();
class FieldExchange {
public:
    explicit FieldExchange(IPrompts& prompts) : m_prompts(prompts) {}

    bool Ok() const { return !m_bFailed; }
    bool Failed() const { return m_bFailed; }

    // Integer: "Geben Sie eine ganze Zahl ein." when the text is no integer.
    bool Int(const QString& text, int& value, QWidget* control = nullptr);
    bool Int(QLineEdit* edit, int& value);
    // Integer, then at once its range; the parsed value is stored before the range check.
    bool IntRange(const QString& text, int& value, int min, int max, QWidget* control = nullptr);
    bool IntRange(QLineEdit* edit, int& value, int min, int max);
    // Range check of a value taken over earlier: "Geben Sie eine ganze Zahl zwischen %1 und %2
    // ein."
    bool Range(int value, int min, int max, QWidget* control = nullptr);

    // Byte 0 … 255: "Geben Sie eine ganze Zahl zwischen 0 und 255 ein."; nothing is stored
    // on failure.
    bool Byte(const QString& text, std::uint8_t& value, QWidget* control = nullptr);
    bool Byte(QLineEdit* edit, std::uint8_t& value);
    bool Byte(const QString& text, int& value, QWidget* control = nullptr);
    bool Byte(QLineEdit* edit, int& value);

    // Text: always stored (no check of its own).
    bool Text(const QString& text, std::string& value);
    bool Text(const QString& text, QString& value);
    bool Text(QLineEdit* edit, std::string& value);
    bool Text(QLineEdit* edit, QString& value);
    // Length of a text taken over earlier: "Geben Sie höchstens %1 Zeichen ein."
    bool MaxChars(const std::string& value, int max, QWidget* control = nullptr);
    bool MaxChars(const QString& value, int max, QWidget* control = nullptr);
    bool MaxChars(QLineEdit* edit, const std::string& value, int max);
    bool MaxChars(QLineEdit* edit, const QString& value, int max);

    // Check box (1 ticked, 0 not) and combo-box selection index (-1 for none): no check of
    // their own, but skipped after an earlier failure.
    bool Check(QAbstractButton* box, int& value);
    bool Check(QAbstractButton* box, bool& value);
    bool ComboIndex(QComboBox* combo, int& value);

private:
    bool Fail(const std::string& message, QWidget* control);

    IPrompts& m_prompts;
    bool m_bFailed = false;
};

}  // namespace qexconf
