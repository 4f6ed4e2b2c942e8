// The decoder's results put on the device pages (the window side of DecodeResponse).
#include <algorithm>
#include <stdexcept>

#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>

#include "app/main_window.h"
#include "controls/color_edit.h"
#include "controls/edit_grid.h"
#include "controls/image.h"
#include "controls/label1.h"
#include "controls/my_group.h"
#include "controls/my_tab_ctrl.h"
#include "decode/measurement_log.h"
#include "network/dialog_device.h"
#include "pages/dialog_data.h"
#include "pages/dialog_noxa.h"
#include "pages/dialog_qex.h"

namespace {

const QColor kBlack(0, 0, 0);

void EnableControls(std::initializer_list<QWidget*> controls, bool enable) {
    for (QWidget* control : controls) {
        if (control != nullptr) {
            control->setEnabled(enable);
        }
    }
}

// Selects the cell and writes it in black, as an answer's values are shown.
void SetBlackCell(CMsflexgriddata* grid, int row, int col, const std::string& text) {
    grid->SetRow(row);
    grid->SetCol(col);
    grid->SetCellForeColor(kBlack);
    grid->SetTextMatrix(row, col, QString::fromStdString(text));
}

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

void CQEXConfDlg::DecodeResponse(int nEntry) {
    try {
        DecodeResponseOrThrow(nEntry);
    } catch (const std::invalid_argument& error) {
        // A caller's programming error; the answer is dropped, nothing is half shown.
        m_CommLog.AddLine(std::string("Programmfehler: ") + error.what(), true);
    }
}

void CQEXConfDlg::DecodeResponseOrThrow(int nEntry) {
    const int entries = m_DeviceList.Count();
    if (nEntry < -1 || nEntry >= entries) {
        throw std::invalid_argument("DecodeResponse: Geräteeintrag " + std::to_string(nEntry) +
                                    " nicht in der Geräteliste (" + std::to_string(entries) +
                                    " Einträge)");
    }
    if (nEntry == -1 && m_nActiveRow - 1 >= entries) {
        throw std::invalid_argument("DecodeResponse: aktive Zeile " + std::to_string(m_nActiveRow) +
                                    " nicht in der Geräteliste (" + std::to_string(entries) +
                                    " Einträge)");
    }

    qexconf::RxBuffer& rx = m_Engine.m_RxBuffer;
    qexconf::DecodedResponse response;
    if (nEntry >= 0) {
        const qexconf::DeviceEntry& entry = *m_DeviceList.Entry(nEntry);
        std::copy(entry.begin(), entry.end(), rx.begin());
        std::array<std::string, 5> cells;
        for (int col = qexconf::kMeterColPrimary; col <= qexconf::kMeterColMedium; ++col) {
            cells[col - qexconf::kMeterColPrimary] = m_MeterGrid.TextMatrix(nEntry + 1, col);
        }
        response = qexconf::DecodeResponse(rx, qexconf::IdentificationFromMeterGridRow(cells));
    } else {
        response = qexconf::DecodeResponse(rx);
        if (m_nActiveRow > 0) {
            m_DeviceList.RefreshActiveRow(rx);
        }
    }

    ShowIdentification(response.identification);
    ShowRecords(response.records);
    if (response.pulseCounter) {
        ShowPulseCounterData(*response.pulseCounter);
    }
    if (response.noxa) {
        ShowNoxaData(*response.noxa);
    }
    m_MeasurementLog.AppendAnswer(response, m_Clock.LocalTime());

    if (nEntry >= 0) {
        if (response.kind == qexconf::MeterKind::PulseCounter) {
            m_pPageQEX->m_bShowGenericTab = 0;
        } else if (response.kind == qexconf::MeterKind::Noxa) {
            m_pPageNOXA->m_bShowGenericTab = 0;
        }
        ShowDevicePage(response.kind);
    }

    m_pPageData->RefreshControls();
    m_pPageQEX->RefreshControls();
    m_pPageNOXA->RefreshControls();
}

void CQEXConfDlg::ShowIdentification(const qexconf::Identification& identification) {
    auto copyTo = [&identification](auto* page) {
        page->m_nPrimaryAddress = identification.primaryAddress;
        page->m_nActiveAddress = identification.primaryAddress;
        page->m_strSecondaryAddress = identification.secondaryAddress;
        page->m_strManufacturer = identification.manufacturer;
        page->m_nVersion = identification.version;
        page->m_nMedium = identification.medium;
    };
    copyTo(m_pPageData);
    copyTo(m_pPageQEX);
    copyTo(m_pPageNOXA);
    m_pPageData->PrimaryAddressEdit()->ResetColor();
    m_pPageQEX->PrimaryAddressEdit()->ResetColor();
    m_pPageData->SecondaryAddressEdit()->ResetColor();
    m_pPageQEX->SecondaryAddressEdit()->ResetColor();
}

void CQEXConfDlg::ShowRecords(const std::vector<qexconf::RecordRow>& records) {
    CMsflexgriddata* grid = m_pPageData->DataGrid();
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

void CQEXConfDlg::ShowPulseCounterData(const qexconf::PulseCounterData& data) {
    CDialogQEX* page = m_pPageQEX;
    if (CImage* picture = page->Picture(CDialogQEX::kPicturePx40a)) {
        picture->ShowPicture(data.showPicture1061);
    }
    if (CImage* picture = page->Picture(CDialogQEX::kPicturePx7t)) {
        picture->ShowPicture(data.showPicture1063);
    }
    page->ModelLabel()->SetCaption(Text(data.caption));
    for (int group : {CDialogQEX::kCounterGroup, CDialogQEX::kReadGroup}) {
        if (QGroupBox* box = page->Group(group)) {
            box->setTitle(Text(data.groupTitle));
        }
    }

    CEditGrid* grid = page->CounterGrid();
    for (int row = 1; row < grid->Rows(); ++row) {
        for (int col = 0; col < grid->Cols(); ++col) {
            SetBlackCell(grid, row, col, std::string());
        }
    }

    page->m_bWriteProtected = data.writeProtected;
    EnableControls({page->Control(CDialogQEX::kPulseConstantsWrite),
                    page->Control(CDialogQEX::kCounterReadingsWrite),
                    page->Control(CDialogQEX::kStorageInterval),
                    page->Control(CDialogQEX::kStorageIntervalWrite), grid,
                    page->Control(CDialogQEX::kSecondaryAddress),
                    page->Control(CDialogQEX::kSecondaryAddressWrite),
                    page->Control(CDialogQEX::kWriteProtect)},
                   data.writeControlsEnabled);

    for (int k = 0; k < data.countersRead && k < qexconf::kCounterGridRows; ++k) {
        const qexconf::CounterRow& counter = data.rows[k];
        grid->SetTextMatrix(k + 1, CDialogQEX::kColNumber, Text(counter.number));
        SetBlackCell(grid, k + 1, CDialogQEX::kColReading, counter.meterReading);
        SetBlackCell(grid, k + 1, CDialogQEX::kColMomentary, counter.momentaryValue);
        SetBlackCell(grid, k + 1, CDialogQEX::kColConstant, counter.pulseConstant);
    }

    page->m_nStorageInterval = data.storageInterval;
    page->StorageIntervalEdit()->ResetColor();
}

void CQEXConfDlg::ShowNoxaData(const qexconf::NoxaData& data) {
    CDialogNOXA* page = m_pPageNOXA;
    page->m_nStatusByte = data.statusByte;
    for (int index = 0; index < static_cast<int>(page->m_bStatusFlags.size()); ++index) {
        page->m_bStatusFlags[index] = data.statusBits[7 - index] ? 1 : 0;
    }

    // An address outside the base list was inserted as item 0 by an earlier answer.
    QComboBox* addresses = page->BaseAddressCombo();
    if (addresses->count() > 0 && addresses->itemText(0) != QStringLiteral("1")) {
        addresses->removeItem(0);
    }

    CEditGrid* manufacturer = page->ManufacturerGrid();
    for (int row = 0; row < qexconf::kNoxaManufacturerRows; ++row) {
        SetBlackCell(manufacturer, row, 1, std::string());
        manufacturer->SetCellAlignment(CMsflexgriddata::flexAlignCenterCenter);
    }

    page->m_bWriteProtected = data.writeProtected ? 1 : 0;
    constexpr int kRowWriteProtection = 5;
    SetBlackCell(manufacturer, kRowWriteProtection, 1, data.manufacturerRows[kRowWriteProtection]);
    EnableControls({page->Control(CDialogNOXA::kWriteProtect)}, data.writeProtectButtonEnabled);

    CEditGrid* phases = page->PhaseGrid();
    for (int row = 1; row <= qexconf::kNoxaPhaseRows; ++row) {
        for (int col = 1; col <= qexconf::kNoxaPhases; ++col) {
            SetBlackCell(phases, row, col, std::string());
        }
    }

    EnableControls(
        {page->Control(CDialogNOXA::kS0Config), page->Control(CDialogNOXA::kS0ConfigWrite)},
        data.s0ControlsEnabled);
    EnableControls({page->S0Group()}, data.s0GroupBoxEnabled);
    EnableControls(
        {addresses, page->Control(CDialogNOXA::kPrimaryAddressWrite),
         page->Control(CDialogNOXA::kBaudRate), page->Control(CDialogNOXA::kBaudRateWrite),
         page->Control(CDialogNOXA::kRestart)},
        data.addressControlsEnabled);
    EnableControls({page->Control(CDialogNOXA::kResetCounters)}, data.resetCountersEnabled);
    if (data.isBaseAddress) {
        addresses->setCurrentIndex(addresses->findText(Text(data.addressText), Qt::MatchExactly));
    } else {
        addresses->insertItem(0, Text(data.addressText));
        addresses->setCurrentIndex(0);
    }

    for (int p = 0; p < qexconf::kNoxaPhases; ++p) {
        for (int r = 0; r < qexconf::kNoxaPhaseRows; ++r) {
            SetBlackCell(phases, r + 1, p + 1, data.phases[p][r]);
        }
    }

    // Row 5, the write protection, was written with the status above.
    for (int row : {0, 1, 2, 6, 3, 4}) {
        SetBlackCell(manufacturer, row, 1, data.manufacturerRows[row]);
    }

    page->m_nTransformerRatio = data.transformerRatio;
    EnableControls(
        {page->TransformerRatioEdit(), page->Control(CDialogNOXA::kTransformerRatioWrite)},
        data.ratioControlsEnabled);
    EnableControls({page->RatioGroup()}, data.ratioGroupBoxEnabled);
    page->TransformerRatioEdit()->ResetColor();
}
