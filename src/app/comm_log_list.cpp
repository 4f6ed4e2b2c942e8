#include "app/comm_log_list.h"

#include <QEvent>
#include <QListWidget>

namespace qexconf {

namespace {

// Brings the last line into view whenever the list is shown: while it is hidden it is not
// scrolled at all.
class ScrollToBottomOnShow final : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            static_cast<QListWidget*>(watched)->scrollToBottom();
        }
        return false;
    }
};

}  // namespace

CommLogList::CommLogList(QListWidget* list) : m_pList(list) {
    // Every line is one line of text. Without this the list measures the text of each of
    // its up to 100 000 lines again whenever it scrolls to the last one, for every frame.
    m_pList->setUniformItemSizes(true);
    m_pList->installEventFilter(new ScrollToBottomOnShow(m_pList));
}

void CommLogList::Attach(CCommLog& log) {
    m_pList->clear();
    for (const std::string& line : log.Lines()) {
        LineAdded(line);
    }
    log.SetObserver(this);
}

void CommLogList::LineAdded(const std::string& line) {
    m_pList->addItem(QString::fromUtf8(line));
}

void CommLogList::ScrollToLastLine() {
    const int last = m_pList->count() - 1;
    if (last < 0) {
        return;
    }
    // The caret moves to the last line; nothing gets selected.
    m_pList->setCurrentRow(last, QItemSelectionModel::NoUpdate);
    // Scrolling lays out every line of the list again; a hidden list is scrolled when it
    // is shown.
    if (m_pList->isVisible()) {
        m_pList->scrollToBottom();
    }
}

void CommLogList::OldestLinesDropped(std::size_t count, const std::string& topLine) {
    // The block goes together with line 0, and line 0 comes back as the note: items taken
    // from the front of the list cost nothing, each one taken from behind line 0 would
    // shift all the lines after it.
    m_pList->model()->removeRows(0, static_cast<int>(count) + 1);
    m_pList->insertItem(0, QString::fromUtf8(topLine));
}

void CommLogList::Cleared() {
    m_pList->clear();
}

}  // namespace qexconf
