#pragma once

#include <QLabel>
#include <QString>

// Caption label of the pages (font Calibri where installed).
class CLabel1 : public QLabel {
    Q_OBJECT
    Q_PROPERTY(QString caption READ Caption WRITE SetCaption)

public:
    explicit CLabel1(QWidget* parent = nullptr);

    void SetCaption(const QString& caption) { setText(caption); }
    void setCaption(const QString& caption) { SetCaption(caption); }
    QString Caption() const { return text(); }
};
