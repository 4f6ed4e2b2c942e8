#pragma once

#include <cstddef>
#include <string>

#include <QAbstractListModel>

#include "link/comm_log.h"

class QListView;

namespace qexconf {

// The list box of the communication log: one row per line of the log, unsorted. The rows
// are the log's own lines, read when the view draws them: a day of polling keeps 100 000
// lines, and a second copy of each in the list would double what the log costs. The view
// follows the log as the engine writes it, its oldest lines dropped with the log's.
class CommLogList final : public QAbstractListModel, public ICommLogObserver {
public:
    explicit CommLogList(QListView* list);
    ~CommLogList() override;

    // Shows the lines the log already holds, and every line it gets from now on.
    void Attach(CCommLog& log);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    void LineAdded(const std::string& line) override;
    void ScrollToLastLine() override;
    void Cleared() override;
    void OldestLinesDropped(std::size_t count, const std::string& topLine) override;

private:
    QListView* m_pList;
    CCommLog* m_pLog = nullptr;
    // The rows the view knows of: the log's lines, counted as their notes arrive, so that
    // the view is told of each change in the order it happened.
    int m_nRows = 0;
};

}  // namespace qexconf
