#pragma once

#include <cstdint>
#include <string>

#include "network/meter_grid.h"

class CMsflexgriddata;

namespace qexconf {

// The meter list's view of the network page's grid control. Without a grid it is an
// empty grid that ignores writes.
class MeterGridView final : public IMeterGrid {
public:
    explicit MeterGridView(CMsflexgriddata* grid = nullptr) : m_pGrid(grid) {}

    // The grid lives on the network page, which is created after the list that uses it.
    void SetGrid(CMsflexgriddata* grid) { m_pGrid = grid; }

    int Rows() const override;
    void SetRows(int rows) override;
    int Cols() const override;
    std::string TextMatrix(int row, int col) const override;
    void SetTextMatrix(int row, int col, const std::string& text) override;
    std::uint32_t CellForeColor(int row, int col) const override;
    void SetCellForeColor(int row, int col, std::uint32_t rgb) override;

private:
    bool Inside(int row, int col) const;

    CMsflexgriddata* m_pGrid;
};

}  // namespace qexconf
