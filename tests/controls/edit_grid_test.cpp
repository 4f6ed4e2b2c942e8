/*
 * Tests editing in place in CEditGrid by sending real key and mouse events to a shown, active
 * window. The fixture fills the cells with their own "row.column" text, so a value that lands in
 * the wrong cell is easy to spot. An edit opens one box over the current cell, by a typed
 * character, Enter or a double click; Enter, a click elsewhere or a loss of focus writes it back
 * in red, and Escape drops it. Columns that cannot be edited pass their events on as signals
 * instead.
 */
#include "controls/edit_grid.h"

#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// Red marks a cell that was edited; black is the colour of one that was not.
const QColor kRed(255, 0, 0);
const QColor kBlack(0, 0, 0);

// The counter grid of the pulse-counter page: column 2 ("Momentanwert") is read-only.
class EditGridTest : public ::testing::Test {
protected:
    // Runs before each test. The grid size is set before the texts, and row 0 and column 0 stay
    // unfilled as headings, which leaves ten rows of data.
    void SetUp() override {
        auto* layout = new QVBoxLayout(&m_Window);
        // Both controls have the window as parent, so Qt deletes them with it and the fixture
        // needs no clean-up.
        m_pGrid = new CEditGrid(&m_Window);
        m_pOther = new QLineEdit(&m_Window);
        layout->addWidget(m_pGrid);
        layout->addWidget(m_pOther);
        m_pGrid->SetRows(11);
        m_pGrid->SetCols(4);
        m_pGrid->m_NonEditableCols = {2};
        for (int row = 1; row < 11; ++row) {
            for (int col = 1; col < 4; ++col) {
                m_pGrid->SetTextMatrix(row, col, QStringLiteral("%1.%2").arg(row).arg(col));
            }
        }
        m_Window.resize(400, 400);
        m_Window.show();
        m_Window.activateWindow();
        // Focus works only in an active window. If activation fails, this ends SetUp and the test
        // body does not run, which is clearer than a series of focus failures.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&m_Window));
        m_pGrid->setFocus();
    }

    // Sets the current cell without the mouse; keys sent to the grid act on that cell.
    void Select(int row, int col) {
        m_pGrid->SetRow(row);
        m_pGrid->SetCol(col);
    }
    // The point is in viewport coordinates, which is why the mouse events go to the viewport and
    // not to the grid itself.
    QPoint CellCentre(int row, int col) const { return m_pGrid->CellRect(row, col).center(); }
    void DoubleClick(int row, int col) {
        QTest::mouseDClick(m_pGrid->viewport(), Qt::LeftButton, {}, CellCentre(row, col));
    }
    // The box outlives the edit: tests still read its text after a commit or Escape, and expect it
    // to be empty then.
    CEditWnd* Box() const { return m_pGrid->EditWnd(); }

    QWidget m_Window;
    CEditGrid* m_pGrid = nullptr;
    // Only there to give the focus somewhere else to go.
    QLineEdit* m_pOther = nullptr;
};

// The typed digit replaces the old text instead of being added to it. Until Enter the cell keeps
// "3.1"; only the commit changes text and colour and emits CellEdited, once, with row and column.
TEST_F(EditGridTest, TypedDigitOpensRedBoxOverTheCellAndEnterCommitsItRed) {
    QSignalSpy edited(m_pGrid, &CEditGrid::CellEdited);
    Select(3, 1);

    QTest::keyClick(m_pGrid, Qt::Key_5);

    ASSERT_TRUE(m_pGrid->IsEditing());
    EXPECT_EQ(Box()->text(), "5");
    EXPECT_EQ(Box()->TextColor(), kRed);
    EXPECT_EQ(Box()->geometry(), m_pGrid->CellRect(3, 1));
    // The two rectangles compared above match only because the box is a child of the viewport and
    // so shares its coordinates.
    EXPECT_EQ(Box()->parentWidget(), m_pGrid->viewport());
    EXPECT_TRUE(Box()->hasFocus());
    EXPECT_EQ(m_pGrid->TextMatrix(3, 1), "3.1");

    QTest::keyClick(Box(), Qt::Key_Return);

    EXPECT_FALSE(m_pGrid->IsEditing());
    EXPECT_TRUE(Box()->text().isEmpty());
    EXPECT_EQ(m_pGrid->TextMatrix(3, 1), "5");
    EXPECT_EQ(m_pGrid->CellForeColorAt(3, 1), kRed);
    EXPECT_TRUE(m_pGrid->hasFocus());
    ASSERT_EQ(edited.count(), 1);
    EXPECT_EQ(edited.at(0).at(0).toInt(), 3);
    EXPECT_EQ(edited.at(0).at(1).toInt(), 1);
}

// The double click makes its cell the current one and selects the whole text, so the "99" typed
// later replaces it. The page gets no DblClick for a cell that opens for editing.
TEST_F(EditGridTest, DoubleClickShowsTheCellTextSelectedAndEscapeLeavesTheCellUnchanged) {
    QSignalSpy pageDoubleClicks(m_pGrid, &CMsflexgriddata::DblClick);

    DoubleClick(4, 3);

    ASSERT_TRUE(m_pGrid->IsEditing());
    EXPECT_EQ(m_pGrid->Row(), 4);
    EXPECT_EQ(m_pGrid->Col(), 3);
    EXPECT_EQ(Box()->text(), "4.3");
    EXPECT_EQ(Box()->selectedText(), "4.3");
    EXPECT_EQ(Box()->geometry(), m_pGrid->CellRect(4, 3));
    EXPECT_EQ(pageDoubleClicks.count(), 0);

    QTest::keyClicks(Box(), "99");
    QTest::keyClick(Box(), Qt::Key_Escape);

    EXPECT_FALSE(m_pGrid->IsEditing());
    EXPECT_TRUE(Box()->text().isEmpty());
    EXPECT_EQ(m_pGrid->TextMatrix(4, 3), "4.3");
    EXPECT_EQ(m_pGrid->CellForeColorAt(4, 3), kBlack);
    EXPECT_TRUE(m_pGrid->hasFocus());
}

// The click moves the current cell to row 6, column 3, but the commit must still go to the cell
// where the edit began. Writing to the current cell would put "712" into the wrong row.
TEST_F(EditGridTest, ClickingAnotherCellWritesIntoTheCellThatWasEdited) {
    Select(2, 1);
    QTest::keyClick(m_pGrid, Qt::Key_7);
    QTest::keyClicks(Box(), "12");

    QTest::mouseClick(m_pGrid->viewport(), Qt::LeftButton, {}, CellCentre(6, 3));

    EXPECT_FALSE(m_pGrid->IsEditing());
    EXPECT_EQ(m_pGrid->TextMatrix(2, 1), "712");
    EXPECT_EQ(m_pGrid->CellForeColorAt(2, 1), kRed);
    EXPECT_EQ(m_pGrid->TextMatrix(6, 3), "6.3");
    EXPECT_EQ(m_pGrid->CellForeColorAt(6, 3), kBlack);
    EXPECT_EQ(m_pGrid->Row(), 6);
    EXPECT_EQ(m_pGrid->Col(), 3);
}

TEST_F(EditGridTest, MovingTheFocusAwayCommitsTheEdit) {
    Select(5, 3);
    QTest::keyClick(m_pGrid, Qt::Key_Enter);
    ASSERT_EQ(Box()->text(), "5.3");
    // End drops any selection and puts the cursor behind the text, so the "4" is added and "5.3"
    // becomes "5.34".
    QTest::keyClick(Box(), Qt::Key_End);
    QTest::keyClicks(Box(), "4");

    m_pOther->setFocus();

    EXPECT_FALSE(m_pGrid->IsEditing());
    EXPECT_EQ(m_pGrid->TextMatrix(5, 3), "5.34");
    EXPECT_EQ(m_pGrid->CellForeColorAt(5, 3), kRed);
    EXPECT_TRUE(m_pOther->hasFocus());
}

TEST_F(EditGridTest, CommittingAnEmptyBoxWritesEmptyTextAndStillMarksTheCellRed) {
    DoubleClick(1, 1);
    // The double click has selected the whole text, so one Delete empties the box.
    QTest::keyClick(Box(), Qt::Key_Delete);
    QTest::keyClick(Box(), Qt::Key_Return);

    EXPECT_EQ(m_pGrid->TextMatrix(1, 1), "");
    EXPECT_EQ(m_pGrid->CellForeColorAt(1, 1), kRed);
}

// The double click arrives in both signals, the second one carrying row and column. It also makes
// the cell current, so the key sent afterwards meets the same column and goes out through
// KeyPressed without opening the box.
TEST_F(EditGridTest, NonEditableColumnPassesDoubleClicksAndKeysToThePage) {
    QSignalSpy doubleClicks(m_pGrid, &CMsflexgriddata::DblClick);
    QSignalSpy routed(m_pGrid, &CEditGrid::DblClickNonEditable);
    QSignalSpy keys(m_pGrid, &CMsflexgriddata::KeyPressed);

    DoubleClick(7, 2);

    EXPECT_FALSE(m_pGrid->IsEditing());
    EXPECT_EQ(doubleClicks.count(), 1);
    ASSERT_EQ(routed.count(), 1);
    EXPECT_EQ(routed.at(0).at(0).toInt(), 7);
    EXPECT_EQ(routed.at(0).at(1).toInt(), 2);

    QTest::keyClick(m_pGrid, Qt::Key_5);

    EXPECT_FALSE(m_pGrid->IsEditing());
    ASSERT_EQ(keys.count(), 1);
    // The signal carries the character code, 53 for '5', not the number 5.
    EXPECT_EQ(keys.at(0).at(0).toInt(), int('5'));
    EXPECT_EQ(m_pGrid->TextMatrix(7, 2), "7.2");
}

// Column 0 is not listed in m_NonEditableCols, yet it behaves like a column that is.
TEST_F(EditGridTest, DoubleClickOnARowNumberReachesThePageWithThatRow) {
    QSignalSpy routed(m_pGrid, &CEditGrid::DblClickNonEditable);

    DoubleClick(8, 0);

    EXPECT_FALSE(m_pGrid->IsEditing());
    EXPECT_EQ(m_pGrid->Row(), 8);
    ASSERT_EQ(routed.count(), 1);
    EXPECT_EQ(routed.at(0).at(0).toInt(), 8);
}

TEST_F(EditGridTest, EnterAndEscapeOnTheGridStayInTheGrid) {
    // A dialog's default button must not fire from a key meant for the grid.
    Select(1, 1);
    // The event is built by hand so that isAccepted() can be read after sendEvent; a key left
    // unaccepted would travel on to the parent window.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(m_pGrid, &escape);
    EXPECT_TRUE(escape.isAccepted());
    EXPECT_FALSE(m_pGrid->IsEditing());

    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(m_pGrid, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_TRUE(m_pGrid->IsEditing());
    EXPECT_EQ(Box()->text(), "1.1");
}

TEST_F(EditGridTest, DeleteKeyIsNoCharacterAndStartsNoEdit) {
    QSignalSpy keys(m_pGrid, &CMsflexgriddata::KeyPressed);
    Select(1, 1);
    // The event carries the character 127 as its text, so checking only for a non-empty text would
    // take Delete for typing and open the box.
    QKeyEvent deleteKey(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier, QString(QChar(127)));
    QApplication::sendEvent(m_pGrid, &deleteKey);
    EXPECT_FALSE(m_pGrid->IsEditing());
    EXPECT_EQ(keys.count(), 0);
    EXPECT_EQ(m_pGrid->TextMatrix(1, 1), "1.1");
}

TEST_F(EditGridTest, RedTextOfTheBoxStaysForLaterEdits) {
    Select(1, 1);
    QTest::keyClick(m_pGrid, Qt::Key_1);
    QTest::keyClick(Box(), Qt::Key_Return);

    DoubleClick(2, 3);

    EXPECT_EQ(Box()->TextColor(), kRed);
}

}  // namespace
