/*
 * Shows a picture fitted to the label. SetPicture reads only its natural size, and Render draws it
 * from the path again for the current size and screen scale, on each resize too, so enlarging
 * never stretches an already scaled copy.
 */
#include "controls/image.h"

#include <QImageReader>
#include <QPainter>
#include <QPixmap>
#include <QResizeEvent>
#include <QSvgRenderer>

CImage::CImage(QWidget* parent) : QLabel(parent) {
    setAlignment(Qt::AlignCenter);
    setMinimumSize(1, 1);
}

void CImage::SetPicture(const QString& path) {
    m_strPicture = path;
    m_bLoaded = false;
    m_NaturalSize = QSize();
    // Render picks its branch by the same suffix test; change both together.
    if (path.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive)) {
        QSvgRenderer renderer(path);
        if (renderer.isValid()) {
            m_NaturalSize = renderer.defaultSize();
            m_bLoaded = true;
        }
    } else {
        QImageReader reader(path);
        if (reader.canRead()) {
            m_NaturalSize = reader.size();
            m_bLoaded = true;
        }
    }
    updateGeometry();
    Render();
}

QSize CImage::sizeHint() const {
    // The natural size, not that of the scaled pixmap, so rendering does not feed back into the
    // layout.
    return m_bLoaded ? m_NaturalSize : QLabel::sizeHint();
}

void CImage::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    Render();
}

void CImage::Render() {
    if (!m_bLoaded || width() <= 0 || height() <= 0) {
        clear();
        return;
    }
    // A 200 x 100 picture in a 50 x 50 area becomes 50 x 25; a very thin one can round to zero
    // height and is cleared below.
    const QSize target = m_NaturalSize.scaled(contentsRect().size(), Qt::KeepAspectRatio);
    if (target.isEmpty()) {
        clear();
        return;
    }
    const qreal ratio = devicePixelRatioF();
    // At ratio 2, 50 x 25 needs 100 x 50 device pixels.
    QPixmap picture(target * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    if (m_strPicture.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive)) {
        QSvgRenderer renderer(m_strPicture);
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(target)));
    } else {
        QPixmap source(m_strPicture);
        picture = source.scaled(target * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        // scaled() returned a new pixmap, so the ratio must be set again.
        picture.setDevicePixelRatio(ratio);
    }
    setPixmap(picture);
}
