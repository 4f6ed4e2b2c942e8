#pragma once

#include <string>

#include "link/comm_log.h"

class QListWidget;

namespace qexconf {

// The list box of the communication log: one entry per line of the log, unsorted. It
// follows the log as the engine writes it, its oldest lines dropped with the log's.
class CommLogList final : public ICommLogObserver {
public:
    explicit CommLogList(QListWidget* list);

    // Fills the list with the lines the log already holds.
    void Attach(CCommLog& log);

    void LineAdded(const std::string& line) override;
    void ScrollToLastLine() override;
    void Cleared() override;
    void OldestLinesDropped(std::size_t count, const std::string& topLine) override;

private:
    QListWidget* m_pList;
};

}  // namespace qexconf
