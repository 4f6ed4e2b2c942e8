/*
 * Runs the NOXA page: fills its lists and grids, moves values between controls and members, and
 * turns clicks into commands for the meter. A write command leaves at once while Busy(), collects
 * or confirms its input, and hands StartWorker a command with a set of steps. Those steps run
 * later, once the meter has answered, and end in ReadMeter(), so the page shows what the meter now
 * holds. OnPoll sets m_bBusy, which OnStop and Busy() clear again. The constructor shapes the
 * grids, so it has to come before InitControls, which writes into their rows and columns.
 */
#include "pages/dialog_noxa.h"

#include <utility>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "commands/answer_display.h"
#include "commands/command_gates.h"
#include "commands/meter_commands.h"
#include "controls/color_edit.h"
#include "controls/edit_grid.h"
#include "controls/field_exchange.h"
#include "controls/my_group.h"
#include "decode/measurement_log.h"
#include "link/engine.h"
#include "link/serial_line.h"
#include "link/telegrams.h"
#include "operator/operator_texts.h"
#include "operator/prompts.h"
#include "pages/main_services.h"
#include "ui_dialog_noxa.h"

namespace {

constexpr qexconf::GridColumn kPhaseGridColumns[] = {
    {2, 5, nullptr}, {1, 5, "Phase 1"}, {1, 5, "Phase 2"}, {1, 5, "Phase 3"}};

// Neither column has a header text, because row 0 of this grid already holds a value.
constexpr qexconf::GridColumn kManufacturerGridColumns[] = {{1, 2, nullptr}, {1, 2, nullptr}};

}  // namespace

CDialogNOXA::CDialogNOXA(IMainServices& services, qexconf::IPrompts& prompts, QWidget* parent)
    : DevicePage(services, prompts, parent) {
    // The layout object may end with the constructor: setupUi makes the widgets children of the
    // page, and later code finds them by id through Control().
    Ui::DialogNOXA layout;
    layout.setupUi(this);
    IndexControls();

    auto* phases = Control<CEditGrid>(kPhaseGrid);
    // Six value rows under one header row make the 7 rows; three phases beside the label column
    // make the 4 columns.
    qexconf::ShapeGrid(phases, 7, 4, 1, 1);
    auto* manufacturer = Control<CEditGrid>(kManufacturerGrid);
    qexconf::ShapeGrid(manufacturer, 7, 2, 0, 1);

    // Puts the member defaults, such as the poll interval of 5, into the fields before a command
    // can take them over.
    RefreshControls();
    ConnectCommands<CDialogNOXA>({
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
    });
    // A setChecked call does not raise clicked, so RefreshControls can set this box without asking
    // for the tab.
    connect(Control<QCheckBox>(kShowGenericTab), &QCheckBox::clicked, this, [this] {
        if (Busy()) {
            return;  // the box is ignored while the page polls
        }
        TakeOverFields();
        emit GenericTabWanted(m_bShowGenericTab);
    });
}

CDialogNOXA::~CDialogNOXA() = default;

// Ids fall as bits rise: bit 0 is 1107 and bit 5 is 1107 - 5 = 1102. Without the range check, bit
// 8 would give 1099, the base-address list.
QCheckBox* CDialogNOXA::StatusBox(int bit) const {
    if (bit < 0 || bit > 7) {
        return nullptr;
    }
    return Control<QCheckBox>(kStatusBit0 - bit);
}

void CDialogNOXA::InitControls() {
    // The NOXA meter knows only three of the bus baud rates.
    qexconf::FillCombo(BaudCombo(), qexconf::kNoxaBaudRates,
                       QString::fromLatin1(qexconf::kBaudRates[qexconf::kDefaultBaudIndex].text),
                       [](int baud) { return QString::number(baud); });

    // Gives the 25 entries 1, 5, 9 … 97. DropInsertedAddress relies on "1" being the first of
    // them.
    QStringList baseAddresses;
    for (int address = kFirstBaseAddress; address <= kLastBaseAddress;
         address += kBaseAddressStep) {
        baseAddresses.append(QString::number(address));
    }
    qexconf::FillCombo(Control<QComboBox>(kPrimaryAddress), baseAddresses, baseAddresses.front());

    qexconf::FillCombo(Control<QComboBox>(kS0Config), qexconf::kS0ConfigTexts,
                       QString::fromLatin1(qexconf::kS0ConfigTexts[0]));

    auto* phases = Control<CEditGrid>(kPhaseGrid);
    qexconf::LayOutGridColumns(phases, kPhaseGridColumns);
    // Row 0 holds the phase headers, so row n takes text n - 1.
    for (int row = 1; row <= qexconf::kNoxaPhaseValues; ++row) {
        phases->SetTextMatrix(row, 0, QString::fromUtf8(qexconf::kNoxaPhaseValueTexts[row - 1]));
    }
    phases->m_NonEditableCols.clear();

    auto* manufacturer = Control<CEditGrid>(kManufacturerGrid);
    qexconf::LayOutGridColumns(manufacturer, kManufacturerGridColumns);
    // Row 0 included: the manufacturer grid has no fixed row.
    for (int row = 0; row < qexconf::kNoxaManufacturerRows; ++row) {
        manufacturer->SetTextMatrix(row, 0,
                                    QString::fromUtf8(qexconf::kNoxaManufacturerRowTexts[row]));
    }
    manufacturer->m_NonEditableCols.clear();
}

// The baud, base-address and S0 lists are not taken over here; their commands read them directly.
// OnPoll is the one command on this page that stops on a false result.
bool CDialogNOXA::TakeOverFields() {
    auto* secondaryAddress = Control<QLineEdit>(kSecondaryAddress);
    qexconf::FieldExchange exchange(m_Prompts);
    exchange.Int(Control<QLineEdit>(kTransformerRatio), m_nTransformerRatio);
    exchange.Text(secondaryAddress, m_strSecondaryAddress);
    exchange.Text(Control<QLineEdit>(kManufacturer), m_strManufacturer);
    exchange.Byte(Control<QLineEdit>(kVersion), m_nVersion);
    exchange.Byte(Control<QLineEdit>(kMedium), m_nMedium);
    exchange.Check(Control<QCheckBox>(kShowGenericTab), m_bShowGenericTab);
    exchange.IntRange(Control<QLineEdit>(kPollInterval), m_nPollInterval, qexconf::kPollIntervalMin,
                      qexconf::kPollIntervalMax);
    exchange.MaxChars(secondaryAddress, m_strSecondaryAddress, qexconf::kSecondaryAddressMaxChars);
    // Index 2 means bit 5 and thus box 1102. RefreshControls must use the same 7 - index, or the
    // flags would change places between the two calls.
    for (int index = 0; index < static_cast<int>(m_bStatusFlags.size()); ++index) {
        exchange.Check(StatusBox(7 - index), m_bStatusFlags[index]);
    }
    return exchange.Ok();
}

// Leaves the lists and grids alone: Show writes those directly, while the status flags and the
// ratio wait in their members for this call.
void CDialogNOXA::RefreshControls() {
    Control<QLineEdit>(kTransformerRatio)->setText(QString::number(m_nTransformerRatio));
    Control<QLineEdit>(kSecondaryAddress)->setText(QString::fromStdString(m_strSecondaryAddress));
    Control<QLineEdit>(kManufacturer)->setText(QString::fromStdString(m_strManufacturer));
    Control<QLineEdit>(kVersion)->setText(QString::number(m_nVersion));
    Control<QLineEdit>(kMedium)->setText(QString::number(m_nMedium));
    Control<QCheckBox>(kShowGenericTab)->setChecked(m_bShowGenericTab);
    Control<QLineEdit>(kPollInterval)->setText(QString::number(m_nPollInterval));
    for (int index = 0; index < static_cast<int>(m_bStatusFlags.size()); ++index) {
        StatusBox(7 - index)->setChecked(m_bStatusFlags[index]);
    }
}

// Corrects m_bBusy as it answers, so commands ask here; the bare member can still be true after
// polling has ended elsewhere.
bool CDialogNOXA::Busy() {
    // Polling started here and stopped anywhere else (scan, activation, another page's
    // "Stop", a port that failed) leaves the page free again.
    if (m_bBusy && !Engine().IsPolling()) {
        m_bBusy = false;
    }
    return m_bBusy;
}

// Serves the "Lesen" button and the read after a write. A failed field check does not hold the
// read back, but polling started in the meantime does.
void CDialogNOXA::ReadMeter() {
    if (Busy()) {
        return;
    }
    TakeOverFields();
    qexconf::ReadMeter(Engine(), Meter(m_nPrimaryAddress));
}

void CDialogNOXA::OnRead() {
    ReadMeter();
}

void CDialogNOXA::OnPoll() {
    // Unlike the other commands, polling never starts from fields that failed their check.
    if (!TakeOverFields() || m_nPollInterval < qexconf::kPollIntervalMin ||
        m_nPollInterval > qexconf::kPollIntervalMax) {
        return;
    }
    // Should the engine not be polling after this call, the next Busy() clears the flag.
    m_bBusy = true;
    m_MainServices.StartPolling(m_nPollInterval);
}

void CDialogNOXA::OnStop() {
    m_bBusy = false;
    // The log ends before polling does, since polling that stops with the log still on would
    // report that the log goes on.
    m_MainServices.MeasurementLog().Stop();
    Engine().StopPolling();
}

// The callbacks capture the page and run after this function has returned, so they see the page as
// it is then: the baud rate followed is the one selected when the acknowledgement arrives.
qexconf::CommandSteps CDialogNOXA::ReadAfterAckSteps() {
    qexconf::CommandSteps steps;
    // The meter runs at the list's rate from now on, so the port must follow before the
    // read; a list without a selection names no rate to follow.
    steps.acknowledged = [this](const qexconf::CommandResult&) {
        const int index = BaudCombo()->currentIndex();
        if (index >= 0 && index < static_cast<int>(qexconf::kNoxaBaudRates.size())) {
            // This list has only three rates while FollowBaudRate counts in the full bus list, so
            // the position must be translated by way of the rate itself.
            FollowBaudRate(qexconf::BaudIndexOf(qexconf::kNoxaBaudRates[index]));
        }
    };
    steps.pauseMs = qexconf::kPauseAfterNoxaCommandMs;
    steps.readAgain = [this] { ReadMeter(); };
    steps.done = [this](const qexconf::CommandResult& result) {
        // Of the possible outcomes, only a refusal that carries a text is shown here.
        if (result.outcome == qexconf::CommandOutcome::Refused && !result.message.empty()) {
            m_Prompts.Message(result.message, qexconf::MessageIcon::Warning);
        }
    };
    return steps;
}

void CDialogNOXA::OnWritePrimaryAddress() {
    if (Busy()) {
        return;
    }
    TakeOverFields();
    // The list holds decimal base addresses; without a selection (or with a text that is
    // no address) there is no new address, and address 0 must not be written by accident.
    auto* list = Control<QComboBox>(kPrimaryAddress);
    // Stays false without a selection, because toUInt is then not called; the 0 of the other
    // branch is therefore not taken for an address.
    bool ok = false;
    const unsigned int newAddress =
        list->currentIndex() >= 0 ? list->currentText().toUInt(&ok, 0) : 0;
    // The upper limit protects the cast below: 257 would otherwise be cut to address 1.
    if (!ok || newAddress > 255) {
        return;
    }
    m_nPrimaryAddress = static_cast<std::uint8_t>(newAddress);
    qexconf::CommandSteps steps;
    // The address is captured by value, because an answer arriving before the acknowledgement may
    // change m_nPrimaryAddress.
    steps.acknowledged = [this, address = m_nPrimaryAddress](const qexconf::CommandResult&) {
        m_MainServices.UpdatePrimaryAddress(address);
    };
    steps.readAgain = [this] { ReadMeter(); };
    // The telegram goes to the active address, where the meter still listens; the new address is
    // only its content.
    StartWorker(qexconf::WritePrimaryAddress(Engine(), Meter(m_nActiveAddress), m_nPrimaryAddress,
                                             std::move(steps)));
}

void CDialogNOXA::OnWriteBaudRate() {
    if (Busy()) {
        return;
    }
    TakeOverFields();
    // The NOXA switches only to the three rates of its list.
    const int index = BaudCombo()->currentIndex();
    if (index < 0 || index >= static_cast<int>(qexconf::kNoxaBaudRates.size())) {
        return;
    }
    // WriteBaudRate also expects a position in the full list. The port keeps its present rate
    // until the acknowledged step, as the telegram must still reach the meter at that rate.
    const int baudIndex = qexconf::BaudIndexOf(qexconf::kNoxaBaudRates[index]);
    StartWorker(
        qexconf::WriteBaudRate(Engine(), Meter(m_nPrimaryAddress), baudIndex, ReadAfterAckSteps()));
}

void CDialogNOXA::OnWriteTransformerRatio() {
    if (Busy()) {
        return;
    }
    TakeOverFields();
    auto* manufacturer = Control<CEditGrid>(kManufacturerGrid);
    // Text() reads the grid's current cell, so the row must be chosen first; the software version
    // shown there goes along with the ratio.
    manufacturer->SetRow(qexconf::kNoxaRowSoftwareVersion);
    StartWorker(qexconf::WriteTransformerRatio(Engine(), m_nPrimaryAddress, m_nTransformerRatio,
                                               manufacturer->Text().toStdString(),
                                               ReadAfterAckSteps()));
}

void CDialogNOXA::OnWriteS0Config() {
    if (Busy()) {
        return;
    }
    TakeOverFields();
    const int config = Control<QComboBox>(kS0Config)->currentIndex();
    // An index of -1 means no selection; m_nS0Config then keeps its last value.
    if (config < 0) {
        return;
    }
    m_nS0Config = config;
    StartWorker(
        qexconf::WriteS0Config(Engine(), m_nPrimaryAddress, m_nS0Config, ReadAfterAckSteps()));
}

// Busy() is asked first, so no question appears while the page polls. Nothing is taken over,
// because the command needs only the address, which is not a typed field.
void CDialogNOXA::OnRestart() {
    // Irreversible for the meter's running state: a slip of the mouse must not restart it.
    if (Busy() || !m_Prompts.AskYesNo(qexconf::text::kSureQuestion)) {
        return;
    }
    StartWorker(qexconf::RestartNoxa(Engine(), m_nPrimaryAddress, ReadAfterAckSteps()));
}

void CDialogNOXA::OnResetCounters() {
    // The energy counters cannot be brought back once they are erased.
    if (Busy() || !m_Prompts.AskYesNo(qexconf::text::kSureQuestion)) {
        return;
    }
    StartWorker(qexconf::ResetNoxaCounters(Engine(), m_nPrimaryAddress, ReadAfterAckSteps()));
}

// Keeps the order of OnRestart: the busy test, then the question, then the command.
void CDialogNOXA::OnWriteProtect() {
    if (Busy() || !m_Prompts.AskYesNo(qexconf::text::kSureQuestion)) {
        return;
    }
    // In primary mode the telegram goes to the protect address, so every meter answering
    // there takes it.
    StartWorker(qexconf::WriteProtect(Engine(), Meter(m_nPrimaryAddress),
                                      m_MainServices.ProtectAddress(), ReadAfterAckSteps()));
}
