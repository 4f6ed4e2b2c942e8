/*
 * Checks that a tab control with a fixed table of page widgets shows the page of the selected tab
 * and hides the others. The fixture creates the pages, hands them over as a table and shows the
 * window, because a child widget does not count as visible before its window does. The tests then
 * change tabs, selection or table and judge the result through one shared check.
 */
#include "controls/my_tab_ctrl.h"

#include <QSignalSpy>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class MyTabCtrlTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < CMyTabCtrl::kPageCount; ++i) {
            m_Pages[i] = new QWidget;
            m_Pages[i]->setObjectName(QString::number(i));
        }
        m_Tabs.resize(614, 520);
        m_Tabs.SetPageTable(m_Pages);
        m_Tabs.show();
        // A failed ASSERT in SetUp keeps the test body from running, so no test judges visibility
        // on a window that never appeared.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_Tabs));
    }

    // Exactly the page of the selected tab is visible, filling the display area.
    void ExpectOnlySelectedPageVisible() {
        int visible = 0;
        for (QWidget* page : m_Pages) {
            visible += page->isVisible() ? 1 : 0;
        }
        if (m_Tabs.GetCurSel() < 0) {
            EXPECT_EQ(visible, 0);
            return;
        }
        EXPECT_EQ(visible, 1);
        QWidget* selected = m_Tabs.Page(m_Tabs.GetCurSel());
        ASSERT_NE(selected, nullptr);
        EXPECT_TRUE(selected->isVisible());
        // mapTo climbs through the parents, so the position compares with DisplayArea() even if
        // the page sits in an inner widget.
        EXPECT_EQ(selected->mapTo(&m_Tabs, QPoint(0, 0)), m_Tabs.DisplayArea().topLeft());
        EXPECT_EQ(selected->size(), m_Tabs.DisplayArea().size());
    }

    // These accessors follow the creation order in m_Pages, not the table last given to the
    // control, so Noxa() stays the same widget after a rearrangement.
    QWidget* Info() const { return m_Pages[0]; }
    QWidget* Network() const { return m_Pages[1]; }
    QWidget* PulseCounter() const { return m_Pages[2]; }
    QWidget* Generic() const { return m_Pages[3]; }
    QWidget* Noxa() const { return m_Pages[4]; }

    CMyTabCtrl::PageTable m_Pages{};
    CMyTabCtrl m_Tabs;
};

TEST_F(MyTabCtrlTest, EveryChangeOfTabsOrTableLeavesExactlyTheSelectedPageVisible) {
    ExpectOnlySelectedPageVisible();  // no tabs yet: no page

    // The steps share one control and build on the state left by the step before, so their order
    // matters. The tab count runs 1, 2, 2, 3, 4, 4, 4, 3, 3, 2.
    const std::function<void()> steps[] = {
        [&] { m_Tabs.InsertItem(0, "Info"); },
        [&] { m_Tabs.InsertItem(1, "M-Bus-Netzwerk"); },
        [&] { m_Tabs.SetCurSel(1); },
        // A pulse counter is activated.
        [&] {
            m_Tabs.SetPageTable({Info(), Network(), PulseCounter(), Generic(), Noxa()});
            m_Tabs.InsertItem(2, "QEX M-Bus-Gerät");
            m_Tabs.SetCurSel(2);
        },
        // " M-Bus Gerät" ticked.
        [&] {
            m_Tabs.InsertItem(3, "M-Bus-Gerät");
            m_Tabs.SetCurSel(3);
        },
        [&] { m_Tabs.TabBar()->setCurrentIndex(0); },  // the operator clicks "Info"
        [&] { m_Tabs.SetCurSel(3); },
        [&] { m_Tabs.DeleteItem(3); },  // the selected tab goes
        // A NOXA meter is activated: tab 2 is replaced while it is selected.
        [&] {
            m_Tabs.DeleteItem(2);
            m_Tabs.SetPageTable({Info(), Network(), Noxa(), Generic(), PulseCounter()});
            m_Tabs.InsertItem(2, "NOXA M-Bus-Gerät");
            m_Tabs.SetCurSel(2);
        },
        // Start on the network page closes the device tabs.
        [&] {
            m_Tabs.SetCurSel(1);
            m_Tabs.DeleteItem(2);
        },
    };
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        // Failures in the shared check report its own lines; the trace adds the index of the step
        // that led there.
        SCOPED_TRACE(i);
        steps[i]();
        ExpectOnlySelectedPageVisible();
    }
    EXPECT_EQ(m_Tabs.GetItemCount(), 2);
    EXPECT_EQ(m_Tabs.GetItemText(1), "M-Bus-Netzwerk");
    EXPECT_TRUE(Network()->isVisible());
}

TEST_F(MyTabCtrlTest, RearrangingTheTableShowsTheNewPageOfTheSelectedTab) {
    m_Tabs.InsertItem(0, "Info");
    m_Tabs.InsertItem(1, "M-Bus-Netzwerk");
    m_Tabs.InsertItem(2, "QEX M-Bus-Gerät");
    m_Tabs.SetCurSel(2);
    ASSERT_TRUE(PulseCounter()->isVisible());

    // Entries 2 and 3 trade places while tab 2 stays selected, so the visible page must change
    // without a call to SetCurSel.
    m_Tabs.SetPageTable({Info(), Network(), Generic(), PulseCounter(), Noxa()});

    EXPECT_TRUE(Generic()->isVisible());
    EXPECT_FALSE(PulseCounter()->isVisible());
    ExpectOnlySelectedPageVisible();
}

TEST_F(MyTabCtrlTest, ReportsEachSelectionChangeOnceAfterThePageIsShown) {
    m_Tabs.InsertItem(0, "Info");
    m_Tabs.InsertItem(1, "M-Bus-Netzwerk");
    // The spies start after the inserts, so selection signals sent while the tabs are set up are
    // not counted.
    QSignalSpy changed(&m_Tabs, &CMyTabCtrl::SelectionChanged);
    QSignalSpy shown(&m_Tabs, &CMyTabCtrl::PageShown);
    bool pageVisibleOnSignal = false;
    // A spy records arguments but not the state of the page, so this slot looks at the page while
    // the signal is being sent.
    QObject::connect(&m_Tabs, &CMyTabCtrl::SelectionChanged,
                     [&](int index) { pageVisibleOnSignal = m_Tabs.Page(index)->isVisible(); });

    m_Tabs.TabBar()->setCurrentIndex(1);

    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toInt(), 1);
    EXPECT_TRUE(pageVisibleOnSignal);
    ASSERT_EQ(shown.count(), 1);
    EXPECT_EQ(shown.at(0).at(0).value<QWidget*>(), Network());

    m_Tabs.InsertItem(2, "M-Bus-Gerät");  // not selected: nothing changes
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(MyTabCtrlTest, BadIndexesChangeNothing) {
    m_Tabs.InsertItem(0, "Info");
    // With a single tab, 5 lies beyond the end for an insert, and 1 and 3 name no tab.
    EXPECT_EQ(m_Tabs.InsertItem(5, "x"), -1);
    EXPECT_FALSE(m_Tabs.DeleteItem(1));
    EXPECT_EQ(m_Tabs.SetCurSel(3), -1);
    EXPECT_EQ(m_Tabs.Page(5), nullptr);
    EXPECT_EQ(m_Tabs.GetItemCount(), 1);
    ExpectOnlySelectedPageVisible();
}

}  // namespace
