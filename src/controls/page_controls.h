#pragma once

#include <functional>
#include <initializer_list>
#include <map>
#include <string>

#include <QColor>
#include <QComboBox>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include "controls/color_edit.h"
#include "controls/msflexgrid.h"

namespace qexconf {

// Width k/n of a grid column and its row-0 text (none for the fixed column).
struct GridColumn {
    int k;
    int n;
    const char* header;
};

// The controls of a page by their dialog ids (dynamic property "ctrlId" of the layout): the
// page's own code, the window and the tests all reach a control by the one id it has.
class CControlIndex {
public:
    // Collects every child that carries an id and makes the edits marked "digitsOnly" in the
    // layout refuse anything but the digits 0 … 9.
    void Build(QWidget* page) {
        m_Controls.clear();
        for (QWidget* child : page->findChildren<QWidget*>()) {
            const QVariant id = child->property("ctrlId");
            if (id.isValid()) {
                m_Controls[id.toInt()] = child;
            }
            if (child->property("digitsOnly").toBool()) {
                MakeDigitsOnly(child);
            }
        }
    }

    QWidget* Control(int ctrlId) const {
        const auto found = m_Controls.find(ctrlId);
        return found == m_Controls.end() ? nullptr : found->second;
    }

    template <typename T>
    T* As(int ctrlId) const {
        return qobject_cast<T*>(Control(ctrlId));
    }

    const std::map<int, QWidget*>& All() const { return m_Controls; }

private:
    static void MakeDigitsOnly(QWidget* widget) {
        if (auto* colorEdit = qobject_cast<CColorEdit*>(widget)) {
            colorEdit->SetDigitsOnly(true);
        } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
            edit->setValidator(new QRegularExpressionValidator(
                QRegularExpression(QStringLiteral("[0-9]*")), edit));
        }
    }

    std::map<int, QWidget*> m_Controls;
};

inline QString ComboText(const char* text) {
    return QString::fromUtf8(text);
}
inline QString ComboText(const QString& text) {
    return text;
}

// Fills a drop-down list and selects the entry with the given text (none if missing). The
// entries are the texts, or what textOf gives for each item (a table's text member).
template <typename Items, typename TextOf = std::identity>
void FillCombo(QComboBox* combo, const Items& items, const QString& selected, TextOf textOf = {}) {
    combo->clear();
    for (const auto& item : items) {
        combo->addItem(ComboText(std::invoke(textOf, item)));
    }
    combo->setCurrentIndex(combo->findText(selected, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

// A cell of an answer: selected, then written in black.
inline void SetAnswerCell(CMsflexgriddata* grid, int row, int col, const QString& text) {
    grid->SetRow(row);
    grid->SetCol(col);
    grid->SetCellForeColor(QColor(0, 0, 0));
    grid->SetTextMatrix(row, col, text);
}
inline void SetAnswerCell(CMsflexgriddata* grid, int row, int col, const std::string& text) {
    SetAnswerCell(grid, row, col, QString::fromStdString(text));
}

// Enables or disables controls together; missing ones are skipped.
inline void EnableControls(std::initializer_list<QWidget*> controls, bool enable) {
    for (QWidget* control : controls) {
        if (control != nullptr) {
            control->setEnabled(enable);
        }
    }
}

// A grid's rows and columns, the first fixedRows and fixedCols of them fixed (headers).
inline void ShapeGrid(CMsflexgriddata* grid, int rows, int cols, int fixedRows, int fixedCols) {
    grid->SetRows(rows);
    grid->SetCols(cols);
    grid->SetFixedRows(fixedRows);
    grid->SetFixedCols(fixedCols);
}

// A header cell of row 0, centred like the grid control's header texts.
inline void SetGridHeader(CMsflexgriddata* grid, int col, const QString& text) {
    grid->SetTextMatrix(0, col, text);
    grid->SetRow(0);
    grid->SetCol(col);
    grid->SetCellAlignment(CMsflexgriddata::flexAlignCenterCenter);
}

// Column widths as fractions of the grid's width, headers of row 0 centred.
template <typename Columns>
void LayOutGridColumns(CMsflexgriddata* grid, const Columns& columns) {
    int col = 0;
    for (const GridColumn& column : columns) {
        grid->SetColWidthFraction(col, column.k, column.n);
        if (column.header != nullptr) {
            SetGridHeader(grid, col, QString::fromUtf8(column.header));
        }
        ++col;
    }
}

}  // namespace qexconf
