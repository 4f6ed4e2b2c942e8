/*
 * Prefers Calibri, then Carlito, then the font family the label already had.
 */
#include "controls/label1.h"

CLabel1::CLabel1(QWidget* parent) : QLabel(parent) {
    QFont captionFont = font();
    captionFont.setFamilies(
        {QStringLiteral("Calibri"), QStringLiteral("Carlito"), captionFont.family()});
    setFont(captionFont);
}
