/*
 * Checks that the window can be worked from the keyboard: unique accelerators, a Tab order that
 * follows the reading order, a focus that survives tab changes, and an accelerator that really
 * sends a telegram. EveryPage lists functions that bring up one page each and return it. The first
 * two tests go through that list and look only at controls that can show on the current page.
 */
#include <functional>
#include <map>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QKeySequence>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>

#include "app_fixture.h"
#include "link/telegrams.h"

namespace qexconf::app_testing {
namespace {

using KeyboardTest = AppTest;

// Each page as the window shows it; the window's own controls are always beside it.
struct ShownPage {
    const char* name;
    // Has to run before the page's controls are examined, because their visibility depends on the
    // page selected.
    std::function<QWidget*(CQEXConfDlg&)> show;
};

const std::vector<ShownPage>& EveryPage() {
    static const std::vector<ShownPage> pages = {
        {"Info",
         [](CQEXConfDlg& dlg) -> QWidget* {
             dlg.TabCtrl()->SetCurSel(CQEXConfDlg::kTabInfo);
             return dlg.m_pPageInfo;
         }},
        {"M-Bus-Netzwerk",
         [](CQEXConfDlg& dlg) -> QWidget* {
             dlg.TabCtrl()->SetCurSel(CQEXConfDlg::kTabNetwork);
             return dlg.m_pPageDevice;
         }},
        {"M-Bus-Gerät",
         [](CQEXConfDlg& dlg) -> QWidget* {
             // Device pages are chosen by the kind of meter, not by a fixed tab index as the two
             // pages above.
             dlg.ShowDevicePage(MeterKind::Generic);
             return dlg.m_pPageData;
         }},
        {"QEX M-Bus-Gerät",
         [](CQEXConfDlg& dlg) -> QWidget* {
             dlg.ShowDevicePage(MeterKind::PulseCounter);
             return dlg.m_pPageQEX;
         }},
        {"NOXA M-Bus-Gerät",
         [](CQEXConfDlg& dlg) -> QWidget* {
             dlg.ShowDevicePage(MeterKind::Noxa);
             return dlg.m_pPageNOXA;
         }},
    };
    return pages;
}

// What the Tab key stops at (while enabled): a control that takes the focus itself.
bool TakesTab(const QWidget* widget, const QWidget* window) {
    // A widget with a focus proxy hands the focus on, so counting it would add a stop that does
    // not exist. isVisibleTo also works while the window itself is not shown.
    return (widget->focusPolicy() & Qt::TabFocus) != 0 && widget->focusProxy() == nullptr &&
           widget->isVisibleTo(window);
}

QRect InWindow(const QWidget* widget, const QWidget* window) {
    // Controls in different group boxes have different parents; only window coordinates make their
    // positions comparable.
    return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
}

// Read line by line: b lies further down, or on the same line further right, or it heads
// a column to the right of a (a new group beside the one just left).
bool ReadAfter(const QRect& a, const QRect& b) {
    const auto within = [](int y, const QRect& r) { return y >= r.top() && y <= r.bottom(); };
    // Two controls share a line if the centre of either lies within the height of the other, which
    // also covers a small button beside a tall list. With a from 100 to 120 and b from 105 to 125,
    // b's centre 115 lies within a, so only the horizontal order counts.
    if (within(b.center().y(), a) || within(a.center().y(), b)) {
        return b.center().x() > a.center().x();
    }
    // The second condition allows the jump back up to the top of the next column.
    return b.center().y() > a.bottom() || b.left() >= a.right();
}

TEST_F(KeyboardTest, EveryButtonHasItsOwnAcceleratorOnEveryPage) {
    dlg.ShowLogBox()->click();  // "Log löschen" shows too
    for (const ShownPage& shown : EveryPage()) {
        SCOPED_TRACE(shown.name);
        QWidget* page = shown.show(dlg);
        std::vector<QAbstractButton*> buttons = {dlg.ShowLogBox(), dlg.ExitButton(),
                                                 dlg.ClearLogButton()};
        // The search is recursive and so reaches buttons inside group boxes as well.
        for (QAbstractButton* button : page->findChildren<QAbstractButton*>()) {
            // Buttons hidden in the layout have no function and never show.
            if (!button->isHidden() && (qobject_cast<QPushButton*>(button) != nullptr ||
                                        qobject_cast<QCheckBox*>(button) != nullptr ||
                                        qobject_cast<QRadioButton*>(button) != nullptr)) {
                buttons.push_back(button);
            }
        }
        std::map<QString, QString> taken;  // accelerator → the text that has it
        // The tab captions are entered first, since their accelerators work on every page and a
        // button must not reuse one.
        for (int i = 0; i < dlg.TabCtrl()->GetItemCount(); ++i) {
            const QKeySequence key = QKeySequence::mnemonic(dlg.TabCtrl()->GetItemText(i));
            if (!key.isEmpty()) {
                taken.emplace(key.toString(), dlg.TabCtrl()->GetItemText(i));
            }
        }
        for (const QAbstractButton* button : buttons) {
            // The letter after the ampersand counts: "Sch&nell" gives Alt+N. A text without one
            // gives an empty sequence.
            const QKeySequence key = QKeySequence::mnemonic(button->text());
            // Boxes that only show a state (the status bits) are disabled for good.
            if (qobject_cast<const QPushButton*>(button) != nullptr || button->isEnabled()) {
                EXPECT_FALSE(key.isEmpty()) << button->text().toStdString();
            }
            if (key.isEmpty()) {
                continue;
            }
            // emplace leaves an existing entry alone, so on a clash other still names the text
            // that had the key first.
            const auto [other, isNew] = taken.emplace(key.toString(), button->text());
            EXPECT_TRUE(isNew) << key.toString().toStdString() << ": "
                               << button->text().toStdString() << " and "
                               << other->second.toStdString();
        }
    }
}

TEST_F(KeyboardTest, TabGoesFromTheTabsThroughThePageInReadingOrderThenToTheWindowControls) {
    dlg.ShowLogBox()->click();
    QWidget* tabBar = dlg.TabCtrl()->TabBar();
    ASSERT_TRUE(TakesTab(tabBar, &dlg));
    for (const ShownPage& shown : EveryPage()) {
        SCOPED_TRACE(shown.name);
        QWidget* page = shown.show(dlg);
        std::vector<QWidget*> order = {tabBar};
        // The focus chain is a ring through all the window's widgets, including hidden ones, so
        // the walk ends back at the tab bar and TakesTab picks out the real stops.
        for (QWidget* widget = tabBar->nextInFocusChain(); widget != tabBar;
             widget = widget->nextInFocusChain()) {
            if (TakesTab(widget, &dlg)) {
                order.push_back(widget);
            }
        }
        int pageControls = 0;
        for (const QWidget* widget : page->findChildren<QWidget*>()) {
            pageControls += TakesTab(widget, &dlg) ? 1 : 0;
        }
        // The page's controls are counted from the widget tree, independently of the chain, so a
        // missing control or one from another page changes the sum.
        ASSERT_EQ(order.size(), static_cast<std::size_t>(pageControls) + 5)
            << "the tabs, the page's controls and the window's four";

        // Each page and each group box is passed in one go.
        std::map<const QWidget*, std::vector<std::size_t>> visits;
        for (std::size_t i = 0; i < order.size(); ++i) {
            // Climbs from the control to the window and notes its position for each enclosing
            // group box and the page, nested boxes included.
            for (const QWidget* parent = order[i]->parentWidget(); parent != &dlg;
                 parent = parent->parentWidget()) {
                if (parent == page || qobject_cast<const QGroupBox*>(parent) != nullptr) {
                    visits[parent].push_back(i);
                }
            }
        }
        for (const auto& [container, at] : visits) {
            // Positions were added in ascending order, so they are gapless exactly if the span
            // equals their number: 3, 4, 5 span 3 for three visits, but 3, 4, 7 span 5.
            EXPECT_EQ(at.back() - at.front() + 1, at.size())
                << container->objectName().toStdString() << " is left and entered again";
        }
        for (std::size_t i = 1; i < order.size(); ++i) {
            EXPECT_TRUE(ReadAfter(InWindow(order[i - 1], &dlg), InWindow(order[i], &dlg)))
                << order[i - 1]->objectName().toStdString() << " -> "
                << order[i]->objectName().toStdString();
        }
    }
}

TEST_F(KeyboardTest, TheFocusStaysOnItsPageOrWaitsOnTheTabsWhileTabsChange) {
    dlg.show();
    dlg.activateWindow();
    // Qt reports a focus widget only while one of its windows is active, so the checks below need
    // this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    Tabs().SetCurSel(CQEXConfDlg::kTabNetwork);
    QPushButton* add = dlg.m_pPageDevice->Button(CDialogDevice::kAdd);
    add->setFocus();

    // This hides the page holding the focus. Qt would then pass the focus along the chain, so the
    // tab bar has to receive it deliberately.
    dlg.ShowDevicePage(MeterKind::Generic);  // as a double click on the meter list does
    EXPECT_EQ(QApplication::focusWidget(), Tabs().TabBar()) << "not a control below the tabs";

    Tabs().SetCurSel(CQEXConfDlg::kTabNetwork);
    add->setFocus();
    dlg.CloseDeviceTabs();  // the network page stays
    EXPECT_EQ(QApplication::focusWidget(), add);
}

TEST_F(KeyboardTest, AltLOnTheGenericPagePressesLesenAndReadsTheMeter) {
    dlg.ShowDevicePage(MeterKind::Generic);
    dlg.m_pPageData->m_nPrimaryAddress = 1;
    // Follows the assignment so that the page takes up address 1 before the key is pressed.
    dlg.RefreshDataPage();
    dlg.show();
    dlg.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    // Forgets earlier traffic, since the comparison at the end expects nothing but what the key
    // press sends.
    bus->ClearTraffic();

    // The spy must exist before the key is sent, or a click that comes at once would be missed.
    QSignalSpy pressed(dlg.m_pPageData->Button(CDialogData::kRead), &QAbstractButton::clicked);
    QTest::keyClick(&dlg, Qt::Key_L, Qt::AltModifier);
    // An accelerator shows the button pressed for a moment before it clicks.
    ASSERT_TRUE(pressed.count() == 1 || pressed.wait(5000));
    // The click arrives in real time, but the reading runs on the virtual clock and needs it moved
    // on. Exactly one request to address 1 may result; a repeated one fails the test.
    clock.RunFor(3000);
    EXPECT_EQ(SentTelegrams(*bus), std::vector<std::vector<std::uint8_t>>{BuildReqUd2(1)});
}

}  // namespace
}  // namespace qexconf::app_testing
