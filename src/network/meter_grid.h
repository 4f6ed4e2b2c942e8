#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace qexconf {

// Text colours of the meter grid as 0xRRGGBB. A cell never given a colour shows the
// default (black); red marks a text that did not come from a meter's answer.
inline constexpr std::uint32_t kCellColorDefault = 0x000000;
inline constexpr std::uint32_t kCellColorRed = 0xFF0000;

// Columns of the meter grid; row 0 holds the headers, column 0 the row number.
enum MeterGridColumn : int {
    kMeterColNumber = 0,
    kMeterColPrimary = 1,
    kMeterColSecondary = 2,
    kMeterColManufacturer = 3,
    kMeterColVersion = 4,
    kMeterColMedium = 5,
    kMeterColInfo = 6,
};
inline constexpr int kMeterGridColumns = 7;
// The grid never shows fewer rows than the header and ten meters.
inline constexpr int kMeterGridMinRows = 11;

// A column of the meter grid: its header in row 0 (none over the row numbers), its share
// of the grid's width in 24ths, and whether the operator types its cells; the other cells
// come from the meters' answers.
struct MeterGridColumnDefinition {
    const char* header;
    int widthIn24ths;
    bool typedByOperator;
};
inline constexpr int kMeterGridWidthShares = 24;
inline constexpr std::array<MeterGridColumnDefinition, kMeterGridColumns>
    kMeterGridColumnDefinitions = {{
        {"", 2, false},
        {"Primär", 3, false},
        {"Sekundär", 5, true},
        {"Hersteller", 3, false},
        {"Version", 3, false},
        {"Medium", 3, false},
        {"Info", 5, true},
    }};

// What the meter list needs of the meter grid. Texts are UTF-8. The main window implements
// it over its grid control; CPlainMeterGrid keeps the cells in memory.
class IMeterGrid {
public:
    virtual ~IMeterGrid() = default;

    virtual int Rows() const = 0;
    virtual void SetRows(int rows) = 0;
    virtual int Cols() const = 0;
    // Cells outside the grid read as empty and ignore writes.
    virtual std::string TextMatrix(int row, int col) const = 0;
    virtual void SetTextMatrix(int row, int col, const std::string& text) = 0;
    virtual std::uint32_t CellForeColor(int row, int col) const = 0;
    virtual void SetCellForeColor(int row, int col, std::uint32_t rgb) = 0;
};

// The meter grid without a window: for the command line and the tests. It starts as the
// main window sets the network page's grid up: 11 rows, 7 columns, the headers in row 0.
class CPlainMeterGrid final : public IMeterGrid {
public:
    CPlainMeterGrid();

    int Rows() const override { return static_cast<int>(m_Cells.size()); }
    void SetRows(int rows) override;
    int Cols() const override { return kMeterGridColumns; }
    std::string TextMatrix(int row, int col) const override;
    void SetTextMatrix(int row, int col, const std::string& text) override;
    std::uint32_t CellForeColor(int row, int col) const override;
    void SetCellForeColor(int row, int col, std::uint32_t rgb) override;

private:
    struct Cell {
        std::string text;
        std::uint32_t color = kCellColorDefault;
    };
    using Row = std::array<Cell, kMeterGridColumns>;
    bool Inside(int row, int col) const;

    std::vector<Row> m_Cells;
};

}  // namespace qexconf
