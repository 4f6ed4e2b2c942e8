#include <QPushButton>

#include "app_fixture.h"
#include "controls/msflexgrid.h"

namespace qexconf::app_testing {
namespace {

// The default bus's heat meter at address 14 answers in three telegrams of 4 records each.
TEST_F(AppTest, LesenShowsEveryRecordOfAnAnswerInThreeTelegrams) {
    dlg.m_pPageData->Control<CColorEdit>(CDialogData::kPrimaryAddress)->setText("14");
    dlg.m_pPageData->Button(CDialogData::kRead)->click();
    const std::string& status = dlg.m_pPageDevice->m_strStatus;
    ASSERT_TRUE(clock.RunUntil([&] { return status == "Teil 2"; }, 5000));
    ASSERT_TRUE(clock.RunUntil([&] { return status == "Teil 3"; }, 5000));
    clock.RunFor(5000);
    CMsflexgriddata* grid = dlg.m_pPageData->Control<CMsflexgriddata>(CDialogData::kDataGrid);
    ASSERT_EQ(grid->Rows(), 13) << "header and 12 records, no row for the markers between parts";
    for (int row = 1; row <= 12; ++row) {
        EXPECT_EQ(grid->TextMatrix(row, 0), QString::number(row));
        EXPECT_NE(grid->TextMatrix(row, 3), "Manufacturer specific data") << row;
    }
    EXPECT_EQ(grid->TextMatrix(12, 1), "34125603") << "the fabrication number, last of part 3";
    EXPECT_EQ(status, "");

    // Read again: the same rows, and the count of parts is known now.
    dlg.m_pPageData->Button(CDialogData::kRead)->click();
    ASSERT_TRUE(clock.RunUntil([&] { return status == "Teil 2 von 3"; }, 5000));
    clock.RunFor(8000);
    EXPECT_EQ(grid->Rows(), 13);
    EXPECT_EQ(grid->TextMatrix(12, 1), "34125603");
}

}  // namespace
}  // namespace qexconf::app_testing
