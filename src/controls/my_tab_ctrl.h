#pragma once

#include <array>
#include <functional>

#include <QPointer>
#include <QString>
#include <QWidget>

class QTabBar;

// Tab control of the main window. The pages are not owned per tab: a page table of five
// widgets, indexed by tab position, says which page a tab shows, and it is rearranged when
// a meter of another kind is activated. All pages live in the display area below the tab
// strip; exactly the page of the selected tab is visible (none while there is no tab).
class CMyTabCtrl : public QWidget {
    Q_OBJECT

public:
    static constexpr int kPageCount = 5;
    using PageTable = std::array<QWidget*, kPageCount>;

    explicit CMyTabCtrl(QWidget* parent = nullptr);

    // The page table. Pages are adopted as children of the display area and hidden; the
    // page of the selected tab is shown again afterwards. An adopted page's controls come
    // right after the tab strip in the Tab order.
    void SetPageTable(const PageTable& pages);
    const PageTable& GetPageTable() const { return m_Pages; }
    void SetPage(int position, QWidget* page);
    QWidget* Page(int position) const;

    // Tabs. Inserting, deleting and selecting end with the selected tab's page shown.
    int InsertItem(int index, const QString& caption);  // index of the new tab, -1 on failure
    bool DeleteItem(int index);
    void DeleteAllItems();
    int GetItemCount() const;
    QString GetItemText(int index) const;
    int GetCurSel() const;
    int SetCurSel(int index);  // the previous selection, -1 on a bad index

    // Hide all pages, move them to the display area and show the selected one.
    void ShowSelectedPage();
    QWidget* SelectedPage() const;
    // Display area in this control's coordinates (client area less the tab strip).
    QRect DisplayArea() const;
    QTabBar* TabBar() const { return m_pTabBar; }

    QSize sizeHint() const override;

signals:
    // The selected tab changed (by the operator or by code); its page is already shown.
    void SelectionChanged(int index);
    // A page was shown: the owner refreshes its controls from its members.
    void PageShown(QWidget* page);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Adopt(QWidget* page);
    void FollowTabStrip(QWidget* page);
    QPointer<QWidget> ParkFocus();
    void ReturnFocus(QWidget* focus);
    void LayoutChildren();
    void OnCurrentChanged(int index);
    void ChangeTabs(const std::function<void()>& change);
    QRect PaneRect() const;

    QTabBar* m_pTabBar;
    QWidget* m_pDisplay;
    PageTable m_Pages{};
    int m_nChanging = 0;
};
