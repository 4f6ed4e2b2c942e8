#include "app/comm_log_list.h"

#include <QListWidget>

namespace qexconf {

void CCommLogList::Attach(CCommLog& log) {
    m_pList->clear();
    for (const std::string& line : log.Lines()) {
        LineAdded(line);
    }
    log.SetObserver(this);
}

void CCommLogList::LineAdded(const std::string& line) {
    m_pList->addItem(QString::fromUtf8(line));
}

void CCommLogList::ScrollToLastLine() {
    const int last = m_pList->count() - 1;
    if (last < 0) {
        return;
    }
    // The caret moves to the last line; nothing gets selected.
    m_pList->setCurrentRow(last, QItemSelectionModel::NoUpdate);
    m_pList->scrollToBottom();
}

void CCommLogList::Cleared() {
    m_pList->clear();
}

}  // namespace qexconf
