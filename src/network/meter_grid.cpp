/*
 * Keeps the meter grid's texts and colours in memory as a vector of fixed-width rows. The cell
 * accessors share one bounds check, so a caller may name a row that does not exist without harm.
 */
#include "meter_grid.h"

namespace qexconf {

CPlainMeterGrid::CPlainMeterGrid() : m_Cells(kMeterGridMinRows) {
    for (int col = 0; col < kMeterGridColumns; ++col) {
        m_Cells[0][static_cast<std::size_t>(col)].text = kMeterGridColumnDefinitions[col].header;
    }
}

// Resizing keeps the cells of the rows that stay; added rows start with empty texts in the default
// colour, and rows cut off lose their contents, even if the grid grows again later.
void CPlainMeterGrid::SetRows(int rows) {
    // The header row stays whatever is asked.
    m_Cells.resize(static_cast<std::size_t>(rows < 1 ? 1 : rows));
}

bool CPlainMeterGrid::Inside(int row, int col) const {
    return row >= 0 && row < Rows() && col >= 0 && col < kMeterGridColumns;
}

std::string CPlainMeterGrid::TextMatrix(int row, int col) const {
    if (!Inside(row, col)) {
        return {};
    }
    return m_Cells[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)].text;
}

void CPlainMeterGrid::SetTextMatrix(int row, int col, const std::string& text) {
    if (Inside(row, col)) {
        m_Cells[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)].text = text;
    }
}

std::uint32_t CPlainMeterGrid::CellForeColor(int row, int col) const {
    if (!Inside(row, col)) {
        return kCellColorDefault;
    }
    return m_Cells[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)].color;
}

void CPlainMeterGrid::SetCellForeColor(int row, int col, std::uint32_t rgb) {
    if (Inside(row, col)) {
        m_Cells[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)].color = rgb;
    }
}

}  // namespace qexconf
