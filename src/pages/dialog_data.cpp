/*
 * Runs the generic meter page: button presses become meter commands, and the text of the
 * "Custom-String" list becomes a telegram. A handler first takes the fields over into the members,
 * then builds the telegram's target with Meter() and calls a command function. Commands with a
 * worker pass it to StartWorker, and what has to follow an acknowledgement travels with them as
 * steps, because the answer comes after the handler has returned. RefreshControls goes the other
 * way and writes the members back into the fields. The "Custom-String" handlers work together
 * through two remembered texts, so that a chosen hint adds its piece to the typed text instead of
 * replacing it.
 */
#include "pages/dialog_data.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>

#include "commands/answer_display.h"
#include "commands/meter_commands.h"
#include "controls/color_edit.h"
#include "controls/field_exchange.h"
#include "controls/msflexgrid.h"
#include "link/engine.h"
#include "link/serial_line.h"
#include "link/telegrams.h"
#include "operator/prompts.h"
#include "pages/main_services.h"
#include "ui_dialog_data.h"

namespace {

// The widths are shares of 15, and 1 + 4 + 2 + 8 use them up: a column made wider here has to take
// its share from another. The first column, the record number, has no header text.
constexpr qexconf::GridColumn kDataGridColumns[] = {{1, 15, nullptr},
                                                    {4, 15, qexconf::kRecordColumnTexts[0]},
                                                    {2, 15, qexconf::kRecordColumnTexts[1]},
                                                    {8, 15, qexconf::kRecordColumnTexts[2]}};

// "Custom-String": the hints the list offers and the piece each one appends to the text.
struct CustomStringHint {
    const char* hint;
    const char* piece;
};
// The hint is also the key by which a chosen entry is found again, so no two hints may have the
// same text. The pieces are appended as they stand, the letters in "68LLLL68" and "CS16" included.
constexpr CustomStringHint kCustomStringHints[] = {
    {"Startbyte: 0x10", "10"},        {"0x68 + Länge + Länge + 0x68", "68LLLL68"},
    {"C-Feld: 0x43", "43"},           {"C-Feld: 0x53", "53"},
    {"C-Feld: 0x63", "63"},           {"C-Feld: 0x73", "73"},
    {"Checksumme + Endbyte", "CS16"}, {"Endbyte: 0x16", "16"},
};

// Compares the whole text and returns a pointer into the constant table, which stays valid for
// good; nullptr means that the text is not one of the hints.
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
    // The connected slot runs within this emit, so the new entries are in the list before the base
    // class opens it.
    emit PopupOpening();
    QComboBox::showPopup();
}

CDialogData::CDialogData(IMainServices& services, qexconf::IPrompts& prompts, QWidget* parent)
    : DevicePage(services, prompts, parent) {
    Ui::DialogData layout;
    layout.setupUi(this);
    // Has to stand before the first Control() or Button() call, since both look the widget up in
    // this index.
    IndexControls();

    // The records grid grows with the answer; the template holds the header row only.
    auto* grid = Control<CMsflexgriddata>(kDataGrid);
    qexconf::ShapeGrid(grid, 1, 4, 1, 1);

    RefreshControls();
    ConnectCommands<CDialogData>({
        {kPrimaryAddressWrite, &CDialogData::OnWritePrimaryAddress},
        {kSecondaryAddressWrite, &CDialogData::OnWriteSecondaryAddress},
        {kBaudRateWrite, &CDialogData::OnWriteBaudRate},
        {kSndNke, &CDialogData::OnSndNke},
        {kApplicationReset, &CDialogData::OnApplicationReset},
        {kReqUd1, &CDialogData::OnReqUd1},
        {kReqUd2, &CDialogData::OnReqUd2},
        {kSend, &CDialogData::OnSend},
        {kRead, &CDialogData::OnRead},
        {kPoll, &CDialogData::OnPoll},
        {kStop, &CDialogData::OnStop},
    });

    // The remembered text is read after RefreshControls has set the edit part and before the
    // signals are connected, so it starts out equal to what the operator sees.
    auto* custom = Control<CCustomStringCombo>(kCustomString);
    m_strCustomShown = custom->currentText();
    connect(custom, &CCustomStringCombo::PopupOpening, this, &CDialogData::OnCustomStringOpening);
    connect(custom, &QComboBox::editTextChanged, this, &CDialogData::OnCustomStringEdited);
    connect(custom, &QComboBox::activated, this, &CDialogData::OnCustomStringChosen);
}

CDialogData::~CDialogData() = default;

void CDialogData::InitControls() {
    // The baud handlers pass the list's current index on as an index into kBaudRates, so the
    // entries must keep the order of that table.
    qexconf::FillCombo(BaudCombo(), qexconf::kBaudRates,
                       QString::fromLatin1(qexconf::kBaudRates[qexconf::kDefaultBaudIndex].text),
                       &qexconf::BaudRate::text);

    qexconf::LayOutGridColumns(Control<CMsflexgriddata>(kDataGrid), kDataGridColumns);
}

// All fields go through one FieldExchange, which gathers the result of the checks. In this page
// OnPoll is the one handler that stops on a false result; the others go on with the members as
// they then stand.
bool CDialogData::TakeOverFields() {
    auto* secondaryAddress = Control<QLineEdit>(kSecondaryAddress);
    qexconf::FieldExchange exchange(m_Prompts);
    exchange.Text(secondaryAddress, m_strSecondaryAddress);
    exchange.Byte(Control<QLineEdit>(kPrimaryAddress), m_nPrimaryAddress);
    exchange.Text(Control<QLineEdit>(kManufacturer), m_strManufacturer);
    exchange.Byte(Control<QLineEdit>(kVersion), m_nVersion);
    exchange.Byte(Control<QLineEdit>(kMedium), m_nMedium);
    exchange.Text(Control<QComboBox>(kCustomString)->currentText(), m_strCustom);
    exchange.IntRange(Control<QLineEdit>(kPollInterval), m_nPollInterval, qexconf::kPollIntervalMin,
                      qexconf::kPollIntervalMax);
    // Checks the member, not the widget, so it has to come after the Text call that fills it.
    exchange.MaxChars(secondaryAddress, m_strSecondaryAddress, qexconf::kSecondaryAddressMaxChars);
    return exchange.Ok();
}

// Overwrites whatever was typed since the last take-over, because the members know nothing of it
// yet. A caller that wants to keep the operator's entries takes them over first.
void CDialogData::RefreshControls() {
    Control<QLineEdit>(kSecondaryAddress)->setText(QString::fromStdString(m_strSecondaryAddress));
    Control<QLineEdit>(kPrimaryAddress)->setText(QString::number(m_nPrimaryAddress));
    Control<QLineEdit>(kManufacturer)->setText(QString::fromStdString(m_strManufacturer));
    Control<QLineEdit>(kVersion)->setText(QString::number(m_nVersion));
    Control<QLineEdit>(kMedium)->setText(QString::number(m_nMedium));
    // Signals are not blocked here: a changed text reaches OnCustomStringEdited, which keeps the
    // remembered text in step with the field.
    Control<QComboBox>(kCustomString)->setEditText(QString::fromStdString(m_strCustom));
    Control<QLineEdit>(kPollInterval)->setText(QString::number(m_nPollInterval));
}

bool CDialogData::SecondaryAddressFits() const {
    return qexconf::CharacterCount(m_strSecondaryAddress) <=
           static_cast<std::size_t>(qexconf::kSecondaryAddressMaxChars);
}

void CDialogData::ReadMeter() {
    // The qualified name picks the free function; without it the name would resolve to this
    // member, which hides the other one.
    qexconf::ReadMeter(Engine(), Meter(m_nPrimaryAddress));
}

// Example: the meter last answered at 5 and the operator types 7. The take-over sets
// m_nPrimaryAddress to 7 while m_nActiveAddress stays 5, so the telegram goes to 5 and carries 7.
void CDialogData::OnWritePrimaryAddress() {
    TakeOverFields();
    if (!SecondaryAddressFits()) {
        return;
    }
    // The telegram goes to the address the meter answered at last and carries the new one.
    const std::uint8_t newAddress = m_nPrimaryAddress;
    qexconf::CommandSteps steps;
    // The new address is captured by value: the acknowledgement comes later, and by then the field
    // and its member may hold something else.
    steps.acknowledged = [this, newAddress](const qexconf::CommandResult&) {
        m_MainServices.UpdatePrimaryAddress(newAddress);
    };
    StartWorker(qexconf::WritePrimaryAddress(Engine(), Meter(m_nActiveAddress), newAddress,
                                             std::move(steps)));
}

void CDialogData::OnWriteSecondaryAddress() {
    TakeOverFields();
    qexconf::CommandSteps steps;
    // The address passed on comes from the command's result and not from the member, which the
    // operator may have changed in the meantime.
    steps.acknowledged = [this](const qexconf::CommandResult& result) {
        m_MainServices.UpdateSecondaryAddress(result.identification);
    };
    // The take-over has shown why a longer text is refused.
    StartWorker(qexconf::WriteSecondaryAddress(Engine(), Meter(m_nPrimaryAddress),
                                               m_strSecondaryAddress, std::move(steps)));
}

// The line changes its rate in the step before the read, so that the read goes out at the rate
// just written. A list without a selection gives -1, which FollowBaudRate ignores.
void CDialogData::OnWriteBaudRate() {
    TakeOverFields();
    QComboBox* baud = BaudCombo();
    qexconf::CommandSteps steps;
    // The rate written, not whatever the list shows by then: the meter listens at that one.
    steps.beforeRead = [this, baudIndex = baud->currentIndex()] { FollowBaudRate(baudIndex); };
    StartWorker(qexconf::WriteBaudRate(Engine(), Meter(m_nPrimaryAddress), baud->currentIndex(),
                                       std::move(steps)));
}

void CDialogData::OnSndNke() {
    TakeOverFields();
    StartWorker(qexconf::SendNke(Engine(), Meter(m_nPrimaryAddress), {}));
}

void CDialogData::OnApplicationReset() {
    TakeOverFields();
    StartWorker(qexconf::ApplicationReset(Engine(), Meter(m_nPrimaryAddress), {}));
}

void CDialogData::OnReqUd1() {
    TakeOverFields();
    qexconf::RequestUserData1(Engine(), Meter(m_nPrimaryAddress));
}

void CDialogData::OnReqUd2() {
    OnRead();
}

void CDialogData::OnRead() {
    TakeOverFields();
    ReadMeter();
}

// The typed text stands for itself: neither the address field nor the address mode is applied to
// it here. A text that gives no telegram is answered with the parser's message, and nothing is
// sent.
void CDialogData::OnSend() {
    TakeOverFields();
    const qexconf::TypedTelegram typed = qexconf::ParseTypedTelegram(m_strCustom);
    if (!typed.telegram) {
        m_Prompts.Message(typed.error, qexconf::MessageIcon::Warning);
        return;
    }
    Engine().SendTelegram(*typed.telegram);
}

void CDialogData::OnPoll() {
    // Polling does not start after any failed field check: the operator fixes the field first.
    const bool fieldsTaken = TakeOverFields();
    // Both limits are themselves allowed values. The range is tested on the member as well, so
    // polling starts with an interval inside it whatever the exchange has left there.
    if (!fieldsTaken || m_nPollInterval < qexconf::kPollIntervalMin ||
        m_nPollInterval > qexconf::kPollIntervalMax) {
        return;
    }
    m_MainServices.StartPolling(m_nPollInterval);
    // The buttons follow the engine's actual state, so "Pollen" stays enabled if the start did not
    // take effect.
    ShowPolling(Engine().IsPolling());
}

void CDialogData::OnStop() {
    Engine().StopPolling();
    ShowPolling(Engine().IsPolling());
}

// Rebuilds the list with the hints and leaves the operator's text as it was. Signals are blocked
// because clearing and refilling change the edit part in between, and OnCustomStringEdited would
// remember those passing texts.
void CDialogData::OnCustomStringOpening() {
    auto* custom = Control<CCustomStringCombo>(kCustomString);
    const QString text = custom->currentText();
    const QSignalBlocker blocker(custom);
    custom->clear();
    for (const CustomStringHint& hint : kCustomStringHints) {
        custom->addItem(QString::fromUtf8(hint.hint));
    }
    // The first entry added to an empty combo box becomes the current one, so the selection is
    // taken back. That empties the edit part, which is why the text is restored after it and not
    // before.
    custom->setCurrentIndex(-1);
    custom->setEditText(text);
}

// Keeps a history of one step. With "10" in the field, choosing "C-Feld: 0x43" makes the text
// before "10" and the text shown "C-Feld: 0x43", which is what OnCustomStringChosen needs to get
// back to "10".
void CDialogData::OnCustomStringEdited(const QString& text) {
    m_strCustomBefore = m_strCustomShown;
    m_strCustomShown = text;
}

void CDialogData::OnCustomStringChosen(int index) {
    auto* custom = Control<CCustomStringCombo>(kCustomString);
    const QString entry = custom->itemText(index);
    const CustomStringHint* hint = FindCustomStringHint(entry);
    if (hint == nullptr) {
        return;  // the combined text itself: nothing to append
    }
    // Choosing the entry has already put its hint into the edit part.
    const QString before = m_strCustomShown == entry ? m_strCustomBefore : m_strCustomShown;
    const QString combined = before + QString::fromUtf8(hint->piece);
    {
        // Blocked so that the clearing does not push an empty text into the history; both
        // remembered texts are set by hand below instead. The combined text becomes the single
        // entry until the list is opened again.
        const QSignalBlocker blocker(custom);
        custom->clear();
        custom->addItem(combined);
        custom->setCurrentIndex(0);
    }
    m_strCustomBefore = before;
    m_strCustomShown = combined;
}
