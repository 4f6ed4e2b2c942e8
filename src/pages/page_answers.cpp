// What each device page shows of a decoded answer. The decoder gives facts; the page
// decides which of its controls show them.
#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>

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

void SetAnswerCell(CMsflexgriddata* grid, int row, int col, const std::string& text) {
    qexconf::SetAnswerCell(grid, row, col, Text(text));
}
void SetAnswerCell(CMsflexgriddata* grid, int row, int col, const QString& text) {
    qexconf::SetAnswerCell(grid, row, col, text);
}

}  // namespace

void CDialogData::Show(const qexconf::DecodedResponse& response) {
    TakeIdentification(response.identification);
    PrimaryAddressEdit()->ResetColor();
    SecondaryAddressEdit()->ResetColor();
    const std::vector<qexconf::RecordRow>& records = response.records;
    CMsflexgriddata* grid = DataGrid();
    grid->SetRows(1);
    for (const qexconf::RecordRow& record : records) {
        const int row = grid->Rows();
        grid->SetRows(row + 1);
        grid->SetTextMatrix(row, 0, QString::number(record.n));
        grid->SetTextMatrix(row, 1, Text(record.value));
        grid->SetRow(row);
        grid->SetCol(2);
        grid->SetCellAlignment(CMsflexgriddata::flexAlignCenterCenter);
        grid->SetTextMatrix(row, 2, Text(record.unit));
        grid->SetTextMatrix(row, 3, Text(record.description));
    }
}

void CDialogQEX::Show(const qexconf::DecodedResponse& response) {
    TakeIdentification(response.identification);
    PrimaryAddressEdit()->ResetColor();
    SecondaryAddressEdit()->ResetColor();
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
    ModelLabel()->SetCaption(Text(data.caption));
    for (int group : {kCounterGroup, kReadGroup}) {
        if (QGroupBox* box = Group(group)) {
            box->setTitle(Text(data.groupTitle));
        }
    }

    CEditGrid* grid = CounterGrid();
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
        data.writeProtected == 0);

    for (int k = 0; k < data.countersRead && k < qexconf::kCounterGridRows; ++k) {
        const qexconf::CounterRow& counter = data.rows[k];
        grid->SetTextMatrix(k + 1, kColNumber, Text(counter.number));
        SetAnswerCell(grid, k + 1, kColReading, counter.meterReading);
        SetAnswerCell(grid, k + 1, kColMomentary, counter.momentaryValue);
        SetAnswerCell(grid, k + 1, kColConstant, counter.pulseConstant);
    }

    m_nStorageInterval = data.storageInterval;
    StorageIntervalEdit()->ResetColor();
}

void CDialogNOXA::Show(const qexconf::DecodedResponse& response) {
    TakeIdentification(response.identification);
    if (!response.noxa) {
        return;
    }
    const qexconf::NoxaData& data = *response.noxa;
    // The address list, the baud rate, the restart and the S0 output belong to the base
    // address of a meter's group; the ratio only to the address that reports it.
    const bool base = data.isBaseAddress;
    const QString addressText = QString::number(m_nPrimaryAddress);
    m_nStatusByte = data.statusByte;
    for (int index = 0; index < static_cast<int>(m_bStatusFlags.size()); ++index) {
        m_bStatusFlags[index] = data.statusBits[7 - index] ? 1 : 0;
    }

    // An address outside the base list was inserted as item 0 by an earlier answer.
    QComboBox* addresses = BaseAddressCombo();
    if (addresses->count() > 0 && addresses->itemText(0) != QStringLiteral("1")) {
        addresses->removeItem(0);
    }

    CEditGrid* manufacturer = ManufacturerGrid();
    for (int row = 0; row < qexconf::kNoxaManufacturerRows; ++row) {
        SetAnswerCell(manufacturer, row, 1, QString());
        manufacturer->SetCellAlignment(CMsflexgriddata::flexAlignCenterCenter);
    }

    m_bWriteProtected = data.writeProtected ? 1 : 0;
    constexpr int kRowWriteProtection = 5;
    SetAnswerCell(manufacturer, kRowWriteProtection, 1, data.manufacturerRows[kRowWriteProtection]);
    qexconf::EnableControls({Control(kWriteProtect)}, !data.writeProtected);

    CEditGrid* phases = PhaseGrid();
    for (int row = 1; row <= qexconf::kNoxaPhaseRows; ++row) {
        for (int col = 1; col <= qexconf::kNoxaPhases; ++col) {
            SetAnswerCell(phases, row, col, QString());
        }
    }

    qexconf::EnableControls({Control(kS0Config), Control(kS0ConfigWrite)}, base);
    qexconf::EnableControls({S0Group()}, !base);
    qexconf::EnableControls({addresses, Control(kPrimaryAddressWrite), Control(kBaudRate),
                             Control(kBaudRateWrite), Control(kRestart)},
                            base);
    qexconf::EnableControls({Control(kResetCounters)}, base && !data.writeProtected);
    if (base) {
        addresses->setCurrentIndex(addresses->findText(addressText, Qt::MatchExactly));
    } else {
        addresses->insertItem(0, addressText);
        addresses->setCurrentIndex(0);
    }

    for (int p = 0; p < qexconf::kNoxaPhases; ++p) {
        for (int r = 0; r < qexconf::kNoxaPhaseRows; ++r) {
            SetAnswerCell(phases, r + 1, p + 1, data.phases[p][r]);
        }
    }

    // Row 5, the write protection, was written with the status above.
    for (int row : {0, 1, 2, 6, 3, 4}) {
        SetAnswerCell(manufacturer, row, 1, data.manufacturerRows[row]);
    }

    m_nTransformerRatio = data.transformerRatio;
    qexconf::EnableControls({TransformerRatioEdit(), Control(kTransformerRatioWrite)},
                            data.hasTransformerRatio);
    qexconf::EnableControls({RatioGroup()}, !data.hasTransformerRatio);
    TransformerRatioEdit()->ResetColor();
}

void CDialogData::ShowPolling(bool on) {
    Button(kPoll)->setEnabled(!on);
    Button(kStop)->setEnabled(on);
}

void CDialogData::ClearValues() {
    CMsflexgriddata* grid = DataGrid();
    for (int row = 1; row < grid->Rows(); ++row) {
        grid->SetTextMatrix(row, 1, QString());
    }
    RefreshControls();
}

void CDialogQEX::ShowPolling(bool on) {
    Button(kPoll)->setEnabled(!on);
    Button(kLog)->setEnabled(!on);
    Button(kStop)->setEnabled(on);
}

void CDialogQEX::ClearValues() {
    CEditGrid* grid = CounterGrid();
    for (int row = 1; row < grid->Rows(); ++row) {
        for (int col = kColReading; col <= kColConstant; ++col) {
            grid->SetTextMatrix(row, col, QString());
        }
    }
    RefreshControls();
}

void CDialogNOXA::ShowPolling(bool on) {
    Button(kRead)->setEnabled(!on);
    Button(kPoll)->setEnabled(!on);
    Button(kLog)->setEnabled(!on);
    Button(kStop)->setEnabled(on);
}
