// What the generic page shows of an answer: every data record in a grid row, the decoder's
// notes after them.
#include <QPushButton>

#include "commands/answer_display.h"
#include "controls/color_edit.h"
#include "controls/msflexgrid.h"
#include "decode/decoder.h"
#include "pages/dialog_data.h"

namespace {

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

// Fills the identification members and the grid. The identification fields keep their text here,
// since writing them is the work of RefreshControls.
void CDialogData::Show(const qexconf::DecodedResponse& response) {
    TakeIdentification(response.identification);
    Control<CColorEdit>(kPrimaryAddress)->ResetColor();
    Control<CColorEdit>(kSecondaryAddress)->ResetColor();
    const std::vector<qexconf::RecordRow>& records = response.records;
    auto* grid = Control<CMsflexgriddata>(kDataGrid);
    // Cuts the grid back to its header row, so no row of a longer earlier answer remains. The
    // first record then lands in row 1.
    grid->SetRows(1);
    for (const qexconf::RecordRow& record : records) {
        const int row = grid->Rows();
        grid->SetRows(row + 1);
        grid->SetTextMatrix(row, 0, QString::number(record.n));
        grid->SetTextMatrix(row, 1, Text(record.value));
        // The alignment applies to the current cell, so row and column are set before it.
        grid->SetRow(row);
        grid->SetCol(2);
        grid->SetCellAlignment(CMsflexgriddata::flexAlignCenterCenter);
        grid->SetTextMatrix(row, 2, Text(record.unit));
        grid->SetTextMatrix(row, 3, Text(record.description));
    }
    // Notes fill the description column alone; a row without a record number is therefore a note.
    for (const std::string& note : qexconf::AnswerNotes(response)) {
        const int row = grid->Rows();
        grid->SetRows(row + 1);
        grid->SetTextMatrix(row, 3, Text(note));
    }
}

void CDialogData::ShowPolling(bool on) {
    Button(kPoll)->setEnabled(!on);
    Button(kStop)->setEnabled(on);
}

// Empties the value column from row 1 on; numbers, units, descriptions and notes stay.
void CDialogData::ClearValues() {
    auto* grid = Control<CMsflexgriddata>(kDataGrid);
    for (int row = 1; row < grid->Rows(); ++row) {
        grid->SetTextMatrix(row, 1, QString());
    }
    RefreshControls();
}
