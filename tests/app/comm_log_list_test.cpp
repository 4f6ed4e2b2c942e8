/*
 * Tests that a list view attached to a communication log mirrors it, from lines written before the
 * attachment through dropped blocks to clearing. Rows and LogLines turn both sides into string
 * lists, so view and log compare in one step.
 */
#include "app/comm_log_list.h"

#include <gtest/gtest.h>

#include <QListView>

namespace qexconf {
namespace {

QStringList Rows(const QListView& view) {
    QStringList rows;
    const QAbstractItemModel* model = view.model();
    for (int i = 0; i < model->rowCount(); ++i) {
        rows << model->index(i, 0).data().toString();
    }
    return rows;
}

QStringList LogLines(const CCommLog& log) {
    QStringList lines;
    for (const std::string& line : log.Lines()) {
        lines << QString::fromStdString(line);
    }
    return lines;
}

TEST(CommLogList, FollowsTheLogThroughDroppedBlocksAndClearing) {
    CCommLog log;
    log.AddLine("vorher", false);
    QListView view;
    CommLogList list(&view);
    list.Attach(log);
    ASSERT_EQ(Rows(view), QStringList{"vorher"}) << "lines written before the view came";
    // Together with "vorher" this writes kMaxLines + kDropBlock + 5 lines, so the log passes its
    // limit and drops old lines while the view is attached.
    for (std::size_t i = 1; i < CCommLog::kMaxLines + CCommLog::kDropBlock + 5; ++i) {
        log.AddLine("Zeile " + std::to_string(i), true);
    }
    ASSERT_EQ(Rows(view), LogLines(log));
    EXPECT_EQ(Rows(view).front(), QString::fromUtf8("… ältere Zeilen entfernt"));
    EXPECT_EQ(view.currentIndex().row(), view.model()->rowCount() - 1)
        << "the caret stays on the last line";

    log.Clear();
    EXPECT_EQ(view.model()->rowCount(), 0);
    log.AddLine("danach", true);
    EXPECT_EQ(Rows(view), QStringList{"danach"});
}

TEST(CommLogList, ALogThatOutlivesTheListNoLongerReportsToIt) {
    CCommLog log;
    {
        QListView view;
        CommLogList list(&view);
        list.Attach(log);
    }
    // The list and then the view are already destroyed here, so this call fails if the log still
    // reports to them.
    log.AddLine("nach dem Fenster", true);
    EXPECT_EQ(log.Lines().size(), 1u);
}

}  // namespace
}  // namespace qexconf
