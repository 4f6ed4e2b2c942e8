#include "controls/color_edit.h"

#include <QPalette>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

CColorEdit::CColorEdit(QWidget* parent) : QLineEdit(parent) {
    ApplyColors();
    connect(this, &QLineEdit::textEdited, this, [this] {
        if (m_bMarkChanges) {
            SetTextColor(QColor(255, 0, 0));
        }
    });
}

void CColorEdit::ApplyColors() {
    QPalette colours = palette();
    colours.setColor(QPalette::Base, m_BackColor);
    // A disabled edit draws its text grey whatever colour its owner chose, so that the
    // operator sees it cannot be typed into (the decoder disables the write fields of a
    // write-protected meter).
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        colours.setColor(group, QPalette::Text, m_TextColor);
    }
    setPalette(colours);
}

void CColorEdit::SetTextColor(const QColor& color) {
    m_TextColor = color;
    ApplyColors();
    repaint();
}

void CColorEdit::ResetColor() {
    SetTextColor(QColor(0, 0, 0));
}

void CColorEdit::SetDigitsOnly(bool digitsOnly) {
    if (digitsOnly) {
        setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this));
    } else {
        setValidator(nullptr);
    }
}
