#pragma once

#include <string>

#include "link/comm_log.h"

class QListWidget;

namespace qexconf {

// The list box of the communication log: one entry per line of the log, unsorted, no
// upper limit. It follows the log as the engine writes it.
class CCommLogList final : public ICommLogObserver {
public:
    explicit CCommLogList(QListWidget* list) : m_pList(list) {}

    // Fills the list with the lines the log already holds.
    void Attach(CCommLog& log);

    void LineAdded(const std::string& line) override;
    void ScrollToLastLine() override;
    void Cleared() override;

private:
    QListWidget* m_pList;
};

}  // namespace qexconf
