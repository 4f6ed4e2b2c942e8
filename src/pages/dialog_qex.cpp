#include "pages/dialog_qex.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>

#include "commands/answer_display.h"
#include "commands/meter_commands.h"
#include "commands/operator_texts.h"
#include "commands/prompts.h"
#include "controls/color_edit.h"
#include "controls/edit_grid.h"
#include "controls/field_exchange.h"
#include "controls/image.h"
#include "controls/label1.h"
#include "decode/measurement_log.h"
#include "link/engine.h"
#include "link/serial_line.h"
#include "pages/main_services.h"
#include "ui_dialog_qex.h"

namespace {

constexpr qexconf::GridColumn kCounterGridColumns[] = {{1, 13, nullptr},
                                                       {4, 13, qexconf::kCounterColumnTexts[0]},
                                                       {4, 13, qexconf::kCounterColumnTexts[1]},
                                                       {4, 13, qexconf::kCounterColumnTexts[2]}};

const QColor kReadOnlyBackColor(220, 220, 220);

constexpr const char* kLogFileName = "zlog.csv";
constexpr const char* kLogFileFilter = "CSV-Dateien (*.csv)|*.csv||";

std::string GridText(const CEditGrid* grid, int row, int col) {
    return grid->TextMatrix(row, col).toStdString();
}

std::string ProposedLogFileName() {
    for (const char* variable : {"HOME", "USERPROFILE"}) {
        if (const char* home = std::getenv(variable); home != nullptr && *home != '\0') {
            return (std::filesystem::path(home) / kLogFileName).string();
        }
    }
    return kLogFileName;
}

}  // namespace

CDialogQEX::CDialogQEX(qexconf::IPrompts& prompts, QWidget* parent)
    : DevicePage(prompts, parent), m_pUi(std::make_unique<Ui::DialogQEX>()) {
    m_pUi->setupUi(this);
    m_Controls.Build(this);

    m_GridCounters = m_pUi->counterGrid;
    m_GridCounters->SetRows(kCounterGridRows);
    m_GridCounters->SetCols(4);
    m_GridCounters->SetFixedRows(1);
    m_GridCounters->SetFixedCols(1);

    RefreshControls();
    ConnectCommands();
}

CDialogQEX::~CDialogQEX() = default;

void CDialogQEX::ConnectCommands() {
    const std::pair<int, void (CDialogQEX::*)()> commands[] = {
        {kRead, &CDialogQEX::ReadMeter},
        {kUpdate, &CDialogQEX::ReadMeter},
        {kPoll, &CDialogQEX::OnPoll},
        {kStop, &CDialogQEX::OnStop},
        {kLog, &CDialogQEX::OnLog},
        {kPrimaryAddressWrite, &CDialogQEX::OnWritePrimaryAddress},
        {kSecondaryAddressWrite, &CDialogQEX::OnWriteSecondaryAddress},
        {kBaudRateWrite, &CDialogQEX::OnWriteBaudRate},
        {kWriteProtect, &CDialogQEX::OnWriteProtect},
        {kStorageIntervalWrite, &CDialogQEX::OnWriteStorageInterval},
        {kCounterReadingsWrite, &CDialogQEX::OnWriteCounterReadings},
        {kPulseConstantsWrite, &CDialogQEX::OnWritePulseConstants},
    };
    for (const auto& [ctrlId, handler] : commands) {
        connect(Button(ctrlId), &QPushButton::clicked, this, [this, handler = handler] {
            // Until the window has wired the page there is no line to send on.
            if (m_pMainDialog != nullptr) {
                (this->*handler)();
            }
        });
    }
    connect(m_pUi->showGenericTabBox, &QCheckBox::clicked, this, [this] {
        TakeOverFields();
        emit GenericTabWanted(m_bShowGenericTab);
    });
}

QPushButton* CDialogQEX::Button(int ctrlId) const {
    return m_Controls.As<QPushButton>(ctrlId);
}
QComboBox* CDialogQEX::BaudCombo() const {
    return m_pUi->baudRateCombo;
}
CColorEdit* CDialogQEX::StorageIntervalEdit() const {
    return m_pUi->storageIntervalEdit;
}
CColorEdit* CDialogQEX::PrimaryAddressEdit() const {
    return m_pUi->primaryAddressEdit;
}
CColorEdit* CDialogQEX::SecondaryAddressEdit() const {
    return m_pUi->secondaryAddressEdit;
}
CLabel1* CDialogQEX::ModelLabel() const {
    return m_pUi->modelLabel;
}
CImage* CDialogQEX::Picture(int ctrlId) const {
    return m_Controls.As<CImage>(ctrlId);
}
QGroupBox* CDialogQEX::Group(int ctrlId) const {
    return m_Controls.As<QGroupBox>(ctrlId);
}

void CDialogQEX::InitControls() {
    qexconf::FillCombo(BaudCombo(), qexconf::kBaudRates,
                       QString::fromLatin1(qexconf::kBaudRates[qexconf::kDefaultBaudIndex].text),
                       &qexconf::BaudRate::text);

    qexconf::LayOutGridColumns(m_GridCounters, kCounterGridColumns);
    // The momentary values are measured by the meter and cannot be written back.
    m_GridCounters->SetCol(kColMomentary);
    for (int row = 1; row < kCounterGridRows; ++row) {
        m_GridCounters->SetRow(row);
        m_GridCounters->SetCellBackColor(kReadOnlyBackColor);
    }
    m_GridCounters->m_NonEditableCols = {kColMomentary};
}

bool CDialogQEX::TakeOverFields() {
    qexconf::FieldExchange exchange(m_Prompts);
    exchange.Int(m_pUi->storageIntervalEdit, m_nStorageInterval);
    exchange.Byte(m_pUi->primaryAddressEdit, m_nPrimaryAddress);
    exchange.Text(m_pUi->secondaryAddressEdit, m_strSecondaryAddress);
    exchange.Text(m_pUi->manufacturerEdit, m_strManufacturer);
    exchange.Byte(m_pUi->versionEdit, m_nVersion);
    exchange.Byte(m_pUi->mediumEdit, m_nMedium);
    exchange.Check(m_pUi->showGenericTabBox, m_bShowGenericTab);
    exchange.IntRange(m_pUi->pollIntervalEdit, m_nPollInterval, qexconf::kPollIntervalMin,
                      qexconf::kPollIntervalMax);
    // The storage interval's range is checked by its write alone: a meter that reports a
    // day (86 400 s) must still be read and polled without a message each time.
    exchange.MaxChars(m_pUi->secondaryAddressEdit, m_strSecondaryAddress,
                      qexconf::kSecondaryAddressMaxChars);
    return exchange.Ok();
}

void CDialogQEX::RefreshControls() {
    m_pUi->storageIntervalEdit->setText(QString::number(m_nStorageInterval));
    m_pUi->primaryAddressEdit->setText(QString::number(m_nPrimaryAddress));
    m_pUi->secondaryAddressEdit->setText(QString::fromStdString(m_strSecondaryAddress));
    m_pUi->manufacturerEdit->setText(QString::fromStdString(m_strManufacturer));
    m_pUi->versionEdit->setText(QString::number(m_nVersion));
    m_pUi->mediumEdit->setText(QString::number(m_nMedium));
    m_pUi->showGenericTabBox->setChecked(m_bShowGenericTab);
    m_pUi->pollIntervalEdit->setText(QString::number(m_nPollInterval));
}

qexconf::CEngine& CDialogQEX::Engine() {
    return m_pMainDialog->Engine();
}

qexconf::MeterTarget CDialogQEX::Meter() {
    return {m_nPrimaryAddress, m_pMainDialog->AddressMode() == qexconf::kAddressModeSecondary};
}

qexconf::CommandSteps CDialogQEX::ReadAfterAckSteps(qexconf::MessageIcon refusalIcon) {
    qexconf::CommandSteps steps;
    // After a baud-rate change the port and every list follow the rate just written. With
    // no entry selected there is no rate to follow, and an empty one would close the line.
    steps.beforeRead = [this] {
        if (BaudCombo()->currentIndex() >= 0) {
            m_pMainDialog->SyncBaudCombos(BaudCombo()->currentText());
        }
    };
    steps.readAgain = [this] { ReadMeter(); };
    steps.done = [this, refusalIcon](const qexconf::CommandResult& result) {
        if (result.outcome == qexconf::CommandOutcome::Refused && !result.message.empty()) {
            m_Prompts.Message(result.message, refusalIcon);
        }
    };
    return steps;
}

std::vector<qexconf::CounterTexts> CDialogQEX::CounterTexts() const {
    std::vector<qexconf::CounterTexts> counters;
    const int inputs = qexconf::PulseCounterInputs(m_nVersion);
    for (int row = 1; row <= inputs; ++row) {
        counters.push_back({GridText(m_GridCounters, row, kColReading),
                            GridText(m_GridCounters, row, kColConstant)});
    }
    return counters;
}

void CDialogQEX::ReadMeter() {
    TakeOverFields();
    qexconf::ReadMeter(Engine(), Meter());
}

std::optional<int> CDialogQEX::CheckedPollInterval() {
    // The field itself, not the member: a failed check of an earlier field leaves the
    // member at its last value. The take-over has shown the field's message already.
    const qexconf::CheckedInteger interval =
        qexconf::CheckInteger(m_pUi->pollIntervalEdit->text().toStdString(),
                              qexconf::kPollIntervalMin, qexconf::kPollIntervalMax);
    if (interval.value) {
        m_nPollInterval = *interval.value;
    }
    return interval.value;
}

void CDialogQEX::OnPoll() {
    TakeOverFields();
    // Only a bad interval stops polling: a meter's other values (a storage interval of a
    // day, say) must not keep it from being polled.
    if (const auto interval = CheckedPollInterval()) {
        m_pMainDialog->StartPolling(*interval);
    }
}

void CDialogQEX::OnStop() {
    // The log first: polling that stops while the log is on would say the log goes on.
    m_pMainDialog->MeasurementLog().Stop();
    Engine().StopPolling();
}

void CDialogQEX::OnLog() {
    TakeOverFields();
    // Logging runs only together with polling, so that "Stop" can always end it.
    const auto interval = CheckedPollInterval();
    if (!interval) {
        return;
    }
    const auto chosen = m_Prompts.SaveFileName(ProposedLogFileName(), kLogFileFilter);
    if (!chosen) {
        return;
    }
    std::string path = *chosen;
    if (!std::filesystem::path(path).has_extension()) {
        path += ".csv";
    }
    if (m_pMainDialog->MeasurementLog().Start(path) != qexconf::LogFileResult::Written) {
        return;  // a file that cannot be created is passed over; a write error was shown
    }
    m_pMainDialog->StartPolling(*interval);
}

void CDialogQEX::OnWritePrimaryAddress() {
    TakeOverFields();
    const std::uint8_t newAddress = m_nPrimaryAddress;
    qexconf::CommandSteps steps;
    steps.acknowledged = [this, newAddress](const qexconf::CommandResult&) {
        m_pMainDialog->UpdatePrimaryAddress(newAddress);
    };
    steps.readAgain = [this] { ReadMeter(); };
    // The meter still listens at its old address until it has taken the new one.
    const qexconf::MeterTarget meter{m_nActiveAddress, Meter().selected};
    StartWorker(qexconf::WritePrimaryAddress(Engine(), meter, newAddress, std::move(steps)));
}

void CDialogQEX::OnWriteSecondaryAddress() {
    TakeOverFields();
    qexconf::CommandSteps steps;
    steps.acknowledged = [this](const qexconf::CommandResult& result) {
        m_pMainDialog->UpdateSecondaryAddress(result.identification);
    };
    steps.readAgain = [this] { ReadMeter(); };
    // A text longer than 8 characters is refused; the take-over has said so.
    StartWorker(
        qexconf::WriteSecondaryAddress(Engine(), Meter(), m_strSecondaryAddress, std::move(steps)));
}

void CDialogQEX::OnWriteBaudRate() {
    TakeOverFields();
    StartWorker(qexconf::WriteBaudRate(Engine(), Meter(), BaudCombo()->currentIndex(),
                                       ReadAfterAckSteps(qexconf::MessageIcon::Warning)));
}

void CDialogQEX::OnWriteProtect() {
    if (!m_Prompts.AskYesNo(qexconf::text::kSureQuestion)) {
        return;
    }
    // In primary mode the protection goes to the test address that every counter answers.
    StartWorker(qexconf::WriteProtect(Engine(), Meter(), m_pMainDialog->ProtectAddress(),
                                      ReadAfterAckSteps(qexconf::MessageIcon::Warning)));
}

void CDialogQEX::OnWriteStorageInterval() {
    TakeOverFields();
    // A field that is no integer has had its message from the take-over; the range is the
    // command's to check.
    const std::optional<int> seconds =
        qexconf::ParseInteger(m_pUi->storageIntervalEdit->text().toStdString());
    if (!seconds) {
        return;
    }
    StartWorker(qexconf::WriteStorageInterval(Engine(), Meter(), *seconds,
                                              ReadAfterAckSteps(qexconf::MessageIcon::Warning)));
}

void CDialogQEX::OnWriteCounterReadings() {
    TakeOverFields();
    qexconf::CommandSteps steps = ReadAfterAckSteps(qexconf::MessageIcon::Stop);
    steps.confirm = [this](const std::string& question) {
        return m_Prompts.AskOkCancel(question, qexconf::MessageIcon::None);
    };
    StartWorker(qexconf::WriteCounterReadings(Engine(), Meter(), CounterTexts(), std::move(steps)));
}

void CDialogQEX::OnWritePulseConstants() {
    TakeOverFields();
    StartWorker(qexconf::WritePulseConstants(Engine(), Meter(), CounterTexts(),
                                             ReadAfterAckSteps(qexconf::MessageIcon::Stop)));
}
