#pragma once

#include <string>

#include <QColor>
#include <QString>
#include <QTableView>

namespace qexconf {
class GridCells;
}

// The grid of the pages: a table whose fixed rows and columns are ordinary cells drawn
// grey like a header. The operations keep the grid control's vocabulary (Row/Col name the
// current cell, the Cell… setters act on it) because the page code addresses cells that way.
// Setting Row or Col from code raises no LeaveCell/EnterCell; the operator's moves do.
// The cells live in a model of plain values, so a grid of 100 000 meters fills and empties
// as vector work and only the rows in sight are painted.
class CMsflexgriddata : public QTableView {
    Q_OBJECT

public:
    // Cell alignment codes of the grid control; 4 centres the text.
    enum Alignment {
        flexAlignLeftTop = 0,
        flexAlignLeftCenter = 1,
        flexAlignLeftBottom = 2,
        flexAlignCenterTop = 3,
        flexAlignCenterCenter = 4,
        flexAlignCenterBottom = 5,
        flexAlignRightTop = 6,
        flexAlignRightCenter = 7,
        flexAlignRightBottom = 8,
        flexAlignGeneral = 9,
    };

    explicit CMsflexgriddata(QWidget* parent = nullptr);

    void SetRows(int rows);
    int Rows() const { return rowCount(); }
    void SetCols(int cols);
    int Cols() const { return columnCount(); }
    // The size under the names the page layouts (.ui) set it by.
    void setRowCount(int rows) { SetRows(rows); }
    int rowCount() const;
    void setColumnCount(int cols) { SetCols(cols); }
    int columnCount() const;
    void SetFixedRows(int rows);
    int FixedRows() const { return m_nFixedRows; }
    void SetFixedCols(int cols);
    int FixedCols() const { return m_nFixedCols; }

    // Out-of-range cells are ignored on writing and read as empty text.
    void SetTextMatrix(int row, int col, const QString& text);
    QString TextMatrix(int row, int col) const;
    // The same in UTF-8, without a text object between: what the meter list reads and writes.
    void SetTextMatrixUtf8(int row, int col, const std::string& text);
    std::string TextMatrixUtf8(int row, int col) const;

    void SetRow(int row);
    int Row() const { return m_nRow; }
    void SetCol(int col);
    int Col() const { return m_nCol; }
    // Text of the current cell.
    void SetText(const QString& text) { SetTextMatrix(m_nRow, m_nCol, text); }
    QString Text() const { return TextMatrix(m_nRow, m_nCol); }

    void SetCellForeColor(const QColor& color);
    QColor CellForeColor() const;  // black when never set
    void SetCellBackColor(const QColor& color);
    QColor CellBackColor() const;  // invalid when never set
    void SetCellAlignment(int alignment);
    // Colours any cell without making it current: how the meter list and the edit box
    // colour a cell.
    void SetCellForeColorAt(int row, int col, const QColor& color);
    QColor CellForeColorAt(int row, int col) const;
    QColor CellBackColorAt(int row, int col) const;

    // Width of a column as the fraction k/n of the grid's inner width, floor(k*w/n) pixels.
    void SetColWidthFraction(int col, int k, int n);
    void SetColWidth(int col, int pixels);
    int ColWidth(int col) const { return columnWidth(col); }

    // Empties the text and resets the colours and alignment of every cell outside the fixed
    // rows and columns; the header texts stay.
    void ClearCells();

    // Pixel rectangle of a cell relative to the viewport (the cell geometry of the grid
    // control, here in pixels).
    QRect CellRect(int row, int col) const;
    bool IsFixedCell(int row, int col) const { return row < m_nFixedRows || col < m_nFixedCols; }

signals:
    void DblClick();
    void KeyPressed(int key);
    void LeaveCell();
    void EnterCell();
    void Clicked();

protected:
    // Hooks of a derived grid; return true when the event was handled and must not reach
    // the page. Row()/Col() name the current cell; for LeaveCell still the old one.
    virtual bool HandleKeyPress(int key) {
        (void)key;
        return false;
    }
    virtual bool HandleDblClick() { return false; }
    virtual bool HandleLeaveCell() { return false; }

    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    bool event(QEvent* event) override;

    bool IsInside(int row, int col) const;

private:
    void MoveCurrentIndex(int row, int col);

    qexconf::GridCells* m_pCells;
    int m_nFixedRows = 1;
    int m_nFixedCols = 1;
    int m_nRow = 0;
    int m_nCol = 0;
    bool m_bSettingCell = false;
};
