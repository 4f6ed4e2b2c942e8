/*
 * Checks how InitControls leaves the combo boxes and grids of the four dialog pages: list entries,
 * start selections, grid sizes, column widths, fixed texts, locked columns and grey cells. Each
 * test builds its own Pages, whose constructor has already run InitControls on the four, and reads
 * the widgets back through the page accessors. The expected values stand in tables, and
 * SCOPED_TRACE adds the control id so that a failure names the widget. No test shows a page, so
 * the sizes are those of unshown widgets.
 */
#include <set>
#include <vector>

#include <QComboBox>
#include <QScrollBar>

#include <gtest/gtest.h>

#include "controls/edit_grid.h"
#include "controls/msflexgrid.h"
#include "fake_services.h"
#include "operator/prompts.h"
#include "page_test_support.h"
#include "pages/dialog_data.h"
#include "pages/dialog_device.h"
#include "pages/dialog_noxa.h"
#include "pages/dialog_qex.h"

namespace {

// Reads the entries in index order, so comparing the result with an expected list checks the order
// as well as the texts.
QStringList Items(const QComboBox* combo) {
    QStringList items;
    for (int index = 0; index < combo->count(); ++index) {
        items << combo->itemText(index);
    }
    return items;
}

const QStringList kBaudTexts = {"300", "600", "1200", "2400", "4800", "9600", "19200", "38400"};

// The pages are constructed from services, so it must stay the first member: members are built in
// declaration order and destroyed in reverse, which also lets it outlive the pages.
struct Pages {
    qexconf::page_testing::FakeServices services;
    CDialogDevice network{services.prompts};
    CDialogData generic{services, services.prompts};
    CDialogQEX pulse{services, services.prompts};
    CDialogNOXA noxa{services, services.prompts};

    Pages() {
        network.InitControls();
        generic.InitControls();
        pulse.InitControls();
        noxa.InitControls();
    }
};

TEST(InitControls, FillsEveryListAndSelectsItsStartEntry) {
    Pages pages;
    QStringList ports;
    for (int number = 1; number <= 19; ++number) {
        ports << QStringLiteral("COM%1").arg(number);
    }
    QStringList baseAddresses;
    // Steps by four from 1 to 97, which gives (97 - 1) / 4 + 1 = 25 addresses: 1, 5, 9 and so on.
    for (int address = 1; address <= 97; address += 4) {
        baseAddresses << QString::number(address);
    }
    const struct {
        QComboBox* combo;
        QStringList items;
        const char* selected;
    } cases[] = {
        {pages.network.PortCombo(), ports, "COM1"},
        {pages.network.BaudCombo(), kBaudTexts, "2400"},
        {pages.generic.BaudCombo(), kBaudTexts, "2400"},
        {pages.pulse.BaudCombo(), kBaudTexts, "2400"},
        {pages.noxa.BaudCombo(), {"300", "2400", "9600"}, "2400"},
        {pages.noxa.Control<QComboBox>(CDialogNOXA::kPrimaryAddress), baseAddresses, "1"},
        {pages.noxa.Control<QComboBox>(CDialogNOXA::kS0Config),
         {"Jumper", "1Wh/P", "10Wh/P", "100Wh/P", "1kWh/P"},
         "Jumper"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(CtrlIdOf(c.combo));
        EXPECT_EQ(Items(c.combo), c.items);
        EXPECT_EQ(c.combo->currentText().toStdString(), c.selected);
    }
    // Counts against a literal, so a slip in the loop that builds baseAddresses cannot hide a
    // wrong list.
    EXPECT_EQ(pages.noxa.Control<QComboBox>(CDialogNOXA::kPrimaryAddress)->count(), 25);
}

// Pages has already called InitControls once, so these are second calls. They must replace the
// entries: appending would give 38 ports, 50 addresses and 10 S0 settings.
TEST(InitControls, CallingItTwiceDoesNotDuplicateListEntries) {
    Pages pages;
    pages.network.InitControls();
    pages.noxa.InitControls();
    EXPECT_EQ(pages.network.PortCombo()->count(), 19);
    EXPECT_EQ(pages.noxa.Control<QComboBox>(CDialogNOXA::kPrimaryAddress)->count(), 25);
    EXPECT_EQ(pages.noxa.Control<QComboBox>(CDialogNOXA::kS0Config)->count(), 5);
}

// One expected grid. widths needs an entry for each of the cols columns, since the width loop
// indexes it by column; row0 and col0 may be empty, which skips their text check.
struct GridLayout {
    CMsflexgriddata* grid;
    int rows;
    int cols;
    int fixedRows;
    int fixedCols;
    std::vector<std::pair<int, int>> widths;  // k/n per column
    std::vector<const char*> row0;            // texts of row 0
    std::vector<const char*> col0;            // texts of column 0 from row 1 (or 0)
};

TEST(InitControls, LaysOutEveryGridWithItsSizeWidthsAndFixedTexts) {
    Pages pages;
    // In each grid the numerators add up to the denominator, for example 1 + 4 + 2 + 8 = 15 for
    // the generic page, so the columns together fill the grid except for what integer division
    // drops.
    const GridLayout cases[] = {
        {pages.network.MeterGrid(),
         11,
         7,
         1,
         1,
         {{2, 24}, {3, 24}, {5, 24}, {3, 24}, {3, 24}, {3, 24}, {5, 24}},
         {"", "Primär", "Sekundär", "Hersteller", "Version", "Medium", "Info"},
         {}},
        {pages.generic.Control<CMsflexgriddata>(CDialogData::kDataGrid),
         1,
         4,
         1,
         1,
         {{1, 15}, {4, 15}, {2, 15}, {8, 15}},
         {"", "Wert", "Einheit", "Beschreibung"},
         {}},
        {pages.pulse.Control<CEditGrid>(CDialogQEX::kCounterGrid),
         11,
         4,
         1,
         1,
         {{1, 13}, {4, 13}, {4, 13}, {4, 13}},
         {"", "Zählerstand", "Momentanwert", "Impulskonstante"},
         {}},
        {pages.noxa.Control<CEditGrid>(CDialogNOXA::kPhaseGrid),
         7,
         4,
         1,
         1,
         {{2, 5}, {1, 5}, {1, 5}, {1, 5}},
         {"", "Phase 1", "Phase 2", "Phase 3"},
         {"", "Energie, Wh", "Wirkleistung, W", "Blindleistung, VAr", "Spannung, V", "Strom, A",
          "Phasenverschiebung, °"}},
        {pages.noxa.Control<CEditGrid>(CDialogNOXA::kManufacturerGrid),
         7,
         2,
         0,
         1,
         {{1, 2}, {1, 2}},
         {"Kostenstelle", ""},
         {"Kostenstelle", "Software Version", "Bootloader Version", "RVM HW Version",
          "Temperatur, °C", "Schreibschutz", "Hardware Version"}},
    };
    for (const GridLayout& c : cases) {
        SCOPED_TRACE(CtrlIdOf(c.grid));
        EXPECT_EQ(c.grid->Rows(), c.rows);
        EXPECT_EQ(c.grid->Cols(), c.cols);
        EXPECT_EQ(c.grid->FixedRows(), c.fixedRows);
        EXPECT_EQ(c.grid->FixedCols(), c.fixedCols);
        // The page is not shown yet: no scroll bar takes width from the grid.
        const int width = c.grid->contentsRect().width();
        for (int col = 0; col < c.cols; ++col) {
            const auto [k, n] = c.widths[col];
            // Multiplies before dividing, as the rounding depends on it: 3/24 of a width of 500 is
            // 1500 / 24 = 62, whereas 500 / 24 * 3 would give 60.
            EXPECT_EQ(c.grid->ColWidth(col), k * width / n) << "column " << col;
        }
        for (int col = 0; col < static_cast<int>(c.row0.size()); ++col) {
            EXPECT_EQ(c.grid->TextMatrix(0, col).toStdString(), c.row0[col]) << "column " << col;
        }
        for (int row = 0; row < static_cast<int>(c.col0.size()); ++row) {
            EXPECT_EQ(c.grid->TextMatrix(row, 0).toStdString(), c.col0[row]) << "row " << row;
        }
        // Every row fits without a scroll bar, so the column fractions add up to the width.
        int rowsHeight = 0;
        for (int row = 0; row < c.rows; ++row) {
            rowsHeight += c.grid->rowHeight(row);
        }
        EXPECT_LE(rowsHeight, c.grid->contentsRect().height());
    }
}

TEST(InitControls, HeadersAreCentred) {
    Pages pages;
    CMsflexgriddata* grid = pages.pulse.Control<CEditGrid>(CDialogQEX::kCounterGrid);
    // Starts at 1 because the header of column 0 is empty. Comparing the whole value requires
    // horizontal and vertical centring together.
    for (int col = 1; col < 4; ++col) {
        EXPECT_EQ(grid->model()->index(0, col).data(Qt::TextAlignmentRole).toInt(),
                  int(Qt::AlignCenter))
            << col;
    }
}

TEST(InitControls, MarksTheColumnsTheOperatorCannotEdit) {
    Pages pages;
    // Leaves columns 2 and 6, Sekundär and Info, open to editing.
    EXPECT_EQ(pages.network.MeterGrid()->m_NonEditableCols, (std::set<int>{0, 1, 3, 4, 5}));
    EXPECT_EQ(pages.pulse.Control<CEditGrid>(CDialogQEX::kCounterGrid)->m_NonEditableCols,
              (std::set<int>{2}));
    EXPECT_TRUE(pages.noxa.Control<CEditGrid>(CDialogNOXA::kPhaseGrid)->m_NonEditableCols.empty());
    EXPECT_TRUE(
        pages.noxa.Control<CEditGrid>(CDialogNOXA::kManufacturerGrid)->m_NonEditableCols.empty());
}

TEST(InitControls, GreysTheMomentaryValuesOfAllTenCounters) {
    Pages pages;
    CEditGrid* grid = pages.pulse.Control<CEditGrid>(CDialogQEX::kCounterGrid);
    for (int row = 1; row <= 10; ++row) {
        EXPECT_EQ(grid->CellBackColorAt(row, 2), QColor(220, 220, 220)) << row;
        // The neighbouring columns must differ, so a fill that ran over the whole row would fail
        // here.
        EXPECT_NE(grid->CellBackColorAt(row, 1), QColor(220, 220, 220)) << row;
        EXPECT_NE(grid->CellBackColorAt(row, 3), QColor(220, 220, 220)) << row;
    }
}

}  // namespace
