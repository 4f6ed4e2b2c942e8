// What each device page shows of a decoded answer. The decoder gives facts; the page
// decides which of its controls show them.
#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>

#include "commands/answer_display.h"
#include "controls/color_edit.h"
#include "controls/edit_grid.h"
#include "controls/image.h"
#include "controls/label1.h"
#include "controls/my_group.h"
#include "decode/decoder.h"
#include "pages/dialog_data.h"
#include "pages/dialog_noxa.h"
#include "pages/dialog_qex.h"

namespace {

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

// Two overloads let the pages pass the decoder's std::string values and an empty QString() through
// the same call.
void SetAnswerCell(CMsflexgriddata* grid, int row, int col, const std::string& text) {
    qexconf::SetAnswerCell(grid, row, col, Text(text));
}
// The qualified name is needed: an unqualified call with a QString would pick this overload again
// and recurse without end.
void SetAnswerCell(CMsflexgriddata* grid, int row, int col, const QString& text) {
    qexconf::SetAnswerCell(grid, row, col, text);
}

}  // namespace

// Rebuilds the grid from its header row for each answer, so nothing of a former meter remains:
// first a row per record, then a row per note. Two records without notes give three rows, an
// answer with neither gives one.
void CDialogData::Show(const qexconf::DecodedResponse& response) {
    TakeIdentification(response.identification);
    PrimaryAddressEdit()->ResetColor();
    SecondaryAddressEdit()->ResetColor();
    const std::vector<qexconf::RecordRow>& records = response.records;
    CMsflexgriddata* grid = DataGrid();
    grid->SetRows(1);
    for (const qexconf::RecordRow& record : records) {
        // The row count before growing is the index of the new row: with only the header Rows() is
        // 1, so the first record goes to row 1 and the grid grows to 2.
        const int row = grid->Rows();
        grid->SetRows(row + 1);
        grid->SetTextMatrix(row, 0, QString::number(record.n));
        grid->SetTextMatrix(row, 1, Text(record.value));
        // SetCellAlignment names no cell and works on the current one, so row and column have to
        // be selected first.
        grid->SetRow(row);
        grid->SetCol(2);
        grid->SetCellAlignment(CMsflexgriddata::flexAlignCenterCenter);
        grid->SetTextMatrix(row, 2, Text(record.unit));
        grid->SetTextMatrix(row, 3, Text(record.description));
    }
    for (const std::string& note : qexconf::AnswerNotes(response)) {
        const int row = grid->Rows();
        grid->SetRows(row + 1);
        // A note uses only the description column; number, value and unit stay empty.
        grid->SetTextMatrix(row, 3, Text(note));
    }
}

void CDialogQEX::Show(const qexconf::DecodedResponse& response) {
    TakeIdentification(response.identification);
    PrimaryAddressEdit()->ResetColor();
    SecondaryAddressEdit()->ResetColor();
    // The identification above is taken from any meter's answer; what follows needs pulse-counter
    // data, and without it the page keeps its former counter display.
    if (!response.pulseCounter) {
        return;
    }
    const qexconf::PulseCounterData& data = *response.pulseCounter;
    const bool px40a = data.model == qexconf::PulseCounterModel::Px40A;
    if (CImage* picture = Picture(kPicturePx40a)) {
        picture->ShowPicture(px40a);
    }
    if (CImage* picture = Picture(kPicturePx7t)) {
        picture->ShowPicture(!px40a);
    }
    ModelLabel()->SetCaption(Text(qexconf::PulseCounterCaption(data.model)));
    for (int group : {kCounterGroup, kReadGroup}) {
        if (QGroupBox* box = Group(group)) {
            box->setTitle(Text(qexconf::PulseCounterGroupTitle(data.model)));
        }
    }

    CEditGrid* grid = CounterGrid();
    // Column 0 is emptied too, because the loop below numbers only the rows that have a counter.
    // With three counters, rows 4 … 10 would otherwise keep the numbers and readings of a
    // ten-input model.
    for (int row = 1; row < grid->Rows(); ++row) {
        for (int col = 0; col < grid->Cols(); ++col) {
            SetAnswerCell(grid, row, col, QString());
        }
    }

    m_bWriteProtected = data.writeProtected;
    qexconf::EnableControls(
        {Control(kPulseConstantsWrite), Control(kCounterReadingsWrite), Control(kStorageInterval),
         Control(kStorageIntervalWrite), grid, Control(kSecondaryAddress),
         Control(kSecondaryAddressWrite), Control(kWriteProtect)},
        qexconf::PulseCounterWritesOpen(data));

    // Counter k + 1 in grid row k + 1.
    for (int row = 1; row <= static_cast<int>(data.counters.size()) && row < grid->Rows(); ++row) {
        const qexconf::CounterValues& counter = data.counters[row - 1];
        grid->SetTextMatrix(row, kColNumber, QString::number(row));
        SetAnswerCell(grid, row, kColReading, counter.meterReading);
        SetAnswerCell(grid, row, kColMomentary, counter.momentaryValue);
        SetAnswerCell(grid, row, kColConstant, counter.pulseConstant);
    }

    m_nStorageInterval = data.storageInterval;
    StorageIntervalEdit()->ResetColor();
}

// Works in two passes: the old cells are emptied and the write controls opened or closed from
// NoxaCommandStates, then the new values are filled in. An answer without NOXA data changes only
// the identification.
void CDialogNOXA::Show(const qexconf::DecodedResponse& response) {
    TakeIdentification(response.identification);
    if (!response.noxa) {
        return;
    }
    const qexconf::NoxaData& data = *response.noxa;
    const qexconf::NoxaCommandStates open = qexconf::NoxaCommandStates::Of(data);
    // The address comes from the page's member, not from data, so TakeIdentification has to stay
    // ahead of this line.
    const QString addressText = QString::number(m_nPrimaryAddress);
    m_nStatusByte = data.statusByte;
    // Status boxes "8" … "1": bit 7 … bit 0.
    for (int index = 0; index < static_cast<int>(m_bStatusFlags.size()); ++index) {
        // Index 0 is the highest bit: status 0x80 shifted by 7 sets flag 0, and the other seven
        // flags become 0.
        m_bStatusFlags[index] = (data.statusByte >> (7 - index)) & 1;
    }

    // An address outside the base list was inserted as item 0 by an earlier answer.
    QComboBox* addresses = BaseAddressCombo();
    // The base list begins with "1", so any other first item is the inserted one. It must go
    // before a new address is inserted below, or the items would pile up with each answer. The
    // count check keeps an empty list untouched.
    if (addresses->count() > 0 && addresses->itemText(0) != QStringLiteral("1")) {
        addresses->removeItem(0);
    }

    CEditGrid* manufacturer = ManufacturerGrid();
    const auto makerValues = qexconf::NoxaManufacturerRowValues(data);
    for (int row = 0; row < qexconf::kNoxaManufacturerRows; ++row) {
        SetAnswerCell(manufacturer, row, 1, QString());
        manufacturer->SetCellAlignment(CMsflexgriddata::flexAlignCenterCenter);
    }

    m_bWriteProtected = data.writeProtected ? 1 : 0;
    SetAnswerCell(manufacturer, qexconf::kNoxaRowWriteProtection, 1,
                  makerValues[qexconf::kNoxaRowWriteProtection]);
    qexconf::EnableControls({Control(kWriteProtect)}, open.writeProtect);

    CEditGrid* phases = PhaseGrid();
    for (int row = 1; row <= qexconf::kNoxaPhaseValues; ++row) {
        for (int col = 1; col <= qexconf::kNoxaPhases; ++col) {
            SetAnswerCell(phases, row, col, QString());
        }
    }

    qexconf::EnableControls({Control(kS0Config), Control(kS0ConfigWrite)}, open.s0);
    // The group has the opposite state of the controls it belongs to. In Qt a disabled widget
    // disables its children, so these controls must not become children of the group.
    qexconf::EnableControls({S0Group()}, !open.s0);
    qexconf::EnableControls({addresses, Control(kPrimaryAddressWrite), Control(kBaudRate),
                             Control(kBaudRateWrite), Control(kRestart)},
                            open.addressAndRestart);
    qexconf::EnableControls({Control(kResetCounters)}, open.resetCounters);
    if (data.isBaseAddress) {
        // An exact match keeps "1" from finding "17". A base address that the list lacks gives -1
        // from findText, and the box then has no selection: 101 is such a case.
        addresses->setCurrentIndex(addresses->findText(addressText, Qt::MatchExactly));
    } else {
        addresses->insertItem(0, addressText);
        addresses->setCurrentIndex(0);
    }

    // Phase p in column p, its values in rows 1 … 6.
    for (int p = 0; p < qexconf::kNoxaPhases; ++p) {
        for (int value = 0; value < qexconf::kNoxaPhaseValues; ++value) {
            // Array indices count from 0 and grid cells from 1: phases[2][4] goes to row 5, column
            // 3.
            SetAnswerCell(phases, value + 1, p + 1, data.phases[p][value]);
        }
    }

    // The write protection was written with the status above.
    for (int row : {qexconf::kNoxaRowCostCentre, qexconf::kNoxaRowSoftwareVersion,
                    qexconf::kNoxaRowBootloaderVersion, qexconf::kNoxaRowHardwareVersion,
                    qexconf::kNoxaRowRvmHardwareVersion, qexconf::kNoxaRowTemperature}) {
        SetAnswerCell(manufacturer, row, 1, makerValues[row]);
    }

    m_nTransformerRatio = data.transformerRatio;
    qexconf::EnableControls({TransformerRatioEdit(), Control(kTransformerRatioWrite)}, open.ratio);
    // Opposite to the edit and its button, as with the S0 group.
    qexconf::EnableControls({RatioGroup()}, !open.ratio);
    TransformerRatioEdit()->ResetColor();
}

void CDialogData::ShowPolling(bool on) {
    Button(kPoll)->setEnabled(!on);
    Button(kStop)->setEnabled(on);
}

// Clears only the value column. Number, unit and description stay, so the rows still name the
// records, and the rows of notes are unchanged.
void CDialogData::ClearValues() {
    CMsflexgriddata* grid = DataGrid();
    for (int row = 1; row < grid->Rows(); ++row) {
        grid->SetTextMatrix(row, 1, QString());
    }
    RefreshControls();
}

// "Lesen" is not touched here, unlike on the NOXA page.
void CDialogQEX::ShowPolling(bool on) {
    Button(kPoll)->setEnabled(!on);
    Button(kLog)->setEnabled(!on);
    Button(kStop)->setEnabled(on);
}

void CDialogQEX::ClearValues() {
    CEditGrid* grid = CounterGrid();
    // Rows and counter numbers stay; only reading, momentary value and constant are emptied.
    for (int row = 1; row < grid->Rows(); ++row) {
        for (int col = kColReading; col <= kColConstant; ++col) {
            grid->SetTextMatrix(row, col, QString());
        }
    }
    RefreshControls();
}

// This page also closes "Lesen" while polling runs, which the other two pages leave open.
void CDialogNOXA::ShowPolling(bool on) {
    Button(kRead)->setEnabled(!on);
    Button(kPoll)->setEnabled(!on);
    Button(kLog)->setEnabled(!on);
    Button(kStop)->setEnabled(on);
}
