#include "pages/dialog_noxa.h"

#include <cctype>
#include <iterator>
#include <utility>

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>

#include "controls/color_edit.h"
#include "controls/edit_grid.h"
#include "controls/field_exchange.h"
#include "controls/my_group.h"
#include "controls/prompts.h"
#include "link/engine.h"
#include "link/telegrams.h"
#include "pages/main_services.h"
#include "ui_dialog_noxa.h"

namespace {

constexpr qexconf::GridColumn kPhaseGridColumns[] = {
    {2, 5, nullptr}, {1, 5, "Phase 1"}, {1, 5, "Phase 2"}, {1, 5, "Phase 3"}};
constexpr const char* kPhaseRowTexts[] = {"Energie, Wh",        "Wirkleistung, W",
                                          "Blindleistung, VAr", "Spannung, V",
                                          "Strom, A",           "Phasenverschiebung, °"};

constexpr qexconf::GridColumn kManufacturerGridColumns[] = {{1, 2, nullptr}, {1, 2, nullptr}};
// Row 0 included: the manufacturer grid has no fixed row.
constexpr const char* kManufacturerRowTexts[] = {
    "Kostenstelle",   "Software Version", "Bootloader Version", "RVM HW Version",
    "Temperatur, °C", "Schreibschutz",    "Hardware Version"};

// The NOXA switches only to these three rates: CI of "300", "2400", "9600".
constexpr std::uint8_t kBaudRateCi[] = {0xB8, 0xBB, 0xBD};
static_assert(std::size(kBaudRateCi) == CDialogNOXA::kBaudTexts.size());

constexpr int kRowSoftwareVersion = 1;
constexpr std::size_t kRatioStepDigits = 3;
constexpr int kFineStepFromVersion = 3;
constexpr int kFineRatioStep = 5;
constexpr int kCoarseRatioStep = 10;

}  // namespace

namespace qexconf {

int NoxaRatioStep(std::string_view softwareVersion) {
    std::string_view tail = softwareVersion;
    if (tail.size() > kRatioStepDigits) {
        tail.remove_prefix(tail.size() - kRatioStepDigits);
    }
    std::size_t pos = 0;
    while (pos < tail.size() && std::isspace(static_cast<unsigned char>(tail[pos])) != 0) {
        ++pos;
    }
    bool negative = false;
    if (pos < tail.size() && (tail[pos] == '+' || tail[pos] == '-')) {
        negative = tail[pos] == '-';
        ++pos;
    }
    int version = 0;
    while (pos < tail.size() && std::isdigit(static_cast<unsigned char>(tail[pos])) != 0) {
        version = version * 10 + (tail[pos] - '0');
        ++pos;
    }
    if (negative) {
        version = -version;
    }
    return version >= kFineStepFromVersion ? kFineRatioStep : kCoarseRatioStep;
}

}  // namespace qexconf

CDialogNOXA::CDialogNOXA(qexconf::IPrompts& prompts, QWidget* parent)
    : QWidget(parent), m_Prompts(prompts), m_pUi(std::make_unique<Ui::DialogNOXA>()) {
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
}

QPushButton* CDialogNOXA::Button(int ctrlId) const {
    return m_Controls.As<QPushButton>(ctrlId);
}
CEditGrid* CDialogNOXA::PhaseGrid() const {
    return m_pUi->ctrl1085;
}
CEditGrid* CDialogNOXA::ManufacturerGrid() const {
    return m_pUi->ctrl1095;
}
QComboBox* CDialogNOXA::BaudCombo() const {
    return m_pUi->ctrl1076;
}
QComboBox* CDialogNOXA::BaseAddressCombo() const {
    return m_pUi->ctrl1099;
}
QComboBox* CDialogNOXA::S0ConfigCombo() const {
    return m_pUi->ctrl1097;
}
CColorEdit* CDialogNOXA::TransformerRatioEdit() const {
    return m_pUi->ctrl1093;
}
CMyGroup* CDialogNOXA::RatioGroup() const {
    return m_pUi->ctrl1109;
}
CMyGroup* CDialogNOXA::S0Group() const {
    return m_pUi->ctrl1110;
}

QCheckBox* CDialogNOXA::StatusBox(int bit) const {
    if (bit < 0 || bit > 7) {
        return nullptr;
    }
    return m_Controls.As<QCheckBox>(kStatusBit0 - bit);
}

void CDialogNOXA::InitControls() {
    qexconf::FillCombo(BaudCombo(), kBaudTexts, QString::fromLatin1(kBaudTexts[kDefaultBaudIndex]));

    QStringList baseAddresses;
    for (int address = kFirstBaseAddress; address <= kLastBaseAddress;
         address += kBaseAddressStep) {
        baseAddresses.append(QString::number(address));
    }
    qexconf::FillCombo(BaseAddressCombo(), baseAddresses, baseAddresses.front());

    qexconf::FillCombo(S0ConfigCombo(), kS0ConfigTexts, QString::fromLatin1(kS0ConfigTexts[0]));

    CEditGrid* phases = PhaseGrid();
    qexconf::LayOutGridColumns(phases, kPhaseGridColumns);
    for (int row = 1; row <= static_cast<int>(std::size(kPhaseRowTexts)); ++row) {
        phases->SetTextMatrix(row, 0, QString::fromUtf8(kPhaseRowTexts[row - 1]));
    }
    phases->m_NonEditableCols.clear();

    CEditGrid* manufacturer = ManufacturerGrid();
    qexconf::LayOutGridColumns(manufacturer, kManufacturerGridColumns);
    for (int row = 0; row < static_cast<int>(std::size(kManufacturerRowTexts)); ++row) {
        manufacturer->SetTextMatrix(row, 0, QString::fromUtf8(kManufacturerRowTexts[row]));
    }
    manufacturer->m_NonEditableCols.clear();
}

bool CDialogNOXA::TakeOverFields() {
    qexconf::FieldExchange exchange(m_Prompts);
    exchange.Int(m_pUi->ctrl1093, m_nTransformerRatio);
    exchange.Text(m_pUi->ctrl1075, m_strSecondaryAddress);
    exchange.Text(m_pUi->ctrl1082, m_strManufacturer);
    exchange.Byte(m_pUi->ctrl1084, m_nVersion);
    exchange.Byte(m_pUi->ctrl1083, m_nMedium);
    exchange.Check(m_pUi->ctrl1091, m_bShowGenericTab);
    exchange.IntRange(m_pUi->ctrl1090, m_nPollInterval, qexconf::kPollIntervalMin,
                      qexconf::kPollIntervalMax);
    exchange.MaxChars(m_pUi->ctrl1075, m_strSecondaryAddress, qexconf::kSecondaryAddressMaxChars);
    for (int index = 0; index < static_cast<int>(m_bStatusFlags.size()); ++index) {
        exchange.Check(StatusBox(7 - index), m_bStatusFlags[index]);
    }
    return exchange.Ok();
}

void CDialogNOXA::RefreshControls() {
    m_pUi->ctrl1093->setText(QString::number(m_nTransformerRatio));
    m_pUi->ctrl1075->setText(QString::fromStdString(m_strSecondaryAddress));
    m_pUi->ctrl1082->setText(QString::fromStdString(m_strManufacturer));
    m_pUi->ctrl1084->setText(QString::number(m_nVersion));
    m_pUi->ctrl1083->setText(QString::number(m_nMedium));
    m_pUi->ctrl1091->setChecked(m_bShowGenericTab != 0);
    m_pUi->ctrl1090->setText(QString::number(m_nPollInterval));
    for (int index = 0; index < static_cast<int>(m_bStatusFlags.size()); ++index) {
        StatusBox(7 - index)->setChecked(m_bStatusFlags[index] != 0);
    }
}

void CDialogNOXA::ReadMeter() {
    if (m_bBusy != 0 || !HasEngine()) {
        return;
    }
    TakeOverFields();
    qexconf::CEngine& engine = m_pMainDialog->Engine();
    engine.m_bSearchActive = false;
    engine.SendTelegram(qexconf::BuildReqUd2(
        qexconf::ChooseAddress(m_pMainDialog->AddressMode(), m_nPrimaryAddress)));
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
    m_bBusy = 1;
    m_pMainDialog->Engine().StartPolling(m_nPollInterval);
}

void CDialogNOXA::OnStop() {
    m_bBusy = 0;
    if (!HasEngine()) {
        return;
    }
    qexconf::CEngine& engine = m_pMainDialog->Engine();
    engine.StopPolling();
    engine.m_strLogFile.clear();
}

void CDialogNOXA::StartWorker(qexconf::Proc worker) {
    std::erase_if(m_Workers, [](const qexconf::Proc& proc) { return proc.Done(); });
    m_Workers.push_back(std::move(worker));
}

qexconf::Proc CDialogNOXA::NoxaReadAfterAckProc() {
    qexconf::CEngine& engine = m_pMainDialog->Engine();
    const bool acknowledged = co_await engine.g_AckEvent.Wait(engine.m_nResponseTimeout);
    if (!acknowledged) {
        co_return;
    }
    // The meter runs at the list's rate from now on, so the port must follow before the
    // read; a list without a selection names no rate to follow.
    const QString baudText = BaudCombo()->currentText();
    if (BaudCombo()->currentIndex() >= 0 && !baudText.isEmpty()) {
        m_pMainDialog->SyncBaudCombos(baudText);
    }
    co_await qexconf::Pause(engine.Clock(), kReadAfterAckMs);
    ReadMeter();
}

qexconf::Proc CDialogNOXA::WritePrimaryAddressProc(std::uint8_t newAddress) {
    qexconf::CEngine& engine = m_pMainDialog->Engine();
    engine.g_AckEvent.Reset();
    if (!engine.SendTelegram(qexconf::BuildWritePrimaryAddress(
            qexconf::ChooseAddress(m_pMainDialog->AddressMode(), m_nActiveAddress), newAddress))) {
        co_return;  // an acknowledgement now could only belong to another telegram
    }
    const bool acknowledged = co_await engine.g_AckEvent.Wait(engine.m_nResponseTimeout);
    if (!acknowledged) {
        co_return;
    }
    m_pMainDialog->UpdatePrimaryAddress(newAddress);
    co_await qexconf::Pause(engine.Clock(), kReadAfterAddressMs);
    ReadMeter();
}

void CDialogNOXA::SendWithReadAfterAck(const std::vector<std::uint8_t>& telegram) {
    qexconf::CEngine& engine = m_pMainDialog->Engine();
    engine.g_AckEvent.Reset();
    StartWorker(NoxaReadAfterAckProc());
    engine.SendTelegram(telegram);
}

void CDialogNOXA::OnWritePrimaryAddress() {
    if (m_bBusy != 0 || !HasEngine()) {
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
    StartWorker(WritePrimaryAddressProc(m_nPrimaryAddress));
}

void CDialogNOXA::OnWriteBaudRate() {
    if (m_bBusy != 0 || !HasEngine()) {
        return;
    }
    TakeOverFields();
    qexconf::CEngine& engine = m_pMainDialog->Engine();
    engine.g_AckEvent.Reset();
    const int index = BaudCombo()->currentIndex();
    if (index >= 0 && index < static_cast<int>(std::size(kBaudRateCi))) {
        m_pMainDialog->SendControlCi(
            qexconf::ChooseAddress(m_pMainDialog->AddressMode(), m_nPrimaryAddress),
            kBaudRateCi[index]);
    }
    // The meter switches after its acknowledgement, so the worker starts behind the send.
    StartWorker(NoxaReadAfterAckProc());
}

void CDialogNOXA::OnWriteTransformerRatio() {
    if (m_bBusy != 0 || !HasEngine()) {
        return;
    }
    TakeOverFields();
    // Two bytes go out: a larger ratio would reach the meter as a different number.
    qexconf::FieldExchange range(m_Prompts);
    if (!range.Range(m_nTransformerRatio, 0, kMaxTransformerRatio, TransformerRatioEdit())) {
        return;
    }
    CEditGrid* manufacturer = ManufacturerGrid();
    manufacturer->SetRow(kRowSoftwareVersion);
    const int step = qexconf::NoxaRatioStep(manufacturer->Text().toStdString());
    if (m_nTransformerRatio % step != 0) {
        return;
    }
    SendWithReadAfterAck(qexconf::BuildNoxaTransformerRatio(
        m_nPrimaryAddress, static_cast<std::uint16_t>(m_nTransformerRatio)));
}

void CDialogNOXA::OnWriteS0Config() {
    if (m_bBusy != 0 || !HasEngine()) {
        return;
    }
    TakeOverFields();
    m_nS0Config = S0ConfigCombo()->currentIndex();
    if (m_nS0Config < 0 || m_nS0Config >= static_cast<int>(kS0ConfigTexts.size())) {
        return;
    }
    SendWithReadAfterAck(
        qexconf::BuildNoxaS0Config(m_nPrimaryAddress, static_cast<std::uint16_t>(m_nS0Config)));
}

void CDialogNOXA::OnRestart() {
    if (m_bBusy != 0 || !HasEngine()) {
        return;
    }
    SendWithReadAfterAck(qexconf::BuildNoxaRestart(m_nPrimaryAddress));
}

void CDialogNOXA::OnResetCounters() {
    if (m_bBusy != 0 || !HasEngine()) {
        return;
    }
    SendWithReadAfterAck(qexconf::BuildNoxaCounterReset(m_nPrimaryAddress));
}

void CDialogNOXA::OnWriteProtect() {
    if (m_bBusy != 0 || !HasEngine()) {
        return;
    }
    if (!m_Prompts.AskYesNo(kQuestionSure)) {
        return;
    }
    // In primary mode the telegram goes to the protect address, so every meter answering
    // there takes it.
    SendWithReadAfterAck(qexconf::BuildWriteProtect(
        qexconf::ChooseAddress(m_pMainDialog->AddressMode(), m_pMainDialog->ProtectAddress())));
}
