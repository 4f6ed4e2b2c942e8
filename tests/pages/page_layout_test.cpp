/*
 * Measures the geometry of the four dialog pages: that each fits the tab area, that controls stay
 * inside their parents and do not cover one another, and that captions and fixed grid texts have
 * room. The tests get their pages from AllPages, walk the widget tree and use Describe to name the
 * control that fails. All but the last work on pages that were never shown; the last one shows
 * each page and saves a picture of it. Text is measured with the widgets' own fonts, so the
 * results depend on the fonts installed.
 */
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include <QAbstractButton>
#include <QDir>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPixmap>

#include <gtest/gtest.h>

#include "controls/msflexgrid.h"
#include "fake_services.h"
#include "operator/prompts.h"
#include "page_test_support.h"
#include "pages/dialog_data.h"
#include "pages/dialog_device.h"
#include "pages/dialog_noxa.h"
#include "pages/dialog_qex.h"

namespace {

// The display area of the main window's tab control (409 × 320 dialog units) less its
// tab strip and frame.
constexpr int kTabAreaWidth = 607;
constexpr int kTabAreaHeight = 493;

// Holds a page through its QWidget base, so that pages of different classes fit one vector. The
// name appears in failure messages and is the file name of the screenshot.
struct NamedPage {
    const char* name;
    std::unique_ptr<QWidget> page;
};

// The pages are built from services, which must therefore outlive the returned vector.
// InitControls runs before the moves because it cannot be called through the QWidget pointer
// afterwards.
std::vector<NamedPage> AllPages(qexconf::page_testing::FakeServices& services) {
    auto network = std::make_unique<CDialogDevice>(services.prompts);
    auto generic = std::make_unique<CDialogData>(services, services.prompts);
    auto pulse = std::make_unique<CDialogQEX>(services, services.prompts);
    auto noxa = std::make_unique<CDialogNOXA>(services, services.prompts);
    network->InitControls();
    generic->InitControls();
    pulse->InitControls();
    noxa->InitControls();
    // Filled by push_back because an initializer list would copy its elements, and unique_ptr
    // cannot be copied.
    std::vector<NamedPage> pages;
    pages.push_back({"network", std::move(network)});
    pages.push_back({"generic", std::move(generic)});
    pages.push_back({"pulse_counter", std::move(pulse)});
    pages.push_back({"noxa", std::move(noxa)});
    return pages;
}

// CtrlIdOf gives -1 for a widget without an id; then the object name stands alone.
std::string Describe(const QWidget* widget) {
    const int id = CtrlIdOf(widget);
    std::string text = widget->objectName().toStdString();
    if (id >= 0) {
        text += " (" + std::to_string(id) + ")";
    }
    return text;
}

TEST(PageLayout, EveryPageFitsTheTabDisplayArea) {
    qexconf::page_testing::FakeServices services;
    for (const NamedPage& named : AllPages(services)) {
        SCOPED_TRACE(named.name);
        EXPECT_LE(named.page->minimumWidth(), kTabAreaWidth);
        EXPECT_LE(named.page->minimumHeight(), kTabAreaHeight);
        EXPECT_LE(named.page->width(), kTabAreaWidth);
        EXPECT_LE(named.page->height(), kTabAreaHeight);
    }
}

TEST(PageLayout, EveryControlLiesInsideItsParent) {
    qexconf::page_testing::FakeServices services;
    for (const NamedPage& named : AllPages(services)) {
        SCOPED_TRACE(named.name);
        for (const QWidget* child : named.page->findChildren<QWidget*>()) {
            // Only the controls of the layout, not the inner parts of the composite ones.
            const QWidget* parent = child->parentWidget();
            if (parent != named.page.get() && qobject_cast<const QGroupBox*>(parent) == nullptr) {
                continue;
            }
            // geometry() is in the parent's coordinates, and so is rect(), which starts at 0,0;
            // the two compare without mapping.
            EXPECT_TRUE(parent->rect().contains(child->geometry())) << Describe(child);
        }
    }
}

// The places where one control lies over another on purpose.
bool MayOverlap(int first, int second) {
    const std::set<std::pair<int, int>> allowed = {
        {1110, 1097},
        {1110, 1098},  // S0 commands over their tooltip frame
        {1109, 1093},
        {1109, 1094},  // ratio commands over theirs
    };
    // Looks the pair up in both orders, as the caller passes the controls in the order of the
    // widget tree. Controls without an id come in as -1 and are never excused.
    return allowed.count({first, second}) > 0 || allowed.count({second, first}) > 0;
}

TEST(PageLayout, NoTwoVisibleControlsOverlapUnlessPlacedOverAFrame) {
    qexconf::page_testing::FakeServices services;
    for (const NamedPage& named : AllPages(services)) {
        SCOPED_TRACE(named.name);
        QList<QWidget*> parents = named.page->findChildren<QWidget*>();
        // findChildren does not return the page itself, so it is added to have its direct children
        // compared too.
        parents.push_back(named.page.get());
        for (const QWidget* parent : parents) {
            std::vector<QWidget*> children;
            for (QWidget* child : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                // Uses isHidden() and not isVisible(): on a page not yet shown no child is
                // visible, while isHidden() is true just for those hidden explicitly. Unnamed
                // widgets and those with a qt_ name are taken as inner parts.
                if (!child->isHidden() && !child->objectName().isEmpty() &&
                    !child->objectName().startsWith("qt_")) {
                    children.push_back(child);
                }
            }
            for (size_t i = 0; i < children.size(); ++i) {
                for (size_t j = i + 1; j < children.size(); ++j) {
                    if (MayOverlap(CtrlIdOf(children[i]), CtrlIdOf(children[j]))) {
                        continue;
                    }
                    EXPECT_FALSE(children[i]->geometry().intersects(children[j]->geometry()))
                        << Describe(children[i]) << " and " << Describe(children[j]);
                }
            }
        }
    }
}

TEST(PageLayout, NoCaptionIsCutOff) {
    qexconf::page_testing::FakeServices services;
    for (const NamedPage& named : AllPages(services)) {
        SCOPED_TRACE(named.name);
        for (const QWidget* child : named.page->findChildren<QWidget*>()) {
            if (CaptionOf(child).isEmpty()) {
                continue;
            }
            if (const auto* group = qobject_cast<const QGroupBox*>(child)) {
                // A group box is measured by its title alone; 16 pixels are kept free besides, so
                // a title of 84 fits a box of 100.
                const int title = group->fontMetrics().horizontalAdvance(group->title());
                EXPECT_LE(title + 16, group->width()) << Describe(child);
                continue;
            }
            const QSize needed = child->sizeHint();
            EXPECT_LE(needed.width(), child->width()) << Describe(child);
            // Allows the control to be up to 6 pixels lower than its size hint: a hint of 26
            // passes at a height of 20.
            EXPECT_LE(needed.height(), child->height() + 6) << Describe(child);
        }
    }
}

TEST(PageLayout, NoFixedGridTextIsCutOff) {
    qexconf::page_testing::FakeServices services;
    for (const NamedPage& named : AllPages(services)) {
        SCOPED_TRACE(named.name);
        for (const CMsflexgriddata* grid : named.page->findChildren<CMsflexgriddata*>()) {
            const QFontMetrics metrics(grid->font());
            for (int row = 0; row < grid->Rows(); ++row) {
                for (int col = 0; col < grid->Cols(); ++col) {
                    if (!grid->IsFixedCell(row, col)) {
                        continue;
                    }
                    const QString text = grid->TextMatrix(row, col);
                    // A few pixels of the cell go to its frame and margin.
                    EXPECT_LE(metrics.horizontalAdvance(text) + 6, grid->ColWidth(col))
                        << Describe(grid) << " " << text.toStdString();
                }
            }
        }
    }
}

// Pictures of the pages for the eye, written beside the build.
TEST(PageLayout, WritesAScreenshotOfEveryPage) {
    qexconf::page_testing::FakeServices services;
    const QString folder = QStringLiteral(QEXCONF_BINARY_DIR "/page_screenshots");
    // mkpath also succeeds when the folder exists already. Without the folder no picture could be
    // saved, so the test ends here.
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const NamedPage& named : AllPages(services)) {
        named.page->show();
        const QPixmap picture = named.page->grab();
        EXPECT_FALSE(picture.isNull()) << named.name;
        EXPECT_TRUE(picture.save(folder + "/" + named.name + ".png")) << named.name;
    }
}

}  // namespace
