#include "controls/my_group.h"

#include <QEvent>
#include <QToolTip>

CMyGroup::CMyGroup(QWidget* parent) : QGroupBox(parent) {}

CMyGroup::CMyGroup(const QString& title, QWidget* parent) : QGroupBox(title, parent) {}

bool CMyGroup::event(QEvent* event) {
    // Qt would show the tooltip of a disabled widget too; the group's tooltip explains an
    // enabled state only.
    if (event->type() == QEvent::ToolTip && !isEnabled()) {
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    return QGroupBox::event(event);
}

void CMyGroup::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange && !isEnabled() && QToolTip::isVisible() &&
        underMouse()) {
        QToolTip::hideText();
    }
    QGroupBox::changeEvent(event);
}
