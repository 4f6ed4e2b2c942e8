#pragma once

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>

// How a control of a page looks at creation, as the layout defines it.
struct ExpectedControl {
    int id;
    const char* kind;     // class the control is or derives from
    const char* caption;  // button, box or label text, group title; nullptr: not compared
    bool enabled;
    bool visible;
    const char* groups;  // titles of the enclosing group boxes, outermost first, "/" between
};

// A caption without its own id (label beside an edit) and the groups around it.
struct ExpectedLabel {
    const char* text;
    const char* groups;
};

// A button text as it shows: without the '&' that marks its accelerator, "&&" as one '&'.
inline QString VisibleText(const QString& text) {
    QString shown;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && i + 1 < text.size()) {
            ++i;
        }
        shown += text[i];
    }
    return shown;
}

inline QString CaptionOf(const QWidget* widget) {
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        return VisibleText(button->text());
    }
    if (const auto* group = qobject_cast<const QGroupBox*>(widget)) {
        return group->title();
    }
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        return label->text();
    }
    return {};
}

inline QString GroupPathOf(const QWidget* widget, const QWidget* page) {
    QStringList titles;
    for (const QWidget* parent = widget->parentWidget(); parent != nullptr && parent != page;
         parent = parent->parentWidget()) {
        if (const auto* group = qobject_cast<const QGroupBox*>(parent)) {
            titles.prepend(group->title());
        }
    }
    return titles.join('/');
}

inline int CtrlIdOf(const QWidget* widget) {
    const QVariant id = widget->property("ctrlId");
    return id.isValid() ? id.toInt() : -1;
}

// A control of a page by its dialog id (property "ctrlId"), as the class the test needs.
template <typename T>
T* Ctrl(QWidget& page, int id) {
    for (T* control : page.findChildren<T*>()) {
        if (CtrlIdOf(control) == id) {
            return control;
        }
    }
    return nullptr;
}
