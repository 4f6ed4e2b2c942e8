#pragma once

#include <QColor>
#include <QLineEdit>

// Edit field whose text is red while the operator's change has not been sent to the meter
// and black once a decoded answer refilled it. The background stays white.
class CColorEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit CColorEdit(QWidget* parent = nullptr);

    // Sets the text colour and repaints at once.
    void SetTextColor(const QColor& color);
    QColor TextColor() const { return m_TextColor; }
    QColor BackColor() const { return m_BackColor; }
    // Black again, repainted at once.
    void ResetColor();

    // Operator edits (not texts set by code) turn the text red; on by default.
    void SetMarkChanges(bool mark) { m_bMarkChanges = mark; }
    bool MarkChanges() const { return m_bMarkChanges; }

    // Only the digits 0 … 9 can be typed.
    void SetDigitsOnly(bool digitsOnly);

private:
    void ApplyColors();

    QColor m_BackColor{255, 255, 255};
    QColor m_TextColor{0, 0, 0};
    bool m_bMarkChanges = true;
};
