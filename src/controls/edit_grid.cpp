/*
 * Runs one reusable edit box inside the grid's viewport. The base grid's key, double-click and
 * leave-cell handlers lead here: BeginEdit pins the cell in m_nEditRow and m_nEditCol, CommitEdit
 * writes the text back, CancelEdit drops it. Closing the box can move the focus, and the focus
 * events call CommitEdit again, so m_bCommitting stays set until the box is hidden.
 */
#include "controls/edit_grid.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QPalette>

namespace {
const QColor kEditedColor(255, 0, 0);
}

CEditWnd::CEditWnd(CEditGrid* grid, QWidget* parent) : QLineEdit(parent), m_pGrid(grid) {
    setFrame(false);
    setTextMargins(2, 0, 2, 0);
    SetTextColor(m_TextColor);
}

void CEditWnd::SetTextColor(const QColor& color) {
    m_TextColor = color;
    QPalette colours = palette();
    colours.setColor(QPalette::Base, m_BackColor);
    colours.setColor(QPalette::Text, m_TextColor);
    setPalette(colours);
    repaint();
}

void CEditWnd::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Escape:
            m_pGrid->CancelEdit();
            event->accept();
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // No line break and no beep: Enter only ends the edit.
            m_pGrid->CommitEdit();
            event->accept();
            return;
        default:
            QLineEdit::keyPressEvent(event);
            return;
    }
}

void CEditWnd::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    // A context menu of the edit box takes the focus only for a moment.
    if (event->reason() != Qt::PopupFocusReason) {
        m_pGrid->CommitEdit();
    }
}

CEditGrid::CEditGrid(QWidget* parent) : CMsflexgriddata(parent) {
    m_pEditWnd = new CEditWnd(this, viewport());
    m_pEditWnd->setObjectName(QStringLiteral("editWnd"));
    m_pEditWnd->hide();
}

bool CEditGrid::IsEditing() const {
    // Visibility relative to the grid: an open edit still counts while the page around the grid is
    // hidden.
    return m_pEditWnd->isVisibleTo(this);
}

bool CEditGrid::IsEditable(int row, int col) const {
    return IsInside(row, col) && !IsFixedCell(row, col) && m_NonEditableCols.count(col) == 0;
}

void CEditGrid::BeginEdit(int key) {
    if (!IsEditable(Row(), Col())) {
        return;
    }
    if (key == 27) {
        return;
    }
    // An open edit is written back while m_nEditRow and m_nEditCol still name its own cell.
    if (IsEditing()) {
        CommitEdit();
    }
    m_nEditRow = Row();
    m_nEditCol = Col();
    // 13 (Enter or double click) edits the present text, selected so that typing replaces it; 65
    // would start with just "A".
    if (key == 13) {
        m_pEditWnd->setText(Text());
        m_pEditWnd->selectAll();
    } else {
        // The box is empty here: the typed character becomes its whole text. Control
        // characters (Tab, Backspace) are taken like any other code.
        m_pEditWnd->setText(QString(QChar(static_cast<char16_t>(key))));
        m_pEditWnd->end(false);
        m_pEditWnd->SetTextColor(kEditedColor);
    }
    PlaceEditBox();
    m_pEditWnd->show();
    m_pEditWnd->raise();
    m_pEditWnd->setFocus(Qt::OtherFocusReason);
}

void CEditGrid::PlaceEditBox() {
    m_pEditWnd->setGeometry(CellRect(m_nEditRow, m_nEditCol));
}

void CEditGrid::CommitEdit() {
    if (m_bCommitting || !IsEditing()) {
        return;
    }
    m_bCommitting = true;
    // Text and cell are copied before the box is emptied and the members return to -1.
    const QString text = m_pEditWnd->text();
    const int row = m_nEditRow;
    const int col = m_nEditCol;
    m_pEditWnd->clear();
    // If the user has moved to another control, the focus stays there. Otherwise the grid takes it
    // before hide(), which would make Qt pass it on to some other widget.
    if (m_pEditWnd->hasFocus()) {
        setFocus(Qt::OtherFocusReason);
    }
    m_pEditWnd->hide();
    m_nEditRow = -1;
    m_nEditCol = -1;
    SetTextMatrix(row, col, text);
    SetCellForeColorAt(row, col, kEditedColor);
    m_bCommitting = false;
    // Emitted with the guard released, so a slot may start the next edit.
    emit CellEdited(row, col);
}

void CEditGrid::CancelEdit() {
    if (m_bCommitting || !IsEditing()) {
        return;
    }
    // Without the guard, setFocus would reach CommitEdit with the box already emptied and blank
    // the cell.
    m_bCommitting = true;
    m_pEditWnd->clear();
    setFocus(Qt::OtherFocusReason);
    m_pEditWnd->hide();
    m_nEditRow = -1;
    m_nEditCol = -1;
    m_bCommitting = false;
}

// True keeps the base from emitting KeyPressed, so Escape on an editable cell ends here although
// BeginEdit ignores it.
bool CEditGrid::HandleKeyPress(int key) {
    if (!IsEditable(Row(), Col())) {
        return false;
    }
    BeginEdit(key);
    return true;
}

bool CEditGrid::HandleDblClick() {
    if (!IsEditable(Row(), Col())) {
        // The false returned below makes the base emit DblClick as well, after this signal.
        emit DblClickNonEditable(Row(), Col());
        return false;
    }
    BeginEdit(13);
    return true;
}

// Called while Row and Col still name the old cell; true suppresses the LeaveCell signal.
bool CEditGrid::HandleLeaveCell() {
    CommitEdit();
    return true;
}

void CEditGrid::focusInEvent(QFocusEvent* event) {
    CMsflexgriddata::focusInEvent(event);
    CommitEdit();
}

void CEditGrid::scrollContentsBy(int dx, int dy) {
    // The base scrolls first, since the box is placed from the cell's new rectangle.
    CMsflexgriddata::scrollContentsBy(dx, dy);
    if (IsEditing()) {
        PlaceEditBox();
    }
}
