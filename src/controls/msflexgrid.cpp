#include "controls/msflexgrid.h"

#include <algorithm>

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyledItemDelegate>

namespace {

const QColor kFixedBackColor(236, 236, 236);
const QColor kFixedTextColor(0, 0, 0);

// Draws the fixed cells like a header and, as the grid control does, shows the current
// cell with its own colours and a focus frame instead of the selection colour, so a red
// (edited) value stays red while it is current.
class FlexGridDelegate : public QStyledItemDelegate {
public:
    explicit FlexGridDelegate(CMsflexgriddata* grid) : QStyledItemDelegate(grid), m_pGrid(grid) {}

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        option->state &= ~QStyle::State_Selected;
        const bool fixed = m_pGrid->IsFixedCell(index.row(), index.column());
        if (fixed) {
            option->state &= ~QStyle::State_HasFocus;
            if (!index.data(Qt::BackgroundRole).isValid()) {
                option->backgroundBrush = kFixedBackColor;
            }
        }
        if (!index.data(Qt::TextAlignmentRole).isValid()) {
            // General alignment of the grid control: numbers right, texts left.
            bool number = false;
            option->text.toDouble(&number);
            option->displayAlignment =
                Qt::AlignVCenter | (number && !fixed ? Qt::AlignRight : Qt::AlignLeft);
        }
    }

private:
    CMsflexgriddata* m_pGrid;
};

Qt::Alignment ToQtAlignment(int code) {
    static constexpr Qt::Alignment kHorizontal[] = {Qt::AlignLeft, Qt::AlignHCenter,
                                                    Qt::AlignRight};
    static constexpr Qt::Alignment kVertical[] = {Qt::AlignTop, Qt::AlignVCenter, Qt::AlignBottom};
    if (code < 0 || code > 8) {
        return Qt::AlignLeft | Qt::AlignVCenter;
    }
    return kHorizontal[code / 3] | kVertical[code % 3];
}

}  // namespace

CMsflexgriddata::CMsflexgriddata(QWidget* parent) : QTableWidget(2, 2, parent) {
    horizontalHeader()->hide();
    verticalHeader()->hide();
    horizontalHeader()->setMinimumSectionSize(0);
    horizontalHeader()->setDefaultSectionSize(64);
    verticalHeader()->setMinimumSectionSize(0);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 5);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setTabKeyNavigation(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setGridStyle(Qt::SolidLine);
    setItemDelegate(new FlexGridDelegate(this));
    QPalette colours = palette();
    colours.setColor(QPalette::Base, Qt::white);
    colours.setColor(QPalette::Text, Qt::black);
    setPalette(colours);
}

bool CMsflexgriddata::IsInside(int row, int col) const {
    return row >= 0 && col >= 0 && row < rowCount() && col < columnCount();
}

QTableWidgetItem* CMsflexgriddata::CellItem(int row, int col) {
    if (!IsInside(row, col)) {
        return nullptr;
    }
    QTableWidgetItem* cell = item(row, col);
    if (cell == nullptr) {
        cell = new QTableWidgetItem;
        setItem(row, col, cell);
    }
    return cell;
}

void CMsflexgriddata::SetRows(int rows) {
    setRowCount(std::max(rows, 0));
    if (m_nRow >= rowCount()) {
        m_nRow = std::max(rowCount() - 1, 0);
    }
}

void CMsflexgriddata::SetCols(int cols) {
    setColumnCount(std::max(cols, 0));
    if (m_nCol >= columnCount()) {
        m_nCol = std::max(columnCount() - 1, 0);
    }
}

void CMsflexgriddata::SetFixedRows(int rows) {
    m_nFixedRows = std::max(rows, 0);
    viewport()->update();
}

void CMsflexgriddata::SetFixedCols(int cols) {
    m_nFixedCols = std::max(cols, 0);
    viewport()->update();
}

void CMsflexgriddata::SetTextMatrix(int row, int col, const QString& text) {
    if (QTableWidgetItem* cell = CellItem(row, col)) {
        cell->setText(text);
    }
}

QString CMsflexgriddata::TextMatrix(int row, int col) const {
    const QTableWidgetItem* cell = IsInside(row, col) ? item(row, col) : nullptr;
    return cell != nullptr ? cell->text() : QString();
}

void CMsflexgriddata::MoveCurrentIndex(int row, int col) {
    if (!IsInside(row, col)) {
        return;
    }
    m_bSettingCell = true;
    setCurrentCell(row, col, QItemSelectionModel::NoUpdate);
    m_bSettingCell = false;
}

void CMsflexgriddata::SetRow(int row) {
    if (row < 0 || row >= rowCount()) {
        return;
    }
    m_nRow = row;
    MoveCurrentIndex(m_nRow, m_nCol);
}

void CMsflexgriddata::SetCol(int col) {
    if (col < 0 || col >= columnCount()) {
        return;
    }
    m_nCol = col;
    MoveCurrentIndex(m_nRow, m_nCol);
}

void CMsflexgriddata::SetCellForeColor(const QColor& color) {
    if (QTableWidgetItem* cell = CellItem(m_nRow, m_nCol)) {
        cell->setForeground(color);
    }
}

QColor CMsflexgriddata::CellForeColorAt(int row, int col) const {
    const QTableWidgetItem* cell = IsInside(row, col) ? item(row, col) : nullptr;
    if (cell == nullptr || cell->foreground().style() == Qt::NoBrush) {
        return QColor(0, 0, 0);
    }
    return cell->foreground().color();
}

QColor CMsflexgriddata::CellForeColor() const {
    return CellForeColorAt(m_nRow, m_nCol);
}

void CMsflexgriddata::SetCellBackColor(const QColor& color) {
    if (QTableWidgetItem* cell = CellItem(m_nRow, m_nCol)) {
        cell->setBackground(color);
    }
}

QColor CMsflexgriddata::CellBackColorAt(int row, int col) const {
    const QTableWidgetItem* cell = IsInside(row, col) ? item(row, col) : nullptr;
    if (cell == nullptr || cell->background().style() == Qt::NoBrush) {
        return QColor();
    }
    return cell->background().color();
}

QColor CMsflexgriddata::CellBackColor() const {
    return CellBackColorAt(m_nRow, m_nCol);
}

void CMsflexgriddata::SetCellAlignment(int alignment) {
    QTableWidgetItem* cell = CellItem(m_nRow, m_nCol);
    if (cell == nullptr) {
        return;
    }
    if (alignment == flexAlignGeneral) {
        cell->setData(Qt::TextAlignmentRole, QVariant());
    } else {
        cell->setTextAlignment(ToQtAlignment(alignment));
    }
}

void CMsflexgriddata::SetColWidthFraction(int col, int k, int n) {
    if (n <= 0) {
        return;
    }
    // Before the grid is first shown its viewport has no size yet; the frame tells it.
    int width = contentsRect().width();
    if (verticalScrollBar()->isVisible()) {
        width -= verticalScrollBar()->width();
    }
    SetColWidth(col, static_cast<int>(static_cast<long long>(k) * width / n));
}

void CMsflexgriddata::SetColWidth(int col, int pixels) {
    if (col >= 0 && col < columnCount()) {
        setColumnWidth(col, std::max(pixels, 0));
    }
}

void CMsflexgriddata::ClearCells() {
    for (int row = m_nFixedRows; row < rowCount(); ++row) {
        for (int col = m_nFixedCols; col < columnCount(); ++col) {
            if (QTableWidgetItem* cell = item(row, col)) {
                cell->setText(QString());
                cell->setForeground(QBrush());
                cell->setBackground(QBrush());
                cell->setData(Qt::TextAlignmentRole, QVariant());
            }
        }
    }
}

QRect CMsflexgriddata::CellRect(int row, int col) const {
    if (!IsInside(row, col)) {
        return QRect();
    }
    return visualRect(model()->index(row, col));
}

void CMsflexgriddata::keyPressEvent(QKeyEvent* event) {
    int key = -1;
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            key = 13;
            break;
        case Qt::Key_Escape:
            key = 27;
            break;
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            key = 9;
            break;
        case Qt::Key_Backspace:
            key = 8;
            break;
        case Qt::Key_Delete:
            // Some platforms give Delete the text DEL (127); the grid control sees no
            // character for it, so it must not start an edit.
            break;
        default:
            if (!event->text().isEmpty() && !(event->modifiers() & Qt::ControlModifier)) {
                key = event->text().at(0).unicode();
            }
            break;
    }
    if (key < 0) {
        // Arrows, Home, End, page keys: moving the current cell.
        QTableWidget::keyPressEvent(event);
        return;
    }
    // The grid wants all keys: Enter and Escape must not reach the page's default buttons.
    event->accept();
    if (!HandleKeyPress(key)) {
        emit KeyPressed(key);
    }
}

void CMsflexgriddata::mousePressEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid() && index.row() < m_nFixedRows) {
        // The header row never becomes the current cell. A row's fixed cell does, so a
        // double click on a row number reaches the page with that row.
        setFocus(Qt::MouseFocusReason);
        event->accept();
        return;
    }
    QTableWidget::mousePressEvent(event);
}

void CMsflexgriddata::mouseReleaseEvent(QMouseEvent* event) {
    QTableWidget::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && indexAt(event->position().toPoint()).isValid()) {
        emit Clicked();
    }
}

void CMsflexgriddata::mouseDoubleClickEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid() || event->button() != Qt::LeftButton) {
        QTableWidget::mouseDoubleClickEvent(event);
        return;
    }
    event->accept();
    if (index.row() < m_nFixedRows) {
        return;
    }
    QTableWidget::mouseDoubleClickEvent(event);
    if (!HandleDblClick()) {
        emit DblClick();
    }
}

void CMsflexgriddata::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTableWidget::currentChanged(current, previous);
    if (m_bSettingCell || !current.isValid()) {
        return;
    }
    if (current.row() == m_nRow && current.column() == m_nCol) {
        return;
    }
    // Row and Col still name the cell being left.
    if (!HandleLeaveCell()) {
        emit LeaveCell();
    }
    m_nRow = current.row();
    m_nCol = current.column();
    emit EnterCell();
}

QModelIndex CMsflexgriddata::moveCursor(CursorAction cursorAction,
                                        Qt::KeyboardModifiers modifiers) {
    const QModelIndex moved = QTableWidget::moveCursor(cursorAction, modifiers);
    if (!moved.isValid()) {
        return moved;
    }
    const int row = std::clamp(moved.row(), std::min(m_nFixedRows, rowCount() - 1), rowCount() - 1);
    const int col =
        std::clamp(moved.column(), std::min(m_nFixedCols, columnCount() - 1), columnCount() - 1);
    return model()->index(row, col);
}

bool CMsflexgriddata::event(QEvent* event) {
    // The grid wants all keys: Tab reaches the key handler instead of moving the focus.
    if (event->type() == QEvent::KeyPress) {
        auto* keyEvent = static_cast<QKeyEvent*>(event);
        if (keyEvent->key() == Qt::Key_Tab || keyEvent->key() == Qt::Key_Backtab) {
            keyPressEvent(keyEvent);
            return true;
        }
    }
    return QTableWidget::event(event);
}
