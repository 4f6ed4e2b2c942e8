#include "pages/dialog_noxa.h"

#include <utility>

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>

#include "commands/answer_display.h"
#include "commands/command_gates.h"
#include "commands/meter_commands.h"
#include "commands/operator_texts.h"
#include "commands/prompts.h"
#include "controls/color_edit.h"
#include "controls/edit_grid.h"
#include "controls/field_exchange.h"
#include "controls/my_group.h"
#include "decode/measurement_log.h"
#include "link/engine.h"
#include "link/serial_line.h"
#include "link/telegrams.h"
#include "pages/main_services.h"
#include "ui_dialog_noxa.h"

namespace {

constexpr qexconf::GridColumn kPhaseGridColumns[] = {
    {2, 5, nullptr}, {1, 5, "Phase 1"}, {1, 5, "Phase 2"}, {1, 5, "Phase 3"}};

constexpr qexconf::GridColumn kManufacturerGridColumns[] = {{1, 2, nullptr}, {1, 2, nullptr}};

}  // namespace

CDialogNOXA::CDialogNOXA(qexconf::IPrompts& prompts, QWidget* parent)
    : DevicePage(prompts, parent), m_pUi(std::make_unique<Ui::DialogNOXA>()) {
    m_pUi->setupUi(this);
    m_Controls.Build(this);

    CEditGrid* phases = PhaseGrid();
    phases->SetRows(7);
    phases->SetCols(4);
    phases->SetFixedRows(1);
    phases->SetFixedCols(1);
    CEditGrid* manufacturer = ManufacturerGrid();
    manufacturer->SetRows(7);
    manufacturer->SetCols(2);
    manufacturer->SetFixedRows(0);
    manufacturer->SetFixedCols(1);

    RefreshControls();
    ConnectCommands();
}

CDialogNOXA::~CDialogNOXA() = default;

void CDialogNOXA::ConnectCommands() {
    const std::pair<int, void (CDialogNOXA::*)()> commands[] = {
        {kRead, &CDialogNOXA::OnRead},
        {kPoll, &CDialogNOXA::OnPoll},
        {kStop, &CDialogNOXA::OnStop},
        {kPrimaryAddressWrite, &CDialogNOXA::OnWritePrimaryAddress},
        {kBaudRateWrite, &CDialogNOXA::OnWriteBaudRate},
        {kTransformerRatioWrite, &CDialogNOXA::OnWriteTransformerRatio},
        {kS0ConfigWrite, &CDialogNOXA::OnWriteS0Config},
        {kRestart, &CDialogNOXA::OnRestart},
        {kResetCounters, &CDialogNOXA::OnResetCounters},
        {kWriteProtect, &CDialogNOXA::OnWriteProtect},
    };
    for (const auto& [ctrlId, handler] : commands) {
        connect(Button(ctrlId), &QPushButton::clicked, this, handler);
    }
    connect(m_pUi->showGenericTabBox, &QCheckBox::clicked, this, [this] {
        if (Busy()) {
            return;  // the box is ignored while the page polls
        }
        TakeOverFields();
        emit GenericTabWanted(m_bShowGenericTab);
    });
}

QPushButton* CDialogNOXA::Button(int ctrlId) const {
    return m_Controls.As<QPushButton>(ctrlId);
}
CEditGrid* CDialogNOXA::PhaseGrid() const {
    return m_pUi->phaseGrid;
}
CEditGrid* CDialogNOXA::ManufacturerGrid() const {
    return m_pUi->manufacturerGrid;
}
QComboBox* CDialogNOXA::BaudCombo() const {
    return m_pUi->baudRateCombo;
}
QComboBox* CDialogNOXA::BaseAddressCombo() const {
    return m_pUi->baseAddressCombo;
}
QComboBox* CDialogNOXA::S0ConfigCombo() const {
    return m_pUi->s0ConfigCombo;
}
CColorEdit* CDialogNOXA::TransformerRatioEdit() const {
    return m_pUi->transformerRatioEdit;
}
CMyGroup* CDialogNOXA::RatioGroup() const {
    return m_pUi->ratioGroup;
}
CMyGroup* CDialogNOXA::S0Group() const {
    return m_pUi->s0Group;
}

QCheckBox* CDialogNOXA::StatusBox(int bit) const {
    if (bit < 0 || bit > 7) {
        return nullptr;
    }
    return m_Controls.As<QCheckBox>(kStatusBit0 - bit);
}

void CDialogNOXA::InitControls() {
    // The NOXA meter knows only three of the bus baud rates.
    qexconf::FillCombo(BaudCombo(), qexconf::kNoxaBaudRates,
                       QString::fromLatin1(qexconf::kBaudRates[qexconf::kDefaultBaudIndex].text),
                       [](int baud) { return QString::number(baud); });

    QStringList baseAddresses;
    for (int address = kFirstBaseAddress; address <= kLastBaseAddress;
         address += kBaseAddressStep) {
        baseAddresses.append(QString::number(address));
    }
    qexconf::FillCombo(BaseAddressCombo(), baseAddresses, baseAddresses.front());

    qexconf::FillCombo(S0ConfigCombo(), qexconf::kS0ConfigTexts,
                       QString::fromLatin1(qexconf::kS0ConfigTexts[0]));

    CEditGrid* phases = PhaseGrid();
    qexconf::LayOutGridColumns(phases, kPhaseGridColumns);
    for (int row = 1; row <= qexconf::kNoxaPhaseValues; ++row) {
        phases->SetTextMatrix(row, 0, QString::fromUtf8(qexconf::kNoxaPhaseValueTexts[row - 1]));
    }
    phases->m_NonEditableCols.clear();

    CEditGrid* manufacturer = ManufacturerGrid();
    qexconf::LayOutGridColumns(manufacturer, kManufacturerGridColumns);
    // Row 0 included: the manufacturer grid has no fixed row.
    for (int row = 0; row < qexconf::kNoxaManufacturerRows; ++row) {
        manufacturer->SetTextMatrix(row, 0,
                                    QString::fromUtf8(qexconf::kNoxaManufacturerRowTexts[row]));
    }
    manufacturer->m_NonEditableCols.clear();
}

bool CDialogNOXA::TakeOverFields() {
    qexconf::FieldExchange exchange(m_Prompts);
    exchange.Int(m_pUi->transformerRatioEdit, m_nTransformerRatio);
    exchange.Text(m_pUi->secondaryAddressEdit, m_strSecondaryAddress);
    exchange.Text(m_pUi->manufacturerEdit, m_strManufacturer);
    exchange.Byte(m_pUi->versionEdit, m_nVersion);
    exchange.Byte(m_pUi->mediumEdit, m_nMedium);
    exchange.Check(m_pUi->showGenericTabBox, m_bShowGenericTab);
    exchange.IntRange(m_pUi->pollIntervalEdit, m_nPollInterval, qexconf::kPollIntervalMin,
                      qexconf::kPollIntervalMax);
    exchange.MaxChars(m_pUi->secondaryAddressEdit, m_strSecondaryAddress,
                      qexconf::kSecondaryAddressMaxChars);
    for (int index = 0; index < static_cast<int>(m_bStatusFlags.size()); ++index) {
        exchange.Check(StatusBox(7 - index), m_bStatusFlags[index]);
    }
    return exchange.Ok();
}

void CDialogNOXA::RefreshControls() {
    m_pUi->transformerRatioEdit->setText(QString::number(m_nTransformerRatio));
    m_pUi->secondaryAddressEdit->setText(QString::fromStdString(m_strSecondaryAddress));
    m_pUi->manufacturerEdit->setText(QString::fromStdString(m_strManufacturer));
    m_pUi->versionEdit->setText(QString::number(m_nVersion));
    m_pUi->mediumEdit->setText(QString::number(m_nMedium));
    m_pUi->showGenericTabBox->setChecked(m_bShowGenericTab);
    m_pUi->pollIntervalEdit->setText(QString::number(m_nPollInterval));
    for (int index = 0; index < static_cast<int>(m_bStatusFlags.size()); ++index) {
        StatusBox(7 - index)->setChecked(m_bStatusFlags[index]);
    }
}

qexconf::MeterTarget CDialogNOXA::MeterAt(std::uint8_t primaryAddress) {
    return {primaryAddress, m_pMainDialog->AddressMode() == qexconf::kAddressModeSecondary};
}

bool CDialogNOXA::Busy() {
    // Polling started here and stopped anywhere else (scan, activation, another page's
    // "Stop", a port that failed) leaves the page free again.
    if (m_bBusy && !m_pMainDialog->Engine().IsPolling()) {
        m_bBusy = false;
    }
    return m_bBusy;
}

void CDialogNOXA::ReadMeter() {
    if (!HasEngine() || Busy()) {
        return;
    }
    TakeOverFields();
    qexconf::ReadMeter(m_pMainDialog->Engine(), MeterAt(m_nPrimaryAddress));
}

void CDialogNOXA::OnRead() {
    ReadMeter();
}

void CDialogNOXA::OnPoll() {
    if (!HasEngine()) {
        return;
    }
    // Unlike the other commands, polling never starts from fields that failed their check.
    if (!TakeOverFields() || m_nPollInterval < qexconf::kPollIntervalMin ||
        m_nPollInterval > qexconf::kPollIntervalMax) {
        return;
    }
    m_bBusy = true;
    m_pMainDialog->StartPolling(m_nPollInterval);
}

void CDialogNOXA::OnStop() {
    m_bBusy = false;
    if (!HasEngine()) {
        return;
    }
    m_pMainDialog->MeasurementLog().Stop();
    m_pMainDialog->Engine().StopPolling();
}

qexconf::CommandSteps CDialogNOXA::ReadAfterAckSteps() {
    qexconf::CommandSteps steps;
    // The meter runs at the list's rate from now on, so the port must follow before the
    // read; a list without a selection names no rate to follow.
    steps.acknowledged = [this](const qexconf::CommandResult&) {
        const QString baudText = BaudCombo()->currentText();
        if (BaudCombo()->currentIndex() >= 0 && !baudText.isEmpty()) {
            m_pMainDialog->SyncBaudCombos(baudText);
        }
    };
    steps.pauseMs = qexconf::kPauseAfterNoxaCommandMs;
    steps.readAgain = [this] { ReadMeter(); };
    steps.done = [this](const qexconf::CommandResult& result) {
        if (result.outcome == qexconf::CommandOutcome::Refused && !result.message.empty()) {
            m_Prompts.Message(result.message, qexconf::MessageIcon::Warning);
        }
    };
    return steps;
}

bool CDialogNOXA::Ready() {
    return HasEngine() && !Busy();
}

void CDialogNOXA::OnWritePrimaryAddress() {
    if (!Ready()) {
        return;
    }
    TakeOverFields();
    // The list holds decimal base addresses; without a selection (or with a text that is
    // no address) there is no new address, and address 0 must not be written by accident.
    QComboBox* list = BaseAddressCombo();
    bool ok = false;
    const unsigned int newAddress =
        list->currentIndex() >= 0 ? list->currentText().toUInt(&ok, 0) : 0;
    if (!ok || newAddress > 255) {
        return;
    }
    m_nPrimaryAddress = static_cast<std::uint8_t>(newAddress);
    qexconf::CommandSteps steps;
    steps.acknowledged = [this, address = m_nPrimaryAddress](const qexconf::CommandResult&) {
        m_pMainDialog->UpdatePrimaryAddress(address);
    };
    steps.readAgain = [this] { ReadMeter(); };
    StartWorker(qexconf::WritePrimaryAddress(m_pMainDialog->Engine(), MeterAt(m_nActiveAddress),
                                             m_nPrimaryAddress, std::move(steps)));
}

void CDialogNOXA::OnWriteBaudRate() {
    if (!Ready()) {
        return;
    }
    TakeOverFields();
    // The NOXA switches only to the three rates of its list.
    const int index = BaudCombo()->currentIndex();
    if (index < 0 || index >= static_cast<int>(qexconf::kNoxaBaudRates.size())) {
        return;
    }
    const int baudIndex = qexconf::BaudIndexOf(qexconf::kNoxaBaudRates[index]);
    StartWorker(qexconf::WriteBaudRate(m_pMainDialog->Engine(), MeterAt(m_nPrimaryAddress),
                                       baudIndex, ReadAfterAckSteps()));
}

void CDialogNOXA::OnWriteTransformerRatio() {
    if (!Ready()) {
        return;
    }
    TakeOverFields();
    CEditGrid* manufacturer = ManufacturerGrid();
    manufacturer->SetRow(qexconf::kNoxaRowSoftwareVersion);
    StartWorker(qexconf::WriteTransformerRatio(
        m_pMainDialog->Engine(), m_nPrimaryAddress, m_nTransformerRatio,
        manufacturer->Text().toStdString(), ReadAfterAckSteps()));
}

void CDialogNOXA::OnWriteS0Config() {
    if (!Ready()) {
        return;
    }
    TakeOverFields();
    if (S0ConfigCombo()->currentIndex() < 0) {
        return;
    }
    m_nS0Config = S0ConfigCombo()->currentIndex();
    StartWorker(qexconf::WriteS0Config(m_pMainDialog->Engine(), m_nPrimaryAddress, m_nS0Config,
                                       ReadAfterAckSteps()));
}

void CDialogNOXA::OnRestart() {
    // Irreversible for the meter's running state: a slip of the mouse must not restart it.
    if (!Ready() || !m_Prompts.AskYesNo(qexconf::text::kSureQuestion)) {
        return;
    }
    StartWorker(
        qexconf::RestartNoxa(m_pMainDialog->Engine(), m_nPrimaryAddress, ReadAfterAckSteps()));
}

void CDialogNOXA::OnResetCounters() {
    // The energy counters cannot be brought back once they are erased.
    if (!Ready() || !m_Prompts.AskYesNo(qexconf::text::kSureQuestion)) {
        return;
    }
    StartWorker(qexconf::ResetNoxaCounters(m_pMainDialog->Engine(), m_nPrimaryAddress,
                                           ReadAfterAckSteps()));
}

void CDialogNOXA::OnWriteProtect() {
    if (!Ready() || !m_Prompts.AskYesNo(qexconf::text::kSureQuestion)) {
        return;
    }
    // In primary mode the telegram goes to the protect address, so every meter answering
    // there takes it.
    StartWorker(qexconf::WriteProtect(m_pMainDialog->Engine(), MeterAt(m_nPrimaryAddress),
                                      m_pMainDialog->ProtectAddress(), ReadAfterAckSteps()));
}
