#include "pages/dialog_data.h"

#include <QComboBox>
#include <QPushButton>
#include <QSignalBlocker>

#include "commands/answer_display.h"
#include "commands/meter_commands.h"
#include "commands/prompts.h"
#include "controls/color_edit.h"
#include "controls/field_exchange.h"
#include "controls/msflexgrid.h"
#include "link/engine.h"
#include "link/serial_line.h"
#include "link/telegrams.h"
#include "pages/main_services.h"
#include "ui_dialog_data.h"

namespace {

constexpr qexconf::GridColumn kDataGridColumns[] = {{1, 15, nullptr},
                                                    {4, 15, qexconf::kRecordColumnTexts[0]},
                                                    {2, 15, qexconf::kRecordColumnTexts[1]},
                                                    {8, 15, qexconf::kRecordColumnTexts[2]}};

// "Custom-String": the hints the list offers and the piece each one appends to the text.
struct CustomStringHint {
    const char* hint;
    const char* piece;
};
constexpr CustomStringHint kCustomStringHints[] = {
    {"Startbyte: 0x10", "10"},        {"0x68 + Länge + Länge + 0x68", "68LLLL68"},
    {"C-Feld: 0x43", "43"},           {"C-Feld: 0x53", "53"},
    {"C-Feld: 0x63", "63"},           {"C-Feld: 0x73", "73"},
    {"Checksumme + Endbyte", "CS16"}, {"Endbyte: 0x16", "16"},
};

const CustomStringHint* FindCustomStringHint(const QString& text) {
    for (const CustomStringHint& hint : kCustomStringHints) {
        if (text == QString::fromUtf8(hint.hint)) {
            return &hint;
        }
    }
    return nullptr;
}

}  // namespace

void CCustomStringCombo::showPopup() {
    emit PopupOpening();
    QComboBox::showPopup();
}

CDialogData::CDialogData(qexconf::IPrompts& prompts, QWidget* parent)
    : DevicePage(prompts, parent), m_pUi(std::make_unique<Ui::DialogData>()) {
    m_pUi->setupUi(this);
    m_Controls.Build(this);

    // The records grid grows with the answer; the template holds the header row only.
    CMsflexgriddata* grid = DataGrid();
    grid->SetRows(1);
    grid->SetCols(4);
    grid->SetFixedRows(1);
    grid->SetFixedCols(1);

    RefreshControls();
    ConnectCommands();
}

CDialogData::~CDialogData() = default;

QPushButton* CDialogData::Button(int ctrlId) const {
    return m_Controls.As<QPushButton>(ctrlId);
}
CMsflexgriddata* CDialogData::DataGrid() const {
    return m_pUi->dataGrid;
}
QComboBox* CDialogData::BaudCombo() const {
    return m_pUi->baudRateCombo;
}
QComboBox* CDialogData::CustomStringCombo() const {
    return m_pUi->customStringCombo;
}
CColorEdit* CDialogData::PrimaryAddressEdit() const {
    return m_pUi->primaryAddressEdit;
}
CColorEdit* CDialogData::SecondaryAddressEdit() const {
    return m_pUi->secondaryAddressEdit;
}

void CDialogData::InitControls() {
    qexconf::FillCombo(BaudCombo(), qexconf::kBaudRates,
                       QString::fromLatin1(qexconf::kBaudRates[qexconf::kDefaultBaudIndex].text),
                       &qexconf::BaudRate::text);

    qexconf::LayOutGridColumns(DataGrid(), kDataGridColumns);
}

bool CDialogData::TakeOverFields() {
    qexconf::FieldExchange exchange(m_Prompts);
    exchange.Text(m_pUi->secondaryAddressEdit, m_strSecondaryAddress);
    exchange.Byte(m_pUi->primaryAddressEdit, m_nPrimaryAddress);
    exchange.Text(m_pUi->manufacturerEdit, m_strManufacturer);
    exchange.Byte(m_pUi->versionEdit, m_nVersion);
    exchange.Byte(m_pUi->mediumEdit, m_nMedium);
    exchange.Text(m_pUi->customStringCombo->currentText(), m_strCustom);
    exchange.IntRange(m_pUi->pollIntervalEdit, m_nPollInterval, qexconf::kPollIntervalMin,
                      qexconf::kPollIntervalMax);
    exchange.MaxChars(m_pUi->secondaryAddressEdit, m_strSecondaryAddress,
                      qexconf::kSecondaryAddressMaxChars);
    return exchange.Ok();
}

void CDialogData::RefreshControls() {
    m_pUi->secondaryAddressEdit->setText(QString::fromStdString(m_strSecondaryAddress));
    m_pUi->primaryAddressEdit->setText(QString::number(m_nPrimaryAddress));
    m_pUi->manufacturerEdit->setText(QString::fromStdString(m_strManufacturer));
    m_pUi->versionEdit->setText(QString::number(m_nVersion));
    m_pUi->mediumEdit->setText(QString::number(m_nMedium));
    m_pUi->customStringCombo->setEditText(QString::fromStdString(m_strCustom));
    m_pUi->pollIntervalEdit->setText(QString::number(m_nPollInterval));
}

void CDialogData::ConnectCommands() {
    auto onClick = [this](int id, void (CDialogData::*handler)()) {
        connect(Button(id), &QPushButton::clicked, this, handler);
    };
    onClick(kPrimaryAddressWrite, &CDialogData::OnWritePrimaryAddress);
    onClick(kSecondaryAddressWrite, &CDialogData::OnWriteSecondaryAddress);
    onClick(kBaudRateWrite, &CDialogData::OnWriteBaudRate);
    onClick(kSndNke, &CDialogData::OnSndNke);
    onClick(kApplicationReset, &CDialogData::OnApplicationReset);
    onClick(kReqUd1, &CDialogData::OnReqUd1);
    onClick(kReqUd2, &CDialogData::OnReqUd2);
    onClick(kSend, &CDialogData::OnSend);
    onClick(kRead, &CDialogData::OnRead);
    onClick(kPoll, &CDialogData::OnPoll);
    onClick(kStop, &CDialogData::OnStop);

    CCustomStringCombo* custom = m_pUi->customStringCombo;
    m_strCustomShown = custom->currentText();
    connect(custom, &CCustomStringCombo::PopupOpening, this, &CDialogData::OnCustomStringOpening);
    connect(custom, &QComboBox::editTextChanged, this, &CDialogData::OnCustomStringEdited);
    connect(custom, &QComboBox::activated, this, &CDialogData::OnCustomStringChosen);
}

qexconf::MeterTarget CDialogData::MeterAt(std::uint8_t primaryAddress) {
    return {primaryAddress, m_pMainDialog->AddressMode() == qexconf::kAddressModeSecondary};
}

bool CDialogData::SecondaryAddressFits() const {
    return qexconf::CharacterCount(m_strSecondaryAddress) <=
           static_cast<std::size_t>(qexconf::kSecondaryAddressMaxChars);
}

void CDialogData::ReadMeter() {
    if (m_pMainDialog == nullptr) {
        return;
    }
    qexconf::ReadMeter(m_pMainDialog->Engine(), MeterAt(m_nPrimaryAddress));
}

void CDialogData::OnWritePrimaryAddress() {
    if (m_pMainDialog == nullptr) {
        return;
    }
    TakeOverFields();
    if (!SecondaryAddressFits()) {
        return;
    }
    // The telegram goes to the address the meter answered at last and carries the new one.
    const std::uint8_t newAddress = m_nPrimaryAddress;
    qexconf::CommandSteps steps;
    steps.acknowledged = [this, newAddress](const qexconf::CommandResult&) {
        m_pMainDialog->UpdatePrimaryAddress(newAddress);
    };
    m_PrimaryAddressWrite = qexconf::WritePrimaryAddress(
        m_pMainDialog->Engine(), MeterAt(m_nActiveAddress), newAddress, std::move(steps));
}

void CDialogData::OnWriteSecondaryAddress() {
    if (m_pMainDialog == nullptr) {
        return;
    }
    TakeOverFields();
    qexconf::CommandSteps steps;
    steps.acknowledged = [this](const qexconf::CommandResult& result) {
        m_pMainDialog->UpdateSecondaryAddress(result.identification);
    };
    // The take-over has shown why a longer text is refused.
    m_SecondaryAddressWrite =
        qexconf::WriteSecondaryAddress(m_pMainDialog->Engine(), MeterAt(m_nPrimaryAddress),
                                       m_strSecondaryAddress, std::move(steps));
}

void CDialogData::OnWriteBaudRate() {
    if (m_pMainDialog == nullptr) {
        return;
    }
    TakeOverFields();
    QComboBox* baud = BaudCombo();
    qexconf::CommandSteps steps;
    // The rate written, not whatever the list shows by then: the meter listens at that one.
    steps.beforeRead = [this, baudText = baud->currentText()] {
        m_pMainDialog->SyncBaudCombos(baudText);
    };
    m_BaudRateWrite = qexconf::WriteBaudRate(m_pMainDialog->Engine(), MeterAt(m_nPrimaryAddress),
                                             baud->currentIndex(), std::move(steps));
}

void CDialogData::OnSndNke() {
    if (m_pMainDialog == nullptr) {
        return;
    }
    TakeOverFields();
    m_LinkCommand = qexconf::SendNke(m_pMainDialog->Engine(), MeterAt(m_nPrimaryAddress), {});
}

void CDialogData::OnApplicationReset() {
    if (m_pMainDialog == nullptr) {
        return;
    }
    TakeOverFields();
    m_LinkCommand =
        qexconf::ApplicationReset(m_pMainDialog->Engine(), MeterAt(m_nPrimaryAddress), {});
}

void CDialogData::OnReqUd1() {
    if (m_pMainDialog == nullptr) {
        return;
    }
    TakeOverFields();
    qexconf::RequestUserData1(m_pMainDialog->Engine(), MeterAt(m_nPrimaryAddress));
}

void CDialogData::OnReqUd2() {
    OnRead();
}

void CDialogData::OnRead() {
    if (m_pMainDialog == nullptr) {
        return;
    }
    TakeOverFields();
    ReadMeter();
}

void CDialogData::OnSend() {
    if (m_pMainDialog == nullptr) {
        return;
    }
    TakeOverFields();
    const qexconf::TypedTelegram typed = qexconf::ParseTypedTelegram(m_strCustom);
    if (!typed.telegram) {
        m_Prompts.Message(typed.error, qexconf::MessageIcon::Warning);
        return;
    }
    m_pMainDialog->Engine().SendTelegram(*typed.telegram);
}

void CDialogData::OnPoll() {
    if (m_pMainDialog == nullptr) {
        return;
    }
    // Polling does not start after any failed field check: the operator fixes the field first.
    const bool fieldsTaken = TakeOverFields();
    if (!fieldsTaken || m_nPollInterval < qexconf::kPollIntervalMin ||
        m_nPollInterval > qexconf::kPollIntervalMax) {
        return;
    }
    m_pMainDialog->StartPolling(m_nPollInterval);
    ShowPolling(m_pMainDialog->Engine().IsPolling());
}

void CDialogData::OnStop() {
    if (m_pMainDialog == nullptr) {
        return;
    }
    m_pMainDialog->Engine().StopPolling();
    ShowPolling(m_pMainDialog->Engine().IsPolling());
}

void CDialogData::OnCustomStringOpening() {
    CCustomStringCombo* custom = m_pUi->customStringCombo;
    const QString text = custom->currentText();
    const QSignalBlocker blocker(custom);
    custom->clear();
    for (const CustomStringHint& hint : kCustomStringHints) {
        custom->addItem(QString::fromUtf8(hint.hint));
    }
    custom->setCurrentIndex(-1);
    custom->setEditText(text);
}

void CDialogData::OnCustomStringEdited(const QString& text) {
    m_strCustomBefore = m_strCustomShown;
    m_strCustomShown = text;
}

void CDialogData::OnCustomStringChosen(int index) {
    CCustomStringCombo* custom = m_pUi->customStringCombo;
    const QString entry = custom->itemText(index);
    const CustomStringHint* hint = FindCustomStringHint(entry);
    if (hint == nullptr) {
        return;  // the combined text itself: nothing to append
    }
    // Choosing the entry has already put its hint into the edit part.
    const QString before = m_strCustomShown == entry ? m_strCustomBefore : m_strCustomShown;
    const QString combined = before + QString::fromUtf8(hint->piece);
    {
        const QSignalBlocker blocker(custom);
        custom->clear();
        custom->addItem(combined);
        custom->setCurrentIndex(0);
    }
    m_strCustomBefore = before;
    m_strCustomShown = combined;
}
