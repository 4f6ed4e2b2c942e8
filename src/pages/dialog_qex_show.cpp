// What the pulse-counter page shows of an answer: the model with its picture, the counter
// grid, the storage interval, and which writes the meter's protection leaves open.
#include <QGroupBox>
#include <QPushButton>

#include "commands/answer_display.h"
#include "controls/color_edit.h"
#include "controls/edit_grid.h"
#include "controls/image.h"
#include "controls/label1.h"
#include "decode/decoder.h"
#include "pages/dialog_qex.h"

void CDialogQEX::Show(const qexconf::DecodedResponse& response) {
    TakeIdentification(response.identification);
    Control<CColorEdit>(kPrimaryAddress)->ResetColor();
    Control<CColorEdit>(kSecondaryAddress)->ResetColor();
    if (!response.pulseCounter) {
        return;
    }
    const qexconf::PulseCounterData& data = *response.pulseCounter;
    ShowModel(data.model);
    // Must come before ShowCounters, which writes only the rows it has counters for.
    EmptyCounterGrid();
    m_bWriteProtected = data.writeProtected != 0;
    // One state for all eight controls, the protection button included. The primary address and
    // baud rate are not in the list, so protection does not close them here.
    qexconf::EnableControls(
        {Control(kPulseConstantsWrite), Control(kCounterReadingsWrite), Control(kStorageInterval),
         Control(kStorageIntervalWrite), Control(kCounterGrid), Control(kSecondaryAddress),
         Control(kSecondaryAddressWrite), Control(kWriteProtect)},
        qexconf::PulseCounterWritesOpen(data));
    ShowCounters(data.counters);
    m_nStorageInterval = data.storageInterval;
    Control<CColorEdit>(kStorageInterval)->ResetColor();
}

void CDialogQEX::ListEntryShown(qexconf::MeterKind kind) {
    if (kind == qexconf::MeterKind::PulseCounter) {
        m_bShowGenericTab = false;
    }
}

void CDialogQEX::ShowModel(qexconf::PulseCounterModel model) {
    // There is no third picture: a model other than Px40A gets the PX-7T one, so exactly one of
    // the two is shown.
    const bool px40a = model == qexconf::PulseCounterModel::Px40A;
    if (auto* picture = Control<CImage>(kPicturePx40a)) {
        picture->ShowPicture(px40a);
    }
    if (auto* picture = Control<CImage>(kPicturePx7t)) {
        picture->ShowPicture(!px40a);
    }
    Control<CLabel1>(kModelLabel)
        ->SetCaption(QString::fromStdString(qexconf::PulseCounterCaption(model)));
    for (int group : {kCounterGroup, kReadGroup}) {
        if (auto* box = Control<QGroupBox>(group)) {
            box->setTitle(QString::fromStdString(qexconf::PulseCounterGroupTitle(model)));
        }
    }
}

void CDialogQEX::EmptyCounterGrid() {
    // The numbers too: a PX-7T after a PX-40A leaves no rows of the other model behind.
    auto* grid = Control<CEditGrid>(kCounterGrid);
    // Row 0 holds the headers and is left out.
    for (int row = 1; row < grid->Rows(); ++row) {
        for (int col = 0; col < grid->Cols(); ++col) {
            qexconf::SetAnswerCell(grid, row, col, QString());
        }
    }
}

void CDialogQEX::ShowCounters(const std::vector<qexconf::CounterValues>& counters) {
    // Counter k + 1 in grid row k + 1.
    auto* grid = Control<CEditGrid>(kCounterGrid);
    // Two bounds: three counters fill rows 1 … 3, and more counters than the grid has rows are cut
    // off. Row 1 reads counters[0].
    for (int row = 1; row <= static_cast<int>(counters.size()) && row < grid->Rows(); ++row) {
        const qexconf::CounterValues& counter = counters[row - 1];
        grid->SetTextMatrix(row, kColNumber, QString::number(row));
        qexconf::SetAnswerCell(grid, row, kColReading, counter.meterReading);
        qexconf::SetAnswerCell(grid, row, kColMomentary, counter.momentaryValue);
        qexconf::SetAnswerCell(grid, row, kColConstant, counter.pulseConstant);
    }
}

// Reading and logging differ here: "Loggen" closes together with "Pollen", while "Lesen" keeps its
// state.
void CDialogQEX::ShowPolling(bool on) {
    Button(kPoll)->setEnabled(!on);
    Button(kLog)->setEnabled(!on);
    Button(kStop)->setEnabled(on);
}

// Starts at kColReading, so the counter numbers in column 0 stay and show which inputs the meter
// has.
void CDialogQEX::ClearValues() {
    auto* grid = Control<CEditGrid>(kCounterGrid);
    for (int row = 1; row < grid->Rows(); ++row) {
        for (int col = kColReading; col <= kColConstant; ++col) {
            grid->SetTextMatrix(row, col, QString());
        }
    }
    RefreshControls();
}
