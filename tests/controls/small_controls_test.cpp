/*
 * Tests three widgets: a text field that colours its text, a group box with a tooltip, and a grid
 * with a current cell. What the field paints is judged by grabbing it into an image and counting
 * pixels of a colour, the tooltip by sending the help event directly, and the grid through its
 * accessors, its item model and simulated clicks. Grid changes can be read back at once, but views
 * are told of changed cells only when the event loop runs.
 */
#include <QAbstractItemModel>
#include <QBrush>
#include <QCoreApplication>
#include <QHelpEvent>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

#include "controls/color_edit.h"
#include "controls/msflexgrid.h"
#include "controls/my_group.h"

namespace {

int CountPixels(const QImage& image, const std::function<bool(QColor)>& match) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            count += match(image.pixelColor(x, y)) ? 1 : 0;
        }
    }
    return count;
}

// Thresholds instead of exact colours allow for smoothed glyph edges. Pure red at (255, 0, 0)
// counts, while an edge pixel halfway to white, about (255, 128, 128), counts neither as red nor
// as dark.
bool IsRed(QColor c) {
    return c.red() > 200 && c.green() < 80 && c.blue() < 80;
}
bool IsDark(QColor c) {
    return c.red() < 80 && c.green() < 80 && c.blue() < 80;
}

TEST(ColorEdit, RedTextOnWhiteUntilResetToBlack) {
    CColorEdit edit;
    edit.resize(120, 24);
    edit.setText("12345678");
    edit.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&edit));

    edit.clearFocus();  // no caret among the text's pixels
    // The text area only: the frame has dark pixels of its own.
    const QRect text = edit.rect().adjusted(4, 4, -4, -4);
    edit.SetTextColor(QColor(255, 0, 0));
    const QImage red = edit.grab(text).toImage();
    // The number of glyph pixels depends on the font in use, so the test asks for more than a
    // handful rather than an exact count.
    EXPECT_GT(CountPixels(red, IsRed), 10);
    EXPECT_EQ(CountPixels(red, IsDark), 0);
    EXPECT_EQ(edit.BackColor(), QColor(255, 255, 255));
    EXPECT_EQ(edit.palette().color(QPalette::Base), QColor(255, 255, 255));

    edit.ResetColor();
    const QImage black = edit.grab(text).toImage();
    EXPECT_EQ(edit.TextColor(), QColor(0, 0, 0));
    EXPECT_EQ(CountPixels(black, IsRed), 0);
    EXPECT_GT(CountPixels(black, IsDark), 10);
}

TEST(ColorEdit, DisabledEditShowsItsTextGreyOnWhite) {
    CColorEdit edit;
    edit.resize(120, 24);
    edit.setText("12345678");
    // Red is set before disabling, so the test shows that the disabled look overrides a colour
    // already chosen.
    edit.SetTextColor(QColor(255, 0, 0));
    edit.setEnabled(false);
    edit.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&edit));

    const QImage image = edit.grab(edit.rect().adjusted(4, 4, -4, -4)).toImage();
    EXPECT_EQ(CountPixels(image, IsRed), 0);
    EXPECT_EQ(CountPixels(image, IsDark), 0);
    // Grey text falls outside both IsRed and IsDark, so a lightness limit separates it from the
    // white background and proves that text is drawn at all.
    EXPECT_GT(CountPixels(image, [](QColor c) { return c.lightness() < 220; }), 10);
    EXPECT_EQ(edit.palette().color(QPalette::Disabled, QPalette::Base), QColor(255, 255, 255));

    // The red returns without another SetTextColor: disabling hides the chosen colour but does not
    // discard it.
    edit.setEnabled(true);
    EXPECT_GT(CountPixels(edit.grab(edit.rect().adjusted(4, 4, -4, -4)).toImage(), IsRed), 10);
}

TEST(ColorEdit, OperatorTypingMarksRedButTextFromCodeDoesNot) {
    CColorEdit edit;
    edit.setText("1");
    EXPECT_EQ(edit.TextColor(), QColor(0, 0, 0));

    QTest::keyClicks(&edit, "2");
    EXPECT_EQ(edit.TextColor(), QColor(255, 0, 0));

    // Without this reset the red left by typing "2" would still be there, and the last check could
    // not tell whether "3" had marked the field.
    edit.ResetColor();
    edit.SetMarkChanges(false);
    QTest::keyClicks(&edit, "3");
    EXPECT_EQ(edit.TextColor(), QColor(0, 0, 0));
}

TEST(ColorEdit, DigitsOnlyRefusesOtherCharacters) {
    CColorEdit edit;
    edit.SetDigitsOnly(true);
    // Keys arrive one at a time, so a refused "a" or "-" must not stop the digits after it from
    // being accepted.
    QTest::keyClicks(&edit, "1a2-3");
    EXPECT_EQ(edit.text(), "123");
}

// Each question uses a tooltip text of its own: a tooltip hidden a moment ago may still be
// fading out with its earlier text.
bool ShowsToolTip(CMyGroup& group, const QString& text) {
    group.setToolTip(text);
    const QPoint inside(10, 5);
    QHelpEvent help(QEvent::ToolTip, inside, group.mapToGlobal(inside));
    // sendEvent delivers the event before it returns, so the tooltip state can be read on the next
    // line without waiting for a hover delay.
    QApplication::sendEvent(&group, &help);
    return QToolTip::isVisible() && QToolTip::text() == text;
}

TEST(MyGroup, ShowsItsToolTipOnlyWhileEnabled) {
    CMyGroup group("Wandlerverhältnis (5 - 1200)");
    group.resize(200, 80);
    group.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&group));

    group.setEnabled(false);
    EXPECT_FALSE(ShowsToolTip(group, "Basisadresse 1"));

    group.setEnabled(true);
    EXPECT_TRUE(ShowsToolTip(group, "Basisadresse 5"));

    group.setEnabled(false);
    EXPECT_FALSE(ShowsToolTip(group, "Basisadresse 9"));
    // The tooltip belongs to the application, not to the group, so it is hidden here rather than
    // left over for later tests.
    QToolTip::hideText();
}

TEST(Msflexgriddata, ColumnWidthIsTheFloorOfTheFractionOfTheInnerWidth) {
    CMsflexgriddata grid;
    grid.SetCols(7);
    grid.resize(300, 200);
    // The width inside the frame is read after the resize, since the expected values depend on it.
    // With an inner width of 298, column 1 gets 3 * 298 / 24 = 37 and column 2 gets 5 * 298 / 24 =
    // 62; dividing first would give 36 and 60.
    const int inner = grid.contentsRect().width();
    grid.SetColWidthFraction(1, 3, 24);
    grid.SetColWidthFraction(2, 5, 24);
    EXPECT_EQ(grid.ColWidth(1), 3 * inner / 24);
    EXPECT_EQ(grid.ColWidth(2), 5 * inner / 24);
}

TEST(Msflexgriddata, CellsOutsideTheGridAreIgnoredAndReadEmpty) {
    CMsflexgriddata grid;
    grid.SetRows(3);
    grid.SetCols(2);
    // Three rows have the indexes 0 to 2, so 3 is the first one outside and -1 lies before the
    // start.
    grid.SetTextMatrix(3, 0, "x");
    grid.SetTextMatrix(-1, 0, "x");
    EXPECT_EQ(grid.TextMatrix(3, 0), "");
    EXPECT_EQ(grid.TextMatrix(0, 2), "");
    grid.SetRow(7);
    EXPECT_LT(grid.Row(), 3);
}

TEST(Msflexgriddata, CellOperationsActOnTheCurrentCellAndClearKeepsHeaders) {
    CMsflexgriddata grid;
    grid.SetRows(3);
    grid.SetCols(3);
    grid.SetTextMatrix(0, 1, "Wert");
    // SetRow and SetCol choose the cell that SetText and the two colour setters below write to;
    // the reads then name the same cell by its coordinates.
    grid.SetRow(2);
    grid.SetCol(1);
    grid.SetText("42");
    grid.SetCellForeColor(QColor(255, 0, 0));
    grid.SetCellBackColor(QColor(220, 220, 220));
    EXPECT_EQ(grid.TextMatrix(2, 1), "42");
    EXPECT_EQ(grid.CellForeColorAt(2, 1), QColor(255, 0, 0));
    EXPECT_EQ(grid.CellBackColorAt(2, 1), QColor(220, 220, 220));

    grid.ClearCells();

    EXPECT_EQ(grid.TextMatrix(0, 1), "Wert");
    EXPECT_EQ(grid.TextMatrix(2, 1), "");
    // Black is what a cell without a colour of its own reports, so clearing has removed the red
    // along with the text.
    EXPECT_EQ(grid.CellForeColorAt(2, 1), QColor(0, 0, 0));
}

// What the view paints comes from the grid's model: a cell never given a colour or an
// alignment must read as unset there, or the delegate's header grey and number alignment
// would not apply.
TEST(Msflexgriddata, ModelGivesTheViewTextColoursAndAlignmentOfACellAndNothingForUnsetOnes) {
    CMsflexgriddata grid;
    grid.SetRows(3);
    grid.SetCols(3);
    grid.SetTextMatrix(1, 1, "12,5");
    grid.SetRow(1);
    grid.SetCol(1);
    grid.SetCellForeColor(QColor(255, 0, 0));
    grid.SetCellBackColor(QColor(220, 220, 220));
    grid.SetCellAlignment(CMsflexgriddata::flexAlignCenterCenter);
    const QAbstractItemModel& cells = *grid.model();

    // This index is used again at the end of the test, which works because no row or column is
    // added or removed in between.
    const QModelIndex set = cells.index(1, 1);
    EXPECT_EQ(set.data(Qt::DisplayRole).toString(), "12,5");
    EXPECT_EQ(set.data(Qt::ForegroundRole).value<QBrush>().color(), QColor(255, 0, 0));
    EXPECT_EQ(set.data(Qt::BackgroundRole).value<QBrush>().color(), QColor(220, 220, 220));
    EXPECT_EQ(set.data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
    const QModelIndex unset = cells.index(2, 2);
    for (const int role : {Qt::ForegroundRole, Qt::BackgroundRole, Qt::TextAlignmentRole}) {
        EXPECT_FALSE(unset.data(role).isValid()) << role;
    }
    EXPECT_TRUE(cells.flags(unset) & Qt::ItemIsEnabled);
    EXPECT_TRUE(cells.flags(unset) & Qt::ItemIsSelectable);

    // The current cell is still (1, 1), so the general alignment acts as a reset: the role goes
    // back to unset instead of holding a value.
    grid.SetCellAlignment(CMsflexgriddata::flexAlignGeneral);
    EXPECT_FALSE(set.data(Qt::TextAlignmentRole).isValid());
}

TEST(Msflexgriddata, RowsAndColumnsGrowEmptyAndShrinkingDropsTheirCells) {
    CMsflexgriddata grid;
    grid.SetRows(5);
    grid.SetCols(3);
    grid.SetTextMatrix(1, 1, "bleibt");
    grid.SetTextMatrix(4, 2, "weg");
    grid.SetCellForeColorAt(4, 2, QColor(255, 0, 0));

    // The new size of 3 by 2 cuts off cell (4, 2) but keeps (1, 1). Growing back must give an
    // empty cell there, not the old text and colour.
    grid.SetRows(3);
    grid.SetCols(2);
    EXPECT_EQ(grid.model()->rowCount(), 3);
    EXPECT_EQ(grid.model()->columnCount(), 2);
    grid.SetRows(5);
    grid.SetCols(3);

    EXPECT_EQ(grid.TextMatrix(1, 1), "bleibt");
    EXPECT_EQ(grid.TextMatrix(4, 2), "");
    EXPECT_EQ(grid.CellForeColorAt(4, 2), QColor(0, 0, 0));
    EXPECT_EQ(grid.Rows(), 5);
}

// 100 000 meters are 700 000 cells: the view hears of them once, as one range, when the
// event loop comes round, and never of rows that are gone by then.
TEST(Msflexgriddata, ViewsHearOfChangedCellsOnceAsOneRangeOnTheNextTurnOfTheEventLoop) {
    CMsflexgriddata grid;
    grid.SetRows(1001);
    grid.SetCols(3);
    // The spy is attached after the grid has its size, so only the cell changes below are counted.
    QSignalSpy changed(grid.model(), &QAbstractItemModel::dataChanged);
    for (int row = 1; row <= 1000; ++row) {
        grid.SetTextMatrix(row, 1, QString::number(row));
        grid.SetCellForeColorAt(row, 2, QColor(255, 0, 0));
    }
    EXPECT_EQ(changed.count(), 0);
    QCoreApplication::processEvents();
    ASSERT_EQ(changed.count(), 1);
    // The loop writes 2000 cells in columns 1 and 2 of rows 1 to 1000, and the one signal carries
    // the corners of the rectangle around them.
    EXPECT_EQ(changed.at(0).at(0).toModelIndex(), grid.model()->index(1, 1));
    EXPECT_EQ(changed.at(0).at(1).toModelIndex(), grid.model()->index(1000, 2));

    grid.SetTextMatrix(1, 1, "1");  // no change
    // Row 900 is changed but not yet reported when the grid shrinks to rows 0 to 499, so the
    // pending report must be dropped.
    grid.SetTextMatrix(900, 1, "neu");
    grid.SetRows(500);
    QCoreApplication::processEvents();
    EXPECT_EQ(changed.count(), 1);
}

TEST(Msflexgriddata, ClickOnTheHeaderRowDoesNotMoveTheCurrentCell) {
    CMsflexgriddata grid;
    grid.SetRows(5);
    grid.SetCols(3);
    grid.resize(300, 200);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    QSignalSpy leave(&grid, &CMsflexgriddata::LeaveCell);
    // The click goes to the viewport because that is where an item view receives its mouse events.
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.CellRect(2, 1).center());
    ASSERT_EQ(grid.Row(), 2);
    ASSERT_EQ(leave.count(), 1);

    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.CellRect(0, 2).center());

    EXPECT_EQ(grid.Row(), 2);
    EXPECT_EQ(grid.Col(), 1);
    EXPECT_EQ(leave.count(), 1);
}

}  // namespace
