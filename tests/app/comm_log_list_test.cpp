#include "app/comm_log_list.h"

#include <gtest/gtest.h>

#include <QListWidget>

namespace qexconf {
namespace {

QStringList Items(const QListWidget& list) {
    QStringList items;
    for (int i = 0; i < list.count(); ++i) {
        items << list.item(i)->text();
    }
    return items;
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
    QListWidget widget;
    CommLogList list(&widget);
    list.Attach(log);
    for (std::size_t i = 1; i < CCommLog::kMaxLines + CCommLog::kDropBlock + 5; ++i) {
        log.AddLine("Zeile " + std::to_string(i), true);
    }
    ASSERT_EQ(Items(widget), LogLines(log));
    EXPECT_EQ(widget.item(0)->text(), QString::fromUtf8("… ältere Zeilen entfernt"));
    EXPECT_EQ(widget.currentRow(), widget.count() - 1) << "the caret stays on the last line";

    log.Clear();
    EXPECT_EQ(widget.count(), 0);
}

}  // namespace
}  // namespace qexconf
