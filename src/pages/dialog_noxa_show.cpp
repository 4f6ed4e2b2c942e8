// What the NOXA page shows of an answer: status bits, phase values, manufacturer data,
// transformer ratio, and which commands the answering address and the protection allow.
#include <QComboBox>
#include <QPushButton>

#include "commands/answer_display.h"
#include "controls/color_edit.h"
#include "controls/edit_grid.h"
#include "controls/my_group.h"
#include "decode/decoder.h"
#include "pages/dialog_noxa.h"

// Lists, grids and enabled states change at once, whereas the status flags and the ratio only
// reach their members and appear with the next RefreshControls. An answer without NOXA data
// updates the identification and leaves the rest of the page as it was.
void CDialogNOXA::Show(const qexconf::DecodedResponse& response) {
    TakeIdentification(response.identification);
    if (!response.noxa) {
        return;
    }
    const qexconf::NoxaData& data = *response.noxa;
    const qexconf::NoxaCommandStates open = qexconf::NoxaCommandStates::Of(data);
    ShowStatus(data.statusByte);
    // Must come before ShowAddress, or addresses inserted by successive answers would pile up in
    // the list.
    DropInsertedAddress();
    const ManufacturerValues makerValues = qexconf::NoxaManufacturerRowValues(data);
    EmptyManufacturerValues();

    m_bWriteProtected = data.writeProtected;
    ShowManufacturerRows({qexconf::kNoxaRowWriteProtection}, makerValues);
    qexconf::EnableControls({Control(kWriteProtect)}, open.writeProtect);

    EmptyPhaseValues();
    EnableGroupCommands(open);
    ShowAddress(data.isBaseAddress);
    ShowPhaseValues(data.phases);
    // The write protection was written with the status above.
    ShowManufacturerRows({qexconf::kNoxaRowCostCentre, qexconf::kNoxaRowSoftwareVersion,
                          qexconf::kNoxaRowBootloaderVersion, qexconf::kNoxaRowHardwareVersion,
                          qexconf::kNoxaRowRvmHardwareVersion, qexconf::kNoxaRowTemperature},
                         makerValues);

    m_nTransformerRatio = data.transformerRatio;
    qexconf::EnableControls({Control(kTransformerRatio), Control(kTransformerRatioWrite)},
                            open.ratio);
    // The group gets the opposite state of the controls that belong to it, as the S0 group does in
    // EnableGroupCommands.
    qexconf::EnableControls({Control(kRatioGroup)}, !open.ratio);
    Control<CColorEdit>(kTransformerRatio)->ResetColor();
}

// Changes the member only; the box follows with RefreshControls. Other kinds of meter leave the
// choice as it is.
void CDialogNOXA::ListEntryShown(qexconf::MeterKind kind) {
    if (kind == qexconf::MeterKind::Noxa) {
        m_bShowGenericTab = false;
    }
}

void CDialogNOXA::ShowStatus(std::uint8_t statusByte) {
    m_nStatusByte = statusByte;
    // Status boxes "8" … "1": bit 7 … bit 0.
    for (int index = 0; index < static_cast<int>(m_bStatusFlags.size()); ++index) {
        // For a status byte of 0x05, bits 2 and 0 are set, so indexes 5 and 7 become true: boxes
        // "3" and "1".
        m_bStatusFlags[index] = ((statusByte >> (7 - index)) & 1) != 0;
    }
}

void CDialogNOXA::DropInsertedAddress() {
    // An address outside the base list was inserted as item 0 by an earlier answer.
    auto* addresses = Control<QComboBox>(kPrimaryAddress);
    // The list from InitControls starts with "1", so another first text marks an inserted entry:
    // 3, 1, 5 … becomes 1, 5 … again. At most one entry needs removing, since Show calls this
    // before each insertion.
    if (addresses->count() > 0 && addresses->itemText(0) != QStringLiteral("1")) {
        addresses->removeItem(0);
    }
}

void CDialogNOXA::ShowAddress(bool isBaseAddress) {
    auto* addresses = Control<QComboBox>(kPrimaryAddress);
    const QString addressText = QString::number(m_nPrimaryAddress);
    if (isBaseAddress) {
        // If the address is not in the list, findText returns -1 and the selection is cleared;
        // OnWritePrimaryAddress then writes nothing.
        addresses->setCurrentIndex(addresses->findText(addressText, Qt::MatchExactly));
    } else {
        // Position 0 is where DropInsertedAddress looks for the entry when the next answer comes.
        addresses->insertItem(0, addressText);
        addresses->setCurrentIndex(0);
    }
}

// With open.s0 true, the S0 list and its button are enabled and their group is disabled. The
// address, baud rate and restart controls share one condition and change together.
void CDialogNOXA::EnableGroupCommands(const qexconf::NoxaCommandStates& open) {
    qexconf::EnableControls({Control(kS0Config), Control(kS0ConfigWrite)}, open.s0);
    qexconf::EnableControls({Control(kS0Group)}, !open.s0);
    qexconf::EnableControls({Control(kPrimaryAddress), Control(kPrimaryAddressWrite),
                             Control(kBaudRate), Control(kBaudRateWrite), Control(kRestart)},
                            open.addressAndRestart);
    qexconf::EnableControls({Control(kResetCounters)}, open.resetCounters);
}

void CDialogNOXA::EmptyManufacturerValues() {
    auto* manufacturer = Control<CEditGrid>(kManufacturerGrid);
    for (int row = 0; row < qexconf::kNoxaManufacturerRows; ++row) {
        qexconf::SetAnswerCell(manufacturer, row, 1, QString());
        // The call names no cell, so it has to follow the SetAnswerCell call for the same row.
        manufacturer->SetCellAlignment(CMsflexgriddata::flexAlignCenterCenter);
    }
}

// The row number serves both as grid row and as index into the values, so the two must keep the
// same order.
void CDialogNOXA::ShowManufacturerRows(std::initializer_list<int> rows,
                                       const ManufacturerValues& values) {
    for (int row : rows) {
        qexconf::SetAnswerCell(Control<CEditGrid>(kManufacturerGrid), row, 1, values[row]);
    }
}

void CDialogNOXA::EmptyPhaseValues() {
    auto* phases = Control<CEditGrid>(kPhaseGrid);
    // Row 0 and column 0 hold the headers and labels, so both loops start at 1.
    for (int row = 1; row <= qexconf::kNoxaPhaseValues; ++row) {
        for (int col = 1; col <= qexconf::kNoxaPhases; ++col) {
            qexconf::SetAnswerCell(phases, row, col, QString());
        }
    }
}

void CDialogNOXA::ShowPhaseValues(
    const std::array<qexconf::NoxaPhase, qexconf::kNoxaPhases>& values) {
    // Phase p in column p, its values in rows 1 … 6.
    auto* phases = Control<CEditGrid>(kPhaseGrid);
    for (int p = 0; p < qexconf::kNoxaPhases; ++p) {
        for (int value = 0; value < qexconf::kNoxaPhaseValues; ++value) {
            // Both indexes move up by one past the headers: values[1][2] lands in row 3 of column
            // 2, "Phase 2".
            qexconf::SetAnswerCell(phases, value + 1, p + 1, values[p][value]);
        }
    }
}

// Switches these four buttons only. The write buttons keep their state, and Busy() holds their
// commands back during this page's polling.
void CDialogNOXA::ShowPolling(bool on) {
    Button(kRead)->setEnabled(!on);
    Button(kPoll)->setEnabled(!on);
    Button(kLog)->setEnabled(!on);
    Button(kStop)->setEnabled(on);
}
