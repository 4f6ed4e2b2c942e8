#pragma once

#include <QLabel>
#include <QString>

// Picture control: shows a stored picture (an SVG or bitmap resource such as
// ":/device_pulse.svg") scaled into the control with its aspect ratio kept; shown and
// hidden like any widget. In a .ui file set it with
//   <property name="picture" stdset="0"><string>:/info.svg</string></property>
class CImage : public QLabel {
    Q_OBJECT
    Q_PROPERTY(QString picture READ Picture WRITE SetPicture)

public:
    explicit CImage(QWidget* parent = nullptr);

    void SetPicture(const QString& path);
    void setPicture(const QString& path) { SetPicture(path); }
    QString Picture() const { return m_strPicture; }
    bool HasPicture() const { return m_bLoaded; }

    void ShowPicture(bool show) { setVisible(show); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return QSize(1, 1); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Render();

    QString m_strPicture;
    QSize m_NaturalSize;
    bool m_bLoaded = false;
};
