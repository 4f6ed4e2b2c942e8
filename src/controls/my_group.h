#pragma once

#include <QGroupBox>

// Group box that carries a tooltip, shown only while the group box is enabled (the NOXA
// page explains through it why the transformer ratio cannot be written).
// Qt disables the children of a disabled group box: controls that must stay usable while
// the group is disabled are placed over it as siblings, not inside it.
class CMyGroup : public QGroupBox {
    Q_OBJECT

public:
    explicit CMyGroup(QWidget* parent = nullptr);
    explicit CMyGroup(const QString& title, QWidget* parent = nullptr);

protected:
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;
};
