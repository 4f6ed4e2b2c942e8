/*
 * Runs the network page, where the operator chooses port, baud rate and address mode and enters
 * what to search for. The port and baud lists act at once: a changed selection goes into
 * m_LineSettings and out with LineSettingsChosen. The address mode and the search fields wait for
 * a take-over, which comes in two forms, one that reports errors and one that stays quiet. A
 * refused text from the quiet form is remembered in a flag that keeps RefreshControls from
 * overwriting it. InitControls has to run before SetPortDirectory, which works on the filled port
 * list.
 */
#include "pages/dialog_device.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <functional>

#include "controls/edit_grid.h"
#include "controls/field_exchange.h"
#include "link/port_directory.h"
#include "link/serial_line.h"
#include "link/telegrams.h"
#include "network/meter_grid.h"
#include "operator/prompts.h"
#include "ui_dialog_device.h"

namespace {

// The meter grid's widths and headers, and only the typed columns open to the operator.
void LayOutMeterGrid(CEditGrid* grid) {
    // Emptied first, so that the set holds just the columns closed by the loop below, even when
    // the grid is laid out again.
    grid->m_NonEditableCols.clear();
    for (int col = 0; col < qexconf::kMeterGridColumns; ++col) {
        const qexconf::MeterGridColumnDefinition& column =
            qexconf::kMeterGridColumnDefinitions[static_cast<std::size_t>(col)];
        grid->SetColWidthFraction(col, column.widthIn24ths, qexconf::kMeterGridWidthShares);
        // The number column gets its width here but no header text.
        if (col != qexconf::kMeterColNumber) {
            qexconf::SetGridHeader(grid, col, QString::fromUtf8(column.header));
        }
        if (!column.typedByOperator) {
            grid->m_NonEditableCols.insert(col);
        }
    }
}

// Calls back whenever the watched widget is shown (the port list's popup opening).
class ShowWatcher : public QObject {
public:
    // The parent owns the watcher, so it goes together with the widget that its callback uses.
    ShowWatcher(std::function<void()> onShow, QObject* parent)
        : QObject(parent), m_OnShow(std::move(onShow)) {}
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            m_OnShow();
        }
        // False lets the event travel on; true would swallow it, and the watched widget would miss
        // its own show event.
        return false;
    }

private:
    std::function<void()> m_OnShow;
};

// Takes the messages of a quiet field take-over and shows none of them.
class UnshownMessages final : public qexconf::IPrompts {
public:
    void Message(const std::string&, qexconf::MessageIcon) override {}
    // A question nobody sees counts as No. AskOkCancel falls back to this answer too, so nothing
    // can be confirmed during a quiet take-over.
    bool AskYesNo(const std::string&) override { return false; }
    std::optional<std::string> OpenFileName(const std::string&, const std::string&) override {
        return std::nullopt;
    }
    std::optional<std::string> SaveFileName(const std::string&, const std::string&) override {
        return std::nullopt;
    }
};

}  // namespace

CDialogDevice::CDialogDevice(qexconf::IPrompts& prompts, QWidget* parent)
    : QWidget(parent), m_Prompts(prompts), m_pUi(std::make_unique<Ui::DialogDevice>()) {
    m_pUi->setupUi(this);
    m_Controls.Build(this);

    CEditGrid* grid = MeterGrid();
    qexconf::ShapeGrid(grid, qexconf::kMeterGridMinRows, qexconf::kMeterGridColumns, 1, 1);

    // The clicked signal comes from the operator and not from setChecked, so RefreshControls can
    // set the two mode buttons without running this slot.
    connect(m_pUi->modePrimaryButton, &QRadioButton::clicked, this,
            &CDialogDevice::OnAddressModeClicked);
    connect(m_pUi->modeSecondaryButton, &QRadioButton::clicked, this,
            &CDialogDevice::OnAddressModeClicked);

    RefreshControls();
}

CDialogDevice::~CDialogDevice() = default;

QPushButton* CDialogDevice::Button(int ctrlId) const {
    return m_Controls.As<QPushButton>(ctrlId);
}

CEditGrid* CDialogDevice::MeterGrid() const {
    return m_pUi->meterGrid;
}
QProgressBar* CDialogDevice::ProgressBar() const {
    return m_pUi->progressBar;
}
QComboBox* CDialogDevice::PortCombo() const {
    return m_pUi->comPortCombo;
}
QComboBox* CDialogDevice::BaudCombo() const {
    return m_pUi->baudRateCombo;
}

void CDialogDevice::InitControls() {
    QStringList ports;
    // Port numbers start at 1 and list indexes at 0: index 0 is COM1, index 4 is COM5. The code
    // for the port directory relies on this offset.
    for (int number = 1; number <= qexconf::kPortCount; ++number) {
        ports.append(QStringLiteral("COM%1").arg(number));
    }
    qexconf::FillCombo(PortCombo(), ports, ports.front());
    qexconf::FillCombo(BaudCombo(), qexconf::kBaudRates,
                       QString::fromLatin1(qexconf::kBaudRates[qexconf::kDefaultBaudIndex].text),
                       &qexconf::BaudRate::text);
    // The lists are the line settings: whatever changes a selection changes the line.
    m_LineSettings.portIndex = PortCombo()->currentIndex();
    // Both settings are read and sent out once before the signals are connected. Connected
    // earlier, the filling of the lists would already send selections that nobody chose.
    m_LineSettings.baudIndex = BaudCombo()->currentIndex();
    emit LineSettingsChosen(m_LineSettings);
    connect(PortCombo(), &QComboBox::currentIndexChanged, this, [this](int index) {
        m_LineSettings.portIndex = index;
        emit LineSettingsChosen(m_LineSettings);
    });
    connect(BaudCombo(), &QComboBox::currentIndexChanged, this, [this](int index) {
        m_LineSettings.baudIndex = index;
        emit LineSettingsChosen(m_LineSettings);
    });

    LayOutMeterGrid(MeterGrid());
}

// Ties the port list to the directory that describes and chooses the ports. The page keeps the
// bare pointer and does not delete it, so the directory has to stay valid for as long as the list
// can be opened or used. With nullptr the list keeps its plain names.
void CDialogDevice::SetPortDirectory(qexconf::PortDirectory* ports) {
    m_pPorts = ports;
    if (m_pPorts == nullptr) {
        return;
    }
    QComboBox* combo = PortCombo();
    // Refreshes the directory first, so that the tool tips describe the ports as they are now,
    // then gives the closed list the tip of its current entry. It captures the page and not the
    // directory, and so uses whichever one is set when it runs.
    const auto describe = [this, combo]() {
        m_pPorts->Refresh();
        for (int i = 0; i < combo->count(); ++i) {
            combo->setItemData(i, QString::fromStdString(m_pPorts->Describe(i + 1)),
                               Qt::ToolTipRole);
        }
        combo->setToolTip(combo->currentData(Qt::ToolTipRole).toString());
    };
    // The list's view sits in a popup window of its own; that window's show event marks the
    // opening.
    combo->view()->window()->installEventFilter(new ShowWatcher(describe, combo));
    // Unlike currentIndexChanged, activated also comes when the operator picks the current entry
    // again, so a port can be chosen anew without a detour over another one.
    connect(combo, &QComboBox::activated, this, [this, describe](int index) {
        m_strStatus = m_pPorts->Choose(index + 1);
        m_pUi->statusLabel->setText(QString::fromStdString(m_strStatus));
        describe();
    });
    // Chooses the preselected port at the start; the text returned is dropped, so the status line
    // stays as it is.
    m_pPorts->Choose(combo->currentIndex() + 1);
    describe();
}

bool CDialogDevice::TakeOverFields() {
    return TakeOverFields(m_Prompts, true);
}

bool CDialogDevice::TakeOverFieldsQuietly() {
    UnshownMessages unshown;
    return TakeOverFields(unshown, false);
}

// Common body of both take-overs. The quiet one passes no control to the two checks, so a failed
// check has no field to put the focus on and the operator can go on typing elsewhere.
bool CDialogDevice::TakeOverFields(qexconf::IPrompts& prompts, bool focusFailedControl) {
    QLineEdit* address = m_pUi->searchAddressEdit;
    QLineEdit* id = m_pUi->searchIdEdit;
    qexconf::FieldExchange exchange(prompts);
    exchange.Byte(address->text(), m_nSearchAddress, focusFailedControl ? address : nullptr);
    exchange.Text(id, m_strSearchId);
    exchange.MaxChars(m_strSearchId, qexconf::kSecondaryAddressMaxChars,
                      focusFailedControl ? id : nullptr);
    // Address mode and line settings go out after a clean check of both search fields; with a
    // refused field the line keeps the mode it had.
    if (exchange.Ok()) {
        m_LineSettings.addressMode = m_pUi->modeSecondaryButton->isChecked()
                                         ? qexconf::kAddressModeSecondary
                                         : qexconf::kAddressModePrimary;
        emit LineSettingsChosen(m_LineSettings);
    }
    exchange.Text(m_pUi->statusLabel->text(), m_strStatus);
    // Set by a quiet take-over that failed, and cleared by any other outcome. Example: 300 in the
    // address field does not fit a byte, so after a quiet take-over it stays visible; a command's
    // take-over reports it and clears the flag, and the next RefreshControls writes the last valid
    // address back.
    m_bRejectedTextShown = !focusFailedControl && exchange.Failed();
    // A check box cannot fail a check: it is taken over whatever the fields before it say.
    m_bFastScan = m_pUi->fastScanCheckBox->isChecked();
    m_bAllBaudRates = m_pUi->allBaudRatesCheckBox->isChecked();
    return exchange.Ok();
}

void CDialogDevice::RefreshControls() {
    // What a quiet take-over refused stays in view until a command of this page takes it
    // over and says what is wrong with it.
    if (!m_bRejectedTextShown) {
        RefreshFieldControls();
    }
    // The status text is the page's own output and cannot be a refused entry, so it is written in
    // either case.
    m_pUi->statusLabel->setText(QString::fromStdString(m_strStatus));
}

// Writes the members over the fields and buttons without asking, so the decision whether a refused
// text may be lost has to be made by the caller.
void CDialogDevice::RefreshFieldControls() {
    m_pUi->searchAddressEdit->setText(QString::number(m_nSearchAddress));
    m_pUi->searchIdEdit->setText(QString::fromStdString(m_strSearchId));
    m_pUi->modePrimaryButton->setChecked(m_LineSettings.addressMode ==
                                         qexconf::kAddressModePrimary);
    m_pUi->modeSecondaryButton->setChecked(m_LineSettings.addressMode ==
                                           qexconf::kAddressModeSecondary);
    m_pUi->fastScanCheckBox->setChecked(m_bFastScan);
    m_pUi->allBaudRatesCheckBox->setChecked(m_bAllBaudRates);
}

void CDialogDevice::OnAddressModeClicked() {
    // The mode member itself follows at the next take-over; only the two fields switch now.
    const bool secondary = m_pUi->modeSecondaryButton->isChecked();
    // One of the two search fields is open at a time: the ID in Sekundär mode, the address
    // otherwise. The closed field keeps its text and is still checked at the next take-over.
    m_pUi->searchAddressEdit->setEnabled(!secondary);
    m_pUi->searchIdEdit->setEnabled(secondary);
}
