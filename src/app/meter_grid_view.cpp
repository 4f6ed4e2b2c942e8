/*
 * Passes cell reads and writes on to a grid control that may be absent. Cell access is checked by
 * Inside against Rows and Cols, which are both 0 without a control, so the null pointer is not
 * reached. Outside the grid, reads give defaults and writes are dropped.
 */
#include "app/meter_grid_view.h"

#include <QColor>
#include <QString>

#include "controls/msflexgrid.h"

namespace qexconf {

int MeterGridView::Rows() const {
    return m_pGrid != nullptr ? m_pGrid->Rows() : 0;
}

void MeterGridView::SetRows(int rows) {
    if (m_pGrid != nullptr) {
        m_pGrid->SetRows(rows);
    }
}

int MeterGridView::Cols() const {
    return m_pGrid != nullptr ? m_pGrid->Cols() : 0;
}

bool MeterGridView::Inside(int row, int col) const {
    return row >= 0 && row < Rows() && col >= 0 && col < Cols();
}

std::string MeterGridView::TextMatrix(int row, int col) const {
    if (!Inside(row, col)) {
        return {};
    }
    return m_pGrid->TextMatrixUtf8(row, col);
}

void MeterGridView::SetTextMatrix(int row, int col, const std::string& text) {
    if (Inside(row, col)) {
        m_pGrid->SetTextMatrixUtf8(row, col, text);
    }
}

std::uint32_t MeterGridView::CellForeColor(int row, int col) const {
    if (!Inside(row, col)) {
        return kCellColorDefault;
    }
    // The top byte of rgb() is alpha: opaque red 0xFFFF0000 is returned as 0xFF0000.
    return static_cast<std::uint32_t>(m_pGrid->CellForeColorAt(row, col).rgb()) & 0xFFFFFFu;
}

void MeterGridView::SetCellForeColor(int row, int col, std::uint32_t rgb) {
    if (Inside(row, col)) {
        m_pGrid->SetCellForeColorAt(row, col, QColor::fromRgb(static_cast<QRgb>(rgb)));
    }
}

}  // namespace qexconf
