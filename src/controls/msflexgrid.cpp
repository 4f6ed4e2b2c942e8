#include "controls/msflexgrid.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include <QAbstractTableModel>
#include <QBrush>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMetaObject>
#include <QMouseEvent>
#include <QRect>
#include <QScrollBar>
#include <QStyledItemDelegate>

namespace {

const QColor kFixedBackColor(236, 236, 236);
constexpr qsizetype kLongestShownText = 1000;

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
        // No cell is wider than a screen: reading a text of a million characters (a broken
        // list file) as a number and laying it out only to elide it would hold the window for
        // seconds.
        if (option->text.size() > kLongestShownText) {
            option->text.truncate(kLongestShownText);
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

namespace qexconf {

// The cells of a grid, row by row: what the table widget kept in an item object a cell is
// here a plain value. The views hear of changed cells once a turn of the event loop, as one
// range: loading 100 000 meters is then vector work and one repaint, not 700 000 notices.
class GridCells final : public QAbstractTableModel {
public:
    static constexpr int kGeneralAlignment = -1;
    // A colour as a cell keeps it, in 8 bytes instead of a QColor's 16 (a grid of 100 000
    // meters has 700 000 cells): 0 while never set, else the ARGB value with bit 32 set.
    using CellColor = std::uint64_t;
    static CellColor ToCellColor(const QColor& color) {
        return color.isValid() ? (std::uint64_t{1} << 32) | color.rgba() : 0;
    }
    static QColor FromCellColor(CellColor color) {
        return color != 0 ? QColor::fromRgba(static_cast<QRgb>(color)) : QColor();
    }
    // Texts are kept as UTF-8 and made display text only when a view asks for them: a list
    // of 100 000 meters is filled without a text object for each of its cells.
    struct Cell {
        std::string text;
        CellColor foreColor = 0;
        CellColor backColor = 0;
        int alignment = kGeneralAlignment;
    };

    explicit GridCells(QObject* parent) : QAbstractTableModel(parent) {}

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : m_nRows;
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : m_nCols;
    }
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    void SetRowCount(int rows);
    void SetColumnCount(int cols);
    // nullptr outside the grid.
    const Cell* At(int row, int col) const;
    void SetText(int row, int col, const std::string& text);
    void SetForeColor(int row, int col, const QColor& color);
    void SetBackColor(int row, int col, const QColor& color);
    void SetAlignment(int row, int col, int alignment);
    // Empties the cells from firstRow and firstCol on: text, colours and alignment.
    void Clear(int firstRow, int firstCol);

private:
    Cell* Find(int row, int col);
    std::size_t Offset(int row, int col) const {
        return static_cast<std::size_t>(row) * static_cast<std::size_t>(m_nCols) +
               static_cast<std::size_t>(col);
    }
    template <typename Value>
    void Store(int row, int col, Value Cell::*member, const Value& value);
    // cells: columns across, rows down.
    void NoteChanged(const QRect& cells);
    void TellViews();

    int m_nRows = 0;
    int m_nCols = 0;
    std::vector<Cell> m_Cells;
    QRect m_Changed;  // empty while the views know every cell
};

QVariant GridCells::data(const QModelIndex& index, int role) const {
    const Cell* cell = At(index.row(), index.column());
    if (cell == nullptr) {
        return {};
    }
    switch (role) {
        case Qt::DisplayRole: {
            // A view shows at most kLongestShownText characters, of up to four bytes each.
            const std::size_t shown = 4 * static_cast<std::size_t>(kLongestShownText);
            return QString::fromUtf8(cell->text.data(),
                                     static_cast<qsizetype>(std::min(cell->text.size(), shown)));
        }
        case Qt::EditRole:
            return QString::fromStdString(cell->text);
        case Qt::ForegroundRole:
            return cell->foreColor != 0 ? QVariant(QBrush(FromCellColor(cell->foreColor)))
                                        : QVariant();
        case Qt::BackgroundRole:
            return cell->backColor != 0 ? QVariant(QBrush(FromCellColor(cell->backColor)))
                                        : QVariant();
        case Qt::TextAlignmentRole:
            return cell->alignment == kGeneralAlignment ? QVariant() : QVariant(cell->alignment);
        default:
            return {};
    }
}

Qt::ItemFlags GridCells::flags(const QModelIndex& index) const {
    // The flags of a table widget's cell: moving the current cell by keys and clicks
    // depends on them.
    if (!index.isValid()) {
        return Qt::ItemIsDropEnabled;
    }
    return Qt::ItemIsEditable | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled |
           Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
}

void GridCells::SetRowCount(int rows) {
    if (rows > m_nRows) {
        beginInsertRows({}, m_nRows, rows - 1);
        m_Cells.resize(Offset(rows, 0));
        m_nRows = rows;
        endInsertRows();
    } else if (rows < m_nRows) {
        beginRemoveRows({}, rows, m_nRows - 1);
        m_Cells.resize(Offset(rows, 0));
        // A list of 100 000 meters followed by a short one gives the memory back.
        if (m_Cells.size() < m_Cells.capacity() / 4) {
            m_Cells.shrink_to_fit();
        }
        m_nRows = rows;
        endRemoveRows();
    }
}

void GridCells::SetColumnCount(int cols) {
    if (cols == m_nCols) {
        return;
    }
    if (cols > m_nCols) {
        beginInsertColumns({}, m_nCols, cols - 1);
    } else {
        beginRemoveColumns({}, cols, m_nCols - 1);
    }
    std::vector<Cell> cells(static_cast<std::size_t>(m_nRows) * static_cast<std::size_t>(cols));
    for (int row = 0; row < m_nRows; ++row) {
        for (int col = 0; col < std::min(cols, m_nCols); ++col) {
            cells[static_cast<std::size_t>(row) * static_cast<std::size_t>(cols) +
                  static_cast<std::size_t>(col)] = std::move(m_Cells[Offset(row, col)]);
        }
    }
    m_Cells = std::move(cells);
    const bool inserted = cols > m_nCols;
    m_nCols = cols;
    if (inserted) {
        endInsertColumns();
    } else {
        endRemoveColumns();
    }
}

const GridCells::Cell* GridCells::At(int row, int col) const {
    if (row < 0 || col < 0 || row >= m_nRows || col >= m_nCols) {
        return nullptr;
    }
    return &m_Cells[Offset(row, col)];
}

GridCells::Cell* GridCells::Find(int row, int col) {
    return const_cast<Cell*>(std::as_const(*this).At(row, col));
}

template <typename Value>
void GridCells::Store(int row, int col, Value Cell::*member, const Value& value) {
    Cell* cell = Find(row, col);
    if (cell == nullptr || (*cell).*member == value) {
        return;
    }
    (*cell).*member = value;
    NoteChanged(QRect(col, row, 1, 1));
}

void GridCells::SetText(int row, int col, const std::string& text) {
    Store(row, col, &Cell::text, text);
}

void GridCells::SetForeColor(int row, int col, const QColor& color) {
    Store(row, col, &Cell::foreColor, ToCellColor(color));
}

void GridCells::SetBackColor(int row, int col, const QColor& color) {
    Store(row, col, &Cell::backColor, ToCellColor(color));
}

void GridCells::SetAlignment(int row, int col, int alignment) {
    Store(row, col, &Cell::alignment, alignment);
}

void GridCells::Clear(int firstRow, int firstCol) {
    if (firstRow >= m_nRows || firstCol >= m_nCols) {
        return;
    }
    for (int row = firstRow; row < m_nRows; ++row) {
        for (int col = firstCol; col < m_nCols; ++col) {
            m_Cells[Offset(row, col)] = Cell{};
        }
    }
    NoteChanged(QRect(QPoint(firstCol, firstRow), QPoint(m_nCols - 1, m_nRows - 1)));
}

void GridCells::NoteChanged(const QRect& cells) {
    if (m_Changed.isEmpty()) {
        m_Changed = cells;
        QMetaObject::invokeMethod(
            this, [this] { TellViews(); }, Qt::QueuedConnection);
    } else {
        m_Changed |= cells;
    }
}

void GridCells::TellViews() {
    // Rows removed meanwhile are no longer there to be told of.
    const QRect changed = m_Changed & QRect(0, 0, m_nCols, m_nRows);
    m_Changed = QRect();
    if (!changed.isEmpty()) {
        emit dataChanged(index(changed.top(), changed.left()),
                         index(changed.bottom(), changed.right()));
    }
}

}  // namespace qexconf

CMsflexgriddata::CMsflexgriddata(QWidget* parent)
    : QTableView(parent), m_pCells(new qexconf::GridCells(this)) {
    m_pCells->SetRowCount(2);
    m_pCells->SetColumnCount(2);
    setModel(m_pCells);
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

int CMsflexgriddata::rowCount() const {
    return m_pCells->rowCount();
}

int CMsflexgriddata::columnCount() const {
    return m_pCells->columnCount();
}

bool CMsflexgriddata::IsInside(int row, int col) const {
    return row >= 0 && col >= 0 && row < rowCount() && col < columnCount();
}

void CMsflexgriddata::SetRows(int rows) {
    m_pCells->SetRowCount(std::max(rows, 0));
    if (m_nRow >= rowCount()) {
        m_nRow = std::max(rowCount() - 1, 0);
    }
}

void CMsflexgriddata::SetCols(int cols) {
    m_pCells->SetColumnCount(std::max(cols, 0));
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
    m_pCells->SetText(row, col, text.toStdString());
}

QString CMsflexgriddata::TextMatrix(int row, int col) const {
    return QString::fromStdString(TextMatrixUtf8(row, col));
}

void CMsflexgriddata::SetTextMatrixUtf8(int row, int col, const std::string& text) {
    m_pCells->SetText(row, col, text);
}

std::string CMsflexgriddata::TextMatrixUtf8(int row, int col) const {
    const qexconf::GridCells::Cell* cell = m_pCells->At(row, col);
    return cell != nullptr ? cell->text : std::string();
}

void CMsflexgriddata::MoveCurrentIndex(int row, int col) {
    if (!IsInside(row, col)) {
        return;
    }
    m_bSettingCell = true;
    selectionModel()->setCurrentIndex(m_pCells->index(row, col), QItemSelectionModel::NoUpdate);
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
    SetCellForeColorAt(m_nRow, m_nCol, color);
}

void CMsflexgriddata::SetCellForeColorAt(int row, int col, const QColor& color) {
    m_pCells->SetForeColor(row, col, color);
}

QColor CMsflexgriddata::CellForeColorAt(int row, int col) const {
    const qexconf::GridCells::Cell* cell = m_pCells->At(row, col);
    if (cell == nullptr || cell->foreColor == 0) {
        return QColor(0, 0, 0);
    }
    return qexconf::GridCells::FromCellColor(cell->foreColor);
}

QColor CMsflexgriddata::CellForeColor() const {
    return CellForeColorAt(m_nRow, m_nCol);
}

void CMsflexgriddata::SetCellBackColor(const QColor& color) {
    m_pCells->SetBackColor(m_nRow, m_nCol, color);
}

QColor CMsflexgriddata::CellBackColorAt(int row, int col) const {
    const qexconf::GridCells::Cell* cell = m_pCells->At(row, col);
    return cell != nullptr ? qexconf::GridCells::FromCellColor(cell->backColor) : QColor();
}

QColor CMsflexgriddata::CellBackColor() const {
    return CellBackColorAt(m_nRow, m_nCol);
}

void CMsflexgriddata::SetCellAlignment(int alignment) {
    m_pCells->SetAlignment(m_nRow, m_nCol,
                           alignment == flexAlignGeneral
                               ? qexconf::GridCells::kGeneralAlignment
                               : static_cast<int>(ToQtAlignment(alignment)));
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
    m_pCells->Clear(m_nFixedRows, m_nFixedCols);
}

QRect CMsflexgriddata::CellRect(int row, int col) const {
    if (!IsInside(row, col)) {
        return QRect();
    }
    return visualRect(m_pCells->index(row, col));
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
        QTableView::keyPressEvent(event);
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
    QTableView::mousePressEvent(event);
}

void CMsflexgriddata::mouseReleaseEvent(QMouseEvent* event) {
    QTableView::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && indexAt(event->position().toPoint()).isValid()) {
        emit Clicked();
    }
}

void CMsflexgriddata::mouseDoubleClickEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid() || event->button() != Qt::LeftButton) {
        QTableView::mouseDoubleClickEvent(event);
        return;
    }
    event->accept();
    if (index.row() < m_nFixedRows) {
        return;
    }
    QTableView::mouseDoubleClickEvent(event);
    if (!HandleDblClick()) {
        emit DblClick();
    }
}

void CMsflexgriddata::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTableView::currentChanged(current, previous);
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
    const QModelIndex moved = QTableView::moveCursor(cursorAction, modifiers);
    if (!moved.isValid()) {
        return moved;
    }
    const int row = std::clamp(moved.row(), std::min(m_nFixedRows, rowCount() - 1), rowCount() - 1);
    const int col =
        std::clamp(moved.column(), std::min(m_nFixedCols, columnCount() - 1), columnCount() - 1);
    return m_pCells->index(row, col);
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
    return QTableView::event(event);
}
