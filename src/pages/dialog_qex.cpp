#include "pages/dialog_qex.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>

#include "controls/color_edit.h"
#include "controls/edit_grid.h"
#include "controls/field_exchange.h"
#include "controls/image.h"
#include "controls/label1.h"
#include "controls/prompts.h"
#include "decode/measurement_log.h"
#include "decode/pulse_counter.h"
#include "link/engine.h"
#include "link/latin1.h"
#include "link/serial_line.h"
#include "link/telegrams.h"
#include "pages/main_services.h"
#include "ui_dialog_qex.h"

namespace {

constexpr qexconf::GridColumn kCounterGridColumns[] = {
    {1, 13, nullptr}, {4, 13, "Zählerstand"}, {4, 13, "Momentanwert"}, {4, 13, "Impulskonstante"}};

const QColor kReadOnlyBackColor(220, 220, 220);

// After an acknowledged write the meter needs a moment before it answers with the new
// values; an address change takes effect sooner.
constexpr int kRereadDelayMs = 3000;
constexpr int kAddressRereadDelayMs = 2000;

constexpr const char* kSureQuestion = "Achtung! Sind Sie sicher?";
constexpr const char* kLogFileName = "zlog.csv";
constexpr const char* kLogFileFilter = "CSV-Dateien (*.csv)|*.csv||";

// The counters hold 24 bits; the meter rounds larger presets, so the operator is asked.
constexpr std::int64_t kMaxPresetValue = 16777215;
constexpr std::int64_t kMaxReading = 4294967295;
constexpr const char* kOutOfRange = "Achtung! Wertebereichsüberschreitung!";

std::string CounterPrefix(int counter) {
    return "Zähler " + std::to_string(counter) + "\n";
}
// Spelt "Zäller" on purpose: the established text of the pulse-constant messages.
std::string ConstantPrefix(int counter) {
    return "Zäller " + std::to_string(counter) + "\n";
}
std::string PresetWarning(int counter) {
    return CounterPrefix(counter) + "Überschreitung des max. Voreinstellwertes von " +
           std::to_string(kMaxPresetValue) + "!\nAchtung! Größere Werte werden gerundet!";
}

// Only digits and points pass, the empty text included.
bool IsDigitsAndPoints(std::string_view text) {
    for (const char c : text) {
        if ((c < '0' || c > '9') && c != '.') {
            return false;
        }
    }
    return true;
}

// The leading digits of a reading; the decimal part is dropped, too many digits give the
// largest value so that the range check refuses them.
std::int64_t LeadingInteger(std::string_view text) {
    std::int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            break;
        }
        const int digit = c - '0';
        if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10) {
            return std::numeric_limits<std::int64_t>::max();
        }
        value = value * 10 + digit;
    }
    return value;
}

// A pulse constant as typed: leading blanks skipped, a decimal number with the point as
// separator whatever the locale, read as far as it goes; no number gives 0.
double LeadingDecimal(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size() && (text[start] == ' ' || text[start] == '\t')) {
        ++start;
    }
    if (start < text.size() && text[start] == '+') {
        ++start;
    }
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data() + start, text.data() + text.size(), value,
                                              std::chars_format::general);
    if (error == std::errc::result_out_of_range) {
        // Too large or too small for the meter's single precision either way.
        return 0.0;
    }
    return error == std::errc() ? value : 0.0;
}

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

// The measurement log is a Windows text file: one byte per character, lines end in CR LF.
std::string LogFileBytes(const std::string& utf8) {
    std::string bytes;
    for (const char c : qexconf::Utf8ToLatin1(utf8)) {
        if (c == '\n') {
            bytes.push_back('\r');
        }
        bytes.push_back(c);
    }
    return bytes;
}

enum class CreateOutcome { NotCreated, WriteError, Written };

// Creates (or empties) the file and writes the header line.
CreateOutcome CreateLogFile(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return CreateOutcome::NotCreated;
    }
    const std::string bytes = LogFileBytes(qexconf::MeasurementLogHeader());
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    ok = std::fflush(file) == 0 && ok;
    ok = std::fclose(file) == 0 && ok;
    return ok ? CreateOutcome::Written : CreateOutcome::WriteError;
}

}  // namespace

CDialogQEX::CDialogQEX(qexconf::IPrompts& prompts, QWidget* parent)
    : QWidget(parent), m_Prompts(prompts), m_pUi(std::make_unique<Ui::DialogQEX>()) {
    m_pUi->setupUi(this);
    m_Controls.Build(this);

    m_GridCounters = m_pUi->ctrl1011;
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
}

QPushButton* CDialogQEX::Button(int ctrlId) const {
    return m_Controls.As<QPushButton>(ctrlId);
}
QComboBox* CDialogQEX::BaudCombo() const {
    return m_pUi->ctrl1043;
}
CColorEdit* CDialogQEX::StorageIntervalEdit() const {
    return m_pUi->ctrl1012;
}
CColorEdit* CDialogQEX::PrimaryAddressEdit() const {
    return m_pUi->ctrl1039;
}
CColorEdit* CDialogQEX::SecondaryAddressEdit() const {
    return m_pUi->ctrl1041;
}
CLabel1* CDialogQEX::ModelLabel() const {
    return m_pUi->ctrl1070;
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
    exchange.Int(m_pUi->ctrl1012, m_nStorageInterval);
    exchange.Byte(m_pUi->ctrl1039, m_nPrimaryAddress);
    exchange.Text(m_pUi->ctrl1041, m_strSecondaryAddress);
    exchange.Text(m_pUi->ctrl1046, m_strManufacturer);
    exchange.Byte(m_pUi->ctrl1047, m_nVersion);
    exchange.Byte(m_pUi->ctrl1048, m_nMedium);
    exchange.Check(m_pUi->ctrl1049, m_bShowGenericTab);
    exchange.IntRange(m_pUi->ctrl1013, m_nPollInterval, qexconf::kPollIntervalMin,
                      qexconf::kPollIntervalMax);
    exchange.MaxChars(m_pUi->ctrl1041, m_strSecondaryAddress, qexconf::kSecondaryAddressMaxChars);
    exchange.Range(m_nStorageInterval, kStorageIntervalMin, kStorageIntervalMax, m_pUi->ctrl1012);
    return exchange.Ok();
}

void CDialogQEX::RefreshControls() {
    m_pUi->ctrl1012->setText(QString::number(m_nStorageInterval));
    m_pUi->ctrl1039->setText(QString::number(m_nPrimaryAddress));
    m_pUi->ctrl1041->setText(QString::fromStdString(m_strSecondaryAddress));
    m_pUi->ctrl1046->setText(QString::fromStdString(m_strManufacturer));
    m_pUi->ctrl1047->setText(QString::number(m_nVersion));
    m_pUi->ctrl1048->setText(QString::number(m_nMedium));
    m_pUi->ctrl1049->setChecked(m_bShowGenericTab != 0);
    m_pUi->ctrl1013->setText(QString::number(m_nPollInterval));
}

qexconf::CEngine& CDialogQEX::Engine() {
    return m_pMainDialog->Engine();
}

std::uint8_t CDialogQEX::MeterAddress() {
    return qexconf::ChooseAddress(m_pMainDialog->AddressMode(), m_nPrimaryAddress);
}

int CDialogQEX::CounterCount() const {
    const auto model = qexconf::PulseCounterModelOf(m_nVersion);
    return model ? qexconf::CounterCountOf(*model) : 0;
}

void CDialogQEX::StartWorker(qexconf::Proc worker) {
    m_Workers.remove_if([](const qexconf::Proc& running) { return running.Done(); });
    m_Workers.push_back(std::move(worker));
}

void CDialogQEX::ReadMeter() {
    TakeOverFields();
    Engine().m_bSearchActive = false;
    Engine().SendTelegram(qexconf::BuildReqUd2(MeterAddress()));
}

void CDialogQEX::OnPoll() {
    // Polling does not start after any failed field check: the operator fixes the field first.
    const bool fieldsTaken = TakeOverFields();
    if (fieldsTaken) {
        StartPollingInRange();
    }
}

void CDialogQEX::StartPollingInRange() {
    if (m_nPollInterval >= qexconf::kPollIntervalMin &&
        m_nPollInterval <= qexconf::kPollIntervalMax) {
        Engine().StartPolling(m_nPollInterval);
    }
}

void CDialogQEX::OnStop() {
    Engine().StopPolling();
    // An empty name ends the measurement log.
    Engine().m_strLogFile.clear();
}

void CDialogQEX::OnLog() {
    const bool fieldsTaken = TakeOverFields();
    const auto chosen = m_Prompts.SaveFileName(ProposedLogFileName(), kLogFileFilter);
    if (!chosen) {
        return;
    }
    std::string path = *chosen;
    if (!std::filesystem::path(path).has_extension()) {
        path += ".csv";
    }
    switch (CreateLogFile(path)) {
        case CreateOutcome::NotCreated:
            return;
        case CreateOutcome::WriteError:
            m_Prompts.Message("CFileException", qexconf::MessageIcon::None);
            return;
        case CreateOutcome::Written:
            break;
    }
    Engine().m_strLogFile = path;
    // The fields were taken over above; a second take-over would repeat its message.
    if (fieldsTaken) {
        StartPollingInRange();
    }
}

void CDialogQEX::OnWritePrimaryAddress() {
    TakeOverFields();
    StartWorker(WritePrimaryAddressProc(m_nPrimaryAddress));
}

qexconf::Proc CDialogQEX::WritePrimaryAddressProc(std::uint8_t newAddress) {
    qexconf::CEngine& engine = Engine();
    engine.g_AckEvent.Reset();
    // The meter still listens at its old address until it has taken the new one.
    const std::uint8_t address = m_pMainDialog->AddressMode() == qexconf::kAddressModeSecondary
                                     ? qexconf::kAddressSelected
                                     : m_nActiveAddress;
    engine.SendTelegram(qexconf::BuildWritePrimaryAddress(address, newAddress));
    const bool acknowledged = co_await engine.g_AckEvent.Wait(engine.m_nResponseTimeout);
    if (!acknowledged) {
        co_return;
    }
    m_pMainDialog->UpdatePrimaryAddress(newAddress);
    co_await qexconf::Pause(engine.Clock(), kAddressRereadDelayMs);
    ReadMeter();
}

void CDialogQEX::OnWriteSecondaryAddress() {
    TakeOverFields();
    if (qexconf::CharacterCount(m_strSecondaryAddress) >
        static_cast<std::size_t>(qexconf::kSecondaryAddressMaxChars)) {
        return;
    }
    StartWorker(WriteSecondaryAddressProc(m_strSecondaryAddress));
}

qexconf::Proc CDialogQEX::WriteSecondaryAddressProc(std::string identification) {
    qexconf::CEngine& engine = Engine();
    engine.g_AckEvent.Reset();
    engine.SendTelegram(qexconf::BuildWriteSecondaryAddress(MeterAddress(), identification));
    const bool acknowledged = co_await engine.g_AckEvent.Wait(engine.m_nResponseTimeout);
    if (!acknowledged) {
        co_return;
    }
    m_pMainDialog->UpdateSecondaryAddress(identification);
    co_await qexconf::Pause(engine.Clock(), kAddressRereadDelayMs);
    ReadMeter();
}

qexconf::Proc CDialogQEX::ReadAfterAckProc() {
    qexconf::CEngine& engine = Engine();
    const bool acknowledged = co_await engine.g_AckEvent.Wait(engine.m_nResponseTimeout);
    if (!acknowledged) {
        co_return;
    }
    co_await qexconf::Pause(engine.Clock(), kRereadDelayMs);
    // After a baud-rate change the port and every list follow the rate just written. With
    // no entry selected there is no rate to follow, and an empty one would close the line.
    if (BaudCombo()->currentIndex() >= 0) {
        m_pMainDialog->SyncBaudCombos(BaudCombo()->currentText());
    }
    ReadMeter();
}

void CDialogQEX::OnWriteBaudRate() {
    TakeOverFields();
    Engine().g_AckEvent.Reset();
    if (const auto ci = qexconf::BaudRateCi(BaudCombo()->currentIndex())) {
        m_pMainDialog->SendControlCi(MeterAddress(), *ci);
    }
    StartWorker(ReadAfterAckProc());
}

void CDialogQEX::OnWriteProtect() {
    if (!m_Prompts.AskYesNo(kSureQuestion)) {
        return;
    }
    Engine().g_AckEvent.Reset();
    StartWorker(ReadAfterAckProc());
    // In primary mode the protection goes to the test address that every counter answers.
    const std::uint8_t address = m_pMainDialog->AddressMode() == qexconf::kAddressModeSecondary
                                     ? qexconf::kAddressSelected
                                     : m_pMainDialog->ProtectAddress();
    Engine().SendTelegram(qexconf::BuildWriteProtect(address));
}

void CDialogQEX::OnWriteStorageInterval() {
    TakeOverFields();
    if (m_nStorageInterval < kStorageIntervalMin || m_nStorageInterval > kStorageIntervalMax) {
        return;
    }
    Engine().g_AckEvent.Reset();
    StartWorker(ReadAfterAckProc());
    Engine().SendTelegram(qexconf::BuildStorageInterval(
        MeterAddress(), static_cast<std::uint16_t>(m_nStorageInterval)));
}

void CDialogQEX::OnWriteCounterReadings() {
    TakeOverFields();
    Engine().g_AckEvent.Reset();
    StartWorker(ReadAfterAckProc());
    WriteCounterReadings(m_nPrimaryAddress);
}

void CDialogQEX::OnWritePulseConstants() {
    TakeOverFields();
    Engine().g_AckEvent.Reset();
    StartWorker(ReadAfterAckProc());
    WritePulseConstants(m_nPrimaryAddress);
}

bool CDialogQEX::WriteCounterReadings(std::uint8_t address) {
    const int counters = CounterCount();
    if (counters == 0) {
        return false;
    }
    std::vector<std::uint32_t> readings;
    for (int i = 1; i <= counters; ++i) {
        const std::string reading = GridText(m_GridCounters, i, kColReading);
        const std::string constant = GridText(m_GridCounters, i, kColConstant);
        if (!IsDigitsAndPoints(reading) || !IsDigitsAndPoints(constant)) {
            m_Prompts.Message(CounterPrefix(i) + kOutOfRange, qexconf::MessageIcon::Stop);
            return false;
        }
        const std::int64_t value = LeadingInteger(reading);
        if (value > kMaxReading) {
            m_Prompts.Message(CounterPrefix(i) + kOutOfRange, qexconf::MessageIcon::Stop);
            return false;
        }
        if (value > kMaxPresetValue &&
            !m_Prompts.AskOkCancel(PresetWarning(i), qexconf::MessageIcon::None)) {
            return false;
        }
        readings.push_back(static_cast<std::uint32_t>(value));
    }
    // Built apart from m_TxBuffer: a poll may send while a question is open.
    const auto telegram = qexconf::BuildCounterReadings(
        qexconf::ChooseAddress(m_pMainDialog->AddressMode(), address), readings);
    return telegram && Engine().SendTelegram(*telegram);
}

bool CDialogQEX::WritePulseConstants(std::uint8_t address) {
    const int counters = CounterCount();
    if (counters == 0) {
        return false;
    }
    std::vector<float> constants;
    for (int i = 1; i <= counters; ++i) {
        const float constant =
            static_cast<float>(LeadingDecimal(GridText(m_GridCounters, i, kColConstant)));
        // A constant that is no finite positive number would make the meter's readings
        // meaningless.
        if (!(constant > 0.0f) || !std::isfinite(constant)) {
            m_Prompts.Message(ConstantPrefix(i) + kOutOfRange, qexconf::MessageIcon::Stop);
            return false;
        }
        constants.push_back(constant);
    }
    const auto telegram = qexconf::BuildPulseConstants(
        qexconf::ChooseAddress(m_pMainDialog->AddressMode(), address), constants);
    return telegram && Engine().SendTelegram(*telegram);
}
