#pragma once

#include <set>

#include <QColor>
#include <QLineEdit>

#include "controls/msflexgrid.h"

class CEditGrid;

// The in-place edit box: a child of the grid that lies exactly over the cell being edited.
class CEditWnd : public QLineEdit {
    Q_OBJECT

public:
    explicit CEditWnd(CEditGrid* grid, QWidget* parent);

    void SetTextColor(const QColor& color);
    QColor TextColor() const { return m_TextColor; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    CEditGrid* m_pGrid;
    QColor m_BackColor{255, 255, 255};
    QColor m_TextColor{0, 0, 0};
};

// Grid with in-place editing. A character key or Enter or a double click on an editable
// cell opens the edit box over the current cell; leaving the cell, Enter, or the edit box
// losing the focus writes the text back and paints the cell red (not yet sent to the
// meter); Escape discards. Key presses and double clicks on the columns in
// m_NonEditableCols (and on fixed cells) are passed on to the page as the KeyPressed,
// DblClick and DblClickNonEditable signals.
class CEditGrid : public CMsflexgriddata {
    Q_OBJECT

public:
    explicit CEditGrid(QWidget* parent = nullptr);

    std::set<int> m_NonEditableCols;

    bool IsEditing() const;
    CEditWnd* EditWnd() const { return m_pEditWnd; }
    // Row and column of the cell being edited; -1 while not editing.
    int EditRow() const { return m_nEditRow; }
    int EditCol() const { return m_nEditCol; }

    void BeginEdit(int key);
    void CommitEdit();
    // Escape in the edit box: empty it, hide it and give the focus back to the grid.
    void CancelEdit();

signals:
    void CellEdited(int row, int col);
    void DblClickNonEditable(int row, int col);

protected:
    bool HandleKeyPress(int key) override;
    bool HandleDblClick() override;
    bool HandleLeaveCell() override;
    void focusInEvent(QFocusEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    bool IsEditable(int row, int col) const;
    void PlaceEditBox();

    CEditWnd* m_pEditWnd;
    int m_nEditRow = -1;
    int m_nEditCol = -1;
    bool m_bCommitting = false;
};
