#include "controls/my_tab_ctrl.h"

#include <algorithm>
#include <vector>

#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QStyleOptionTabWidgetFrame>
#include <QTabBar>

namespace {

// The pane below the tab strip, drawn as the style draws a tab widget's frame.
class TabPane : public QWidget {
public:
    TabPane(QTabBar* bar, QWidget* parent) : QWidget(parent), m_pBar(bar) {}

    static constexpr int kMargin = 3;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QStyleOptionTabWidgetFrame option;
        option.initFrom(this);
        option.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
        option.shape = QTabBar::RoundedNorth;
        option.tabBarSize = m_pBar->sizeHint();
        option.tabBarRect = QRect(QPoint(0, -option.tabBarSize.height()), option.tabBarSize);
        style()->drawPrimitive(QStyle::PE_FrameTabWidget, &option, &painter, this);
    }

private:
    QTabBar* m_pBar;
};

}  // namespace

CMyTabCtrl::CMyTabCtrl(QWidget* parent) : QWidget(parent) {
    m_pTabBar = new QTabBar(this);
    m_pTabBar->setDrawBase(false);
    m_pTabBar->setExpanding(false);
    m_pTabBar->setUsesScrollButtons(true);
    m_pTabBar->setSelectionBehaviorOnRemove(QTabBar::SelectLeftTab);
    m_pDisplay = new TabPane(m_pTabBar, this);
    m_pTabBar->raise();
    connect(m_pTabBar, &QTabBar::currentChanged, this, &CMyTabCtrl::OnCurrentChanged);
    LayoutChildren();
}

void CMyTabCtrl::Adopt(QWidget* page) {
    if (page == nullptr) {
        return;
    }
    if (page->parentWidget() != m_pDisplay) {
        page->setParent(m_pDisplay);
        FollowTabStrip(page);
    }
    page->hide();
}

void CMyTabCtrl::FollowTabStrip(QWidget* page) {
    // A page made after the window's own controls joins the end of the window's Tab order;
    // it belongs between the tab strip and the controls beside the tab control. The page's
    // own order is kept; only the pages' hidden state decides which of them Tab visits.
    std::vector<QWidget*> controls;
    for (QWidget* widget = page->nextInFocusChain(); widget != page;
         widget = widget->nextInFocusChain()) {
        if (page->isAncestorOf(widget) && (widget->focusPolicy() & Qt::TabFocus) != 0 &&
            widget->focusProxy() == nullptr) {
            controls.push_back(widget);
        }
    }
    QWidget* previous = m_pTabBar;
    for (QWidget* control : controls) {
        setTabOrder(previous, control);
        previous = control;
    }
}

void CMyTabCtrl::SetPageTable(const PageTable& pages) {
    const QPointer<QWidget> focus = ParkFocus();
    m_Pages = pages;
    for (QWidget* page : m_Pages) {
        Adopt(page);
    }
    ShowSelectedPage();
    ReturnFocus(focus);
}

void CMyTabCtrl::SetPage(int position, QWidget* page) {
    if (position < 0 || position >= kPageCount) {
        return;
    }
    const QPointer<QWidget> focus = ParkFocus();
    m_Pages[position] = page;
    Adopt(page);
    ShowSelectedPage();
    ReturnFocus(focus);
}

QPointer<QWidget> CMyTabCtrl::ParkFocus() {
    // A hidden page would pass its focus on along the Tab order, past the other (hidden)
    // pages to the window's controls below the tab control. The focus waits on the tab
    // strip instead, from where Tab enters the page shown next.
    QWidget* focus = QApplication::focusWidget();
    if (focus == nullptr || !m_pDisplay->isAncestorOf(focus)) {
        return nullptr;
    }
    m_pTabBar->setFocus(Qt::OtherFocusReason);
    return focus;
}

void CMyTabCtrl::ReturnFocus(QWidget* focus) {
    // Back to its control when its page is the one shown again.
    const QWidget* selected = SelectedPage();
    if (focus != nullptr && selected != nullptr && selected->isAncestorOf(focus) &&
        focus->isVisible() && focus->isEnabled()) {
        focus->setFocus(Qt::OtherFocusReason);
    }
}

QWidget* CMyTabCtrl::Page(int position) const {
    return position >= 0 && position < kPageCount ? m_Pages[position] : nullptr;
}

int CMyTabCtrl::InsertItem(int index, const QString& caption) {
    if (index < 0 || index > m_pTabBar->count()) {
        return -1;
    }
    int inserted = -1;
    ChangeTabs([&] { inserted = m_pTabBar->insertTab(index, caption); });
    return inserted;
}

bool CMyTabCtrl::DeleteItem(int index) {
    if (index < 0 || index >= m_pTabBar->count()) {
        return false;
    }
    ChangeTabs([&] { m_pTabBar->removeTab(index); });
    return true;
}

void CMyTabCtrl::DeleteAllItems() {
    ChangeTabs([&] {
        while (m_pTabBar->count() > 0) {
            m_pTabBar->removeTab(m_pTabBar->count() - 1);
        }
    });
}

int CMyTabCtrl::GetItemCount() const {
    return m_pTabBar->count();
}

QString CMyTabCtrl::GetItemText(int index) const {
    return m_pTabBar->tabText(index);
}

int CMyTabCtrl::GetCurSel() const {
    return m_pTabBar->currentIndex();
}

int CMyTabCtrl::SetCurSel(int index) {
    if (index < 0 || index >= m_pTabBar->count()) {
        return -1;
    }
    const int previous = m_pTabBar->currentIndex();
    ChangeTabs([&] { m_pTabBar->setCurrentIndex(index); });
    return previous;
}

void CMyTabCtrl::ChangeTabs(const std::function<void()>& change) {
    // Inserting or removing a tab before the selected one changes the selected index
    // without changing the tab; the page is shown once, after the whole change.
    const int before = GetCurSel();
    const QWidget* pageBefore = SelectedPage();
    ++m_nChanging;
    change();
    --m_nChanging;
    ShowSelectedPage();
    if (GetCurSel() != before || SelectedPage() != pageBefore) {
        emit SelectionChanged(GetCurSel());
    }
}

QWidget* CMyTabCtrl::SelectedPage() const {
    return Page(GetCurSel());
}

QRect CMyTabCtrl::PaneRect() const {
    const int barHeight = m_pTabBar->sizeHint().height();
    // The pane's top line runs under the selected tab, as in a tab widget.
    const int overlap = style()->pixelMetric(QStyle::PM_TabBarBaseOverlap, nullptr, this);
    const int top = std::max(barHeight - overlap, 0);
    return QRect(0, top, width(), std::max(height() - top, 0));
}

QRect CMyTabCtrl::DisplayArea() const {
    return PaneRect().adjusted(TabPane::kMargin, TabPane::kMargin, -TabPane::kMargin,
                               -TabPane::kMargin);
}

void CMyTabCtrl::LayoutChildren() {
    m_pTabBar->setGeometry(0, 0, width(), m_pTabBar->sizeHint().height());
    m_pDisplay->setGeometry(PaneRect());
    m_pDisplay->lower();
    const QRect area = m_pDisplay->rect().adjusted(TabPane::kMargin, TabPane::kMargin,
                                                   -TabPane::kMargin, -TabPane::kMargin);
    for (QWidget* page : m_Pages) {
        if (page != nullptr) {
            page->setGeometry(area);
        }
    }
}

void CMyTabCtrl::ShowSelectedPage() {
    QWidget* selected = SelectedPage();
    const QPointer<QWidget> focus = ParkFocus();
    if (selected != nullptr) {
        selected->hide();
    }
    LayoutChildren();
    // Also a page that has just left the table.
    for (QWidget* page : m_pDisplay->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        page->hide();
    }
    if (selected == nullptr) {
        return;
    }
    selected->show();
    ReturnFocus(focus);
    emit PageShown(selected);
}

void CMyTabCtrl::OnCurrentChanged(int index) {
    if (m_nChanging > 0) {
        return;
    }
    // The operator clicked a tab.
    ShowSelectedPage();
    emit SelectionChanged(index);
}

void CMyTabCtrl::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LayoutChildren();
}

QSize CMyTabCtrl::sizeHint() const {
    return QSize(614, 520);
}
