#include "pages/dialog_qex.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "commands/answer_display.h"
#include "commands/meter_commands.h"
#include "controls/color_edit.h"
#include "controls/edit_grid.h"
#include "controls/field_exchange.h"
#include "controls/image.h"
#include "controls/label1.h"
#include "decode/measurement_log.h"
#include "link/engine.h"
#include "link/serial_line.h"
#include "operator/operator_texts.h"
#include "operator/prompts.h"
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

CDialogQEX::CDialogQEX(IMainServices& services, qexconf::IPrompts& prompts, QWidget* parent)
    : DevicePage(services, prompts, parent) {
    Ui::DialogQEX layout;
    layout.setupUi(this);
    IndexControls();

    auto* counters = Control<CEditGrid>(kCounterGrid);
    qexconf::ShapeGrid(counters, kCounterGridRows, 4, 1, 1);

    RefreshControls();
    ConnectCommands<CDialogQEX>({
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
    });
    connect(Control<QCheckBox>(kShowGenericTab), &QCheckBox::clicked, this, [this] {
        TakeOverFields();
        emit GenericTabWanted(m_bShowGenericTab);
    });
}

CDialogQEX::~CDialogQEX() = default;

void CDialogQEX::InitControls() {
    qexconf::FillCombo(BaudCombo(), qexconf::kBaudRates,
                       QString::fromLatin1(qexconf::kBaudRates[qexconf::kDefaultBaudIndex].text),
                       &qexconf::BaudRate::text);

    auto* counters = Control<CEditGrid>(kCounterGrid);
    qexconf::LayOutGridColumns(counters, kCounterGridColumns);
    // The momentary values are measured by the meter and cannot be written back.
    counters->SetCol(kColMomentary);
    for (int row = 1; row < kCounterGridRows; ++row) {
        counters->SetRow(row);
        counters->SetCellBackColor(kReadOnlyBackColor);
    }
    counters->m_NonEditableCols = {kColMomentary};
}

bool CDialogQEX::TakeOverFields() {
    auto* secondaryAddress = Control<QLineEdit>(kSecondaryAddress);
    qexconf::FieldExchange exchange(m_Prompts);
    exchange.Int(Control<QLineEdit>(kStorageInterval), m_nStorageInterval);
    exchange.Byte(Control<QLineEdit>(kPrimaryAddress), m_nPrimaryAddress);
    exchange.Text(secondaryAddress, m_strSecondaryAddress);
    exchange.Text(Control<QLineEdit>(kManufacturer), m_strManufacturer);
    exchange.Byte(Control<QLineEdit>(kVersion), m_nVersion);
    exchange.Byte(Control<QLineEdit>(kMedium), m_nMedium);
    exchange.Check(Control<QCheckBox>(kShowGenericTab), m_bShowGenericTab);
    exchange.IntRange(Control<QLineEdit>(kPollInterval), m_nPollInterval, qexconf::kPollIntervalMin,
                      qexconf::kPollIntervalMax);
    // The storage interval's range is checked by its write alone: a meter that reports a
    // day (86 400 s) must still be read and polled without a message each time.
    exchange.MaxChars(secondaryAddress, m_strSecondaryAddress, qexconf::kSecondaryAddressMaxChars);
    return exchange.Ok();
}

void CDialogQEX::RefreshControls() {
    Control<QLineEdit>(kStorageInterval)->setText(QString::number(m_nStorageInterval));
    Control<QLineEdit>(kPrimaryAddress)->setText(QString::number(m_nPrimaryAddress));
    Control<QLineEdit>(kSecondaryAddress)->setText(QString::fromStdString(m_strSecondaryAddress));
    Control<QLineEdit>(kManufacturer)->setText(QString::fromStdString(m_strManufacturer));
    Control<QLineEdit>(kVersion)->setText(QString::number(m_nVersion));
    Control<QLineEdit>(kMedium)->setText(QString::number(m_nMedium));
    Control<QCheckBox>(kShowGenericTab)->setChecked(m_bShowGenericTab);
    Control<QLineEdit>(kPollInterval)->setText(QString::number(m_nPollInterval));
}

qexconf::CommandSteps CDialogQEX::ReadAfterAckSteps(qexconf::MessageIcon refusalIcon) {
    qexconf::CommandSteps steps;
    // After a baud-rate change the port and every list follow the rate just written. With
    // no entry selected there is no rate to follow.
    steps.beforeRead = [this] { FollowBaudRate(BaudCombo()->currentIndex()); };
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
    const auto* grid = Control<CEditGrid>(kCounterGrid);
    const int inputs = qexconf::PulseCounterInputs(m_nVersion);
    for (int row = 1; row <= inputs; ++row) {
        counters.push_back({GridText(grid, row, kColReading), GridText(grid, row, kColConstant)});
    }
    return counters;
}

void CDialogQEX::ReadMeter() {
    TakeOverFields();
    qexconf::ReadMeter(Engine(), Meter(m_nPrimaryAddress));
}

std::optional<int> CDialogQEX::CheckedPollInterval() {
    // The field itself, not the member: a failed check of an earlier field leaves the
    // member at its last value. The take-over has shown the field's message already.
    const qexconf::CheckedInteger interval =
        qexconf::CheckInteger(Control<QLineEdit>(kPollInterval)->text().toStdString(),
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
        m_MainServices.StartPolling(*interval);
    }
}

void CDialogQEX::OnStop() {
    // The log first: polling that stops while the log is on would say the log goes on.
    m_MainServices.MeasurementLog().Stop();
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
    if (m_MainServices.MeasurementLog().Start(path) != qexconf::LogFileResult::Written) {
        return;  // a file that cannot be created is passed over; a write error was shown
    }
    m_MainServices.StartPolling(*interval);
}

void CDialogQEX::OnWritePrimaryAddress() {
    TakeOverFields();
    const std::uint8_t newAddress = m_nPrimaryAddress;
    qexconf::CommandSteps steps;
    steps.acknowledged = [this, newAddress](const qexconf::CommandResult&) {
        m_MainServices.UpdatePrimaryAddress(newAddress);
    };
    steps.readAgain = [this] { ReadMeter(); };
    // The meter still listens at its old address until it has taken the new one.
    StartWorker(qexconf::WritePrimaryAddress(Engine(), Meter(m_nActiveAddress), newAddress,
                                             std::move(steps)));
}

void CDialogQEX::OnWriteSecondaryAddress() {
    TakeOverFields();
    qexconf::CommandSteps steps;
    steps.acknowledged = [this](const qexconf::CommandResult& result) {
        m_MainServices.UpdateSecondaryAddress(result.identification);
    };
    steps.readAgain = [this] { ReadMeter(); };
    // A text longer than 8 characters is refused; the take-over has said so.
    StartWorker(qexconf::WriteSecondaryAddress(Engine(), Meter(m_nPrimaryAddress),
                                               m_strSecondaryAddress, std::move(steps)));
}

void CDialogQEX::OnWriteBaudRate() {
    TakeOverFields();
    StartWorker(qexconf::WriteBaudRate(Engine(), Meter(m_nPrimaryAddress),
                                       BaudCombo()->currentIndex(),
                                       ReadAfterAckSteps(qexconf::MessageIcon::Warning)));
}

void CDialogQEX::OnWriteProtect() {
    if (!m_Prompts.AskYesNo(qexconf::text::kSureQuestion)) {
        return;
    }
    // In primary mode the protection goes to the test address that every counter answers.
    StartWorker(qexconf::WriteProtect(Engine(), Meter(m_nPrimaryAddress),
                                      m_MainServices.ProtectAddress(),
                                      ReadAfterAckSteps(qexconf::MessageIcon::Warning)));
}

void CDialogQEX::OnWriteStorageInterval() {
    TakeOverFields();
    // A field that is no integer has had its message from the take-over; the range is the
    // command's to check.
    const std::optional<int> seconds =
        qexconf::ParseInteger(Control<QLineEdit>(kStorageInterval)->text().toStdString());
    if (!seconds) {
        return;
    }
    StartWorker(qexconf::WriteStorageInterval(Engine(), Meter(m_nPrimaryAddress), *seconds,
                                              ReadAfterAckSteps(qexconf::MessageIcon::Warning)));
}

void CDialogQEX::OnWriteCounterReadings() {
    TakeOverFields();
    qexconf::CommandSteps steps = ReadAfterAckSteps(qexconf::MessageIcon::Stop);
    steps.confirm = [this](const std::string& question) {
        return m_Prompts.AskOkCancel(question, qexconf::MessageIcon::None);
    };
    StartWorker(qexconf::WriteCounterReadings(Engine(), Meter(m_nPrimaryAddress), CounterTexts(),
                                              std::move(steps)));
}

void CDialogQEX::OnWritePulseConstants() {
    TakeOverFields();
    StartWorker(qexconf::WritePulseConstants(Engine(), Meter(m_nPrimaryAddress), CounterTexts(),
                                             ReadAfterAckSteps(qexconf::MessageIcon::Stop)));
}
