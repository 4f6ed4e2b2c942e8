#include "pages/dialog_info.h"

#include <QFile>
#include <QImage>
#include <QSet>
#include <QSvgRenderer>
#include <QTest>

#include <gtest/gtest.h>

#include "controls/image.h"

namespace {

TEST(Pictures, AreLinkedInWithTheirStatedSizes) {
    qexconf::InitControlsResources();
    const struct {
        const char* path;
        QSize size;
    } pictures[] = {
        {":/info.svg", {600, 442}},
        {":/device_pulse.svg", {500, 400}},
        {":/device_noxa.svg", {500, 400}},
        {":/logo.svg", {692, 236}},
    };
    for (const auto& picture : pictures) {
        SCOPED_TRACE(picture.path);
        ASSERT_TRUE(QFile::exists(picture.path));
        QSvgRenderer renderer{QString(picture.path)};
        ASSERT_TRUE(renderer.isValid());
        EXPECT_EQ(renderer.defaultSize(), picture.size);
    }
}

TEST(DialogInfo, ShowsTheNetworkPictureOverThePage) {
    CDialogInfo page;
    page.resize(600, 487);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    EXPECT_TRUE(page.Picture()->HasPicture());
    EXPECT_EQ(page.Picture()->property("ctrlId").toInt(), 1055);
    EXPECT_EQ(page.Picture()->pixmap().deviceIndependentSize().toSize(), QSize(600, 442));

    const QImage shot = page.grab().toImage();
    shot.save(QStringLiteral(QEXCONF_BINARY_DIR "/info_page.png"));
    QSet<QRgb> colours;
    for (int y = 0; y < shot.height(); y += 4) {
        for (int x = 0; x < shot.width(); x += 4) {
            colours.insert(shot.pixel(x, y));
        }
    }
    EXPECT_GT(colours.size(), 20);  // a picture, not an empty page
}

TEST(Image, UnknownPictureShowsNothing) {
    CImage image;
    image.SetPicture(":/none.svg");
    EXPECT_FALSE(image.HasPicture());
    EXPECT_TRUE(image.pixmap().isNull());
}

}  // namespace
