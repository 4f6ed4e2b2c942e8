#include "app/comm_log_list.h"

#include <QEvent>
#include <QListView>

namespace qexconf {

namespace {

// Brings the last line into view whenever the list is shown: while it is hidden it is not
// scrolled at all.
class ScrollToBottomOnShow final : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            static_cast<QListView*>(watched)->scrollToBottom();
        }
        return false;
    }
};

}  // namespace

CommLogList::CommLogList(QListView* list) : m_pList(list) {
    // Every line is one line of text. Without this the list measures the text of each of
    // its up to 100 000 lines again whenever it scrolls to the last one, for every frame.
    m_pList->setUniformItemSizes(true);
    m_pList->installEventFilter(new ScrollToBottomOnShow(m_pList));
    m_pList->setModel(this);
}

CommLogList::~CommLogList() {
    if (m_pLog) {
        m_pLog->SetObserver(nullptr);
    }
    // The view may outlive this model (the window's members go before its widgets).
    if (m_pList && m_pList->model() == this) {
        m_pList->setModel(nullptr);
    }
}

void CommLogList::Attach(CCommLog& log) {
    beginResetModel();
    m_pLog = &log;
    m_nRows = static_cast<int>(log.Lines().size());
    endResetModel();
    log.SetObserver(this);
}

int CommLogList::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_nRows;
}

QVariant CommLogList::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !m_pLog || !index.isValid()) {
        return {};
    }
    const auto row = static_cast<std::size_t>(index.row());
    const std::vector<std::string>& lines = m_pLog->Lines();
    if (row >= lines.size()) {
        return {};
    }
    return QString::fromUtf8(lines[row]);
}

void CommLogList::LineAdded(const std::string& /*line*/) {
    beginInsertRows(QModelIndex(), m_nRows, m_nRows);
    ++m_nRows;
    endInsertRows();
}

void CommLogList::ScrollToLastLine() {
    const int last = m_nRows - 1;
    if (last < 0) {
        return;
    }
    // The caret moves to the last line; nothing gets selected.
    m_pList->selectionModel()->setCurrentIndex(index(last), QItemSelectionModel::NoUpdate);
    // Scrolling lays out every line of the list again; a hidden list is scrolled when it
    // is shown.
    if (m_pList->isVisible()) {
        m_pList->scrollToBottom();
    }
}

void CommLogList::OldestLinesDropped(std::size_t count, const std::string& /*topLine*/) {
    // The block goes together with line 0, and line 0 comes back as the note.
    const int removed = static_cast<int>(count) + 1;
    beginRemoveRows(QModelIndex(), 0, removed - 1);
    m_nRows -= removed;
    endRemoveRows();
    beginInsertRows(QModelIndex(), 0, 0);
    ++m_nRows;
    endInsertRows();
}

void CommLogList::Cleared() {
    beginResetModel();
    m_nRows = 0;
    endResetModel();
}

}  // namespace qexconf
