#include "app/main_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QIcon>
#include <QLayout>
#include <QListView>
#include <QPushButton>

#include "app/comm_log_list.h"
#include "app/network_page_view.h"
#include "app/version.h"
#include "controls/edit_grid.h"
#include "controls/my_tab_ctrl.h"
#include "decode/measurement_log.h"
#include "link/telegrams.h"
#include "network/scan.h"
#include "operator/operator_texts.h"
#include "pages/dialog_data.h"
#include "pages/dialog_device.h"
#include "pages/dialog_info.h"
#include "pages/dialog_noxa.h"
#include "pages/dialog_qex.h"
#include "ui_main_dialog.h"

namespace {

// The log area lies below the "Kommunikationsverlauf" box; this share of the full height
// keeps everything above it.
constexpr double kHeightWithoutLog = 0.855;

constexpr const char* kTabInfoCaption = "Info";
constexpr const char* kTabNetworkCaption = "M-Bus-Netzwerk";
constexpr const char* kTabPulseCounterCaption = "QEX M-Bus-Gerät";
constexpr const char* kTabNoxaCaption = "NOXA M-Bus-Gerät";
constexpr const char* kTabGenericCaption = "M-Bus-Gerät";

void SelectExactText(QComboBox* combo, const QString& text) {
    combo->setCurrentIndex(combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

}  // namespace

CQEXConfDlg::CQEXConfDlg(qexconf::IClock& clock, qexconf::ISerialLine& line,
                         qexconf::IPrompts& prompts, QWidget* parent)
    : QDialog(parent),
      m_Clock(clock),
      m_Prompts(prompts),
      m_Bus(clock, line, qexconf::BusFaces{m_MeterGrid, prompts, *this}),
      m_CommLog(m_Bus.log),
      m_Engine(m_Bus.engine),
      m_MeasurementLog(
          [this] { m_Prompts.Message(qexconf::text::kFileError, qexconf::MessageIcon::None); }),
      m_DeviceList(m_Bus.list),
      m_nActiveRow(m_DeviceList.m_nActiveRow),
      m_strLogFile(m_MeasurementLog.m_strLogFile),
      m_pUi(std::make_unique<Ui::MainDialog>()) {
    m_pUi->setupUi(this);
    setWindowTitle(windowTitle().arg(QString::fromLatin1(qexconf::kVersion)));
    m_Bus.AddListener(*this);
    m_Bus.SetMeasurementLog(&m_MeasurementLog);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    m_pLogList = std::make_unique<qexconf::CommLogList>(LogList());
    m_pLogList->Attach(m_CommLog);

    connect(ShowLogBox(), &QCheckBox::clicked, this, &CQEXConfDlg::OnShowLog);
    connect(ClearLogButton(), &QPushButton::clicked, this, &CQEXConfDlg::OnClearLog);
    connect(ExitButton(), &QPushButton::clicked, this, &CQEXConfDlg::OnExit);
    connect(TabCtrl(), &CMyTabCtrl::PageShown, this, &CQEXConfDlg::OnPageShown);

    CreatePages();
    ConnectNetworkCommands();
    OnInitDialog();
    m_pPageDevice->SetPortDirectory(line.Ports());
}

CQEXConfDlg::~CQEXConfDlg() {
    m_CommLog.SetObserver(nullptr);
    // The workers wait on the engine's events: they go before the engine does.
    m_Bus.scanner.reset();
    m_Bus.RemoveListener(*this);
    m_Bus.SetMeasurementLog(nullptr);
    TabCtrl()->SetPageTable({});
    delete m_pPageNOXA;
    delete m_pPageData;
    delete m_pPageQEX;
    delete m_pPageDevice;
    delete m_pPageInfo;
}

CMyTabCtrl* CQEXConfDlg::TabCtrl() const {
    return m_pUi->tabCtrl;
}
QListView* CQEXConfDlg::LogList() const {
    return m_pUi->logList;
}
QCheckBox* CQEXConfDlg::ShowLogBox() const {
    return m_pUi->showLogBox;
}
QPushButton* CQEXConfDlg::ClearLogButton() const {
    return m_pUi->clearLogButton;
}
QPushButton* CQEXConfDlg::ExitButton() const {
    return m_pUi->exitButton;
}

void CQEXConfDlg::CreatePages() {
    m_pPageInfo = new CDialogInfo(this);
    m_pPageDevice = new CDialogDevice(m_Prompts, this);
    m_pPageQEX = new CDialogQEX(*this, m_Prompts, this);
    m_pPageData = new CDialogData(*this, m_Prompts, this);
    m_pPageNOXA = new CDialogNOXA(*this, m_Prompts, this);
    m_DevicePages = {m_pPageData, m_pPageQEX, m_pPageNOXA};
    for (qexconf::DevicePage* page : m_DevicePages) {
        connect(page, &qexconf::DevicePage::GenericTabWanted, this,
                &CQEXConfDlg::ShowOrHideGenericTab);
    }
    m_MeterGrid.SetGrid(m_pPageDevice->MeterGrid());
    connect(m_pPageDevice, &CDialogDevice::LineSettingsChosen, this,
            [this](const qexconf::LineSettings& settings) { m_Bus.SetLineSettings(settings); });
    TabCtrl()->SetPageTable({m_pPageInfo, m_pPageDevice, m_pPageQEX, m_pPageData, m_pPageNOXA});
}

void CQEXConfDlg::ConnectNetworkCommands() {
    m_pScanView =
        std::make_unique<qexconf::NetworkPageView>(*m_pPageDevice, [this] { CloseDeviceTabs(); });
    m_Bus.AttachScanView(*m_pScanView);
    CDialogDevice* page = m_pPageDevice;
    CEditGrid* grid = page->MeterGrid();
    auto onClick = [page](int id, auto handler) {
        connect(page->Button(id), &QPushButton::clicked, page, handler);
    };
    // "Start", "Suchen" and "Laden" begin with an empty list.
    onClick(CDialogDevice::kStart, [this] {
        if (m_DeviceList.MayDiscardChanges()) {
            m_Bus.scanner->Start();
        }
    });
    onClick(CDialogDevice::kStop, [this] { m_Bus.scanner->Stop(); });
    onClick(CDialogDevice::kSearch, [this] {
        if (m_DeviceList.MayDiscardChanges()) {
            m_Bus.scanner->Search();
        }
    });
    onClick(CDialogDevice::kAdd, [this] { m_DeviceList.AddRow(); });
    onClick(CDialogDevice::kDelete, [this, grid] { m_DeviceList.DeleteRow(grid->Row()); });
    onClick(CDialogDevice::kSave, [this] { m_DeviceList.Save(); });
    onClick(CDialogDevice::kLoad, [this] {
        if (m_DeviceList.MayDiscardChanges()) {
            m_DeviceList.Load();
        }
    });
    onClick(CDialogDevice::kActivate, [this, grid] { m_Bus.scanner->Activate(grid->Row()); });
    connect(grid, &CEditGrid::DblClickNonEditable, page,
            [this](int row, int /*col*/) { m_Bus.scanner->ActivateByDoubleClick(row); });
    connect(grid, &CEditGrid::CellEdited, page,
            [this](int row, int /*col*/) { m_DeviceList.CellEdited(row); });
}

void CQEXConfDlg::ShowOrHideGenericTab(bool show) {
    if (show) {
        ShowGenericTab();
    } else {
        HideGenericTab();
    }
}

void CQEXConfDlg::OnInitDialog() {
    setWindowIcon(QIcon(QStringLiteral(":/app_icon.svg")));
    m_nFullHeight = height();
    setFixedWidth(width());
    SetWindowHeight(static_cast<int>(m_nFullHeight * kHeightWithoutLog));

    CMyTabCtrl* tabs = TabCtrl();
    tabs->InsertItem(kTabInfo, QString::fromUtf8(kTabInfoCaption));
    tabs->InsertItem(kTabNetwork, QString::fromUtf8(kTabNetworkCaption));
    tabs->SetCurSel(kTabInfo);
    tabs->ShowSelectedPage();

    // The column widths are shares of each grid's width: the pages get their final
    // geometry before they lay out their grids.
    for (QWidget* page : tabs->GetPageTable()) {
        page->ensurePolished();
        if (page->layout() != nullptr) {
            page->layout()->activate();
        }
    }
    m_pPageDevice->InitControls();
    for (qexconf::DevicePage* page : m_DevicePages) {
        page->InitControls();
    }
}

void CQEXConfDlg::SetWindowHeight(int height) {
    setFixedHeight(height);
    // The cut falls a few pixels into the list box's frame; what is cut off is hidden.
    const bool logShown = height >= m_nFullHeight;
    LogList()->setVisible(logShown);
    ClearLogButton()->setVisible(logShown);
}

void CQEXConfDlg::OnShowLog() {
    m_bShowLog = ShowLogBox()->isChecked();
    if (m_bShowLog) {
        SetWindowHeight(m_nFullHeight);
    } else {
        SetWindowHeight(static_cast<int>(height() * kHeightWithoutLog));
    }
}

void CQEXConfDlg::OnClearLog() {
    m_CommLog.Clear();
    RefreshMain();
}

void CQEXConfDlg::OnExit() {
    if (!m_DeviceList.MayDiscardChanges()) {
        return;
    }
    m_Engine.ClosePort();
    m_DeviceList.ClearDeviceList();
    accept();
}

QPushButton* CQEXConfDlg::DefaultButtonOf(QWidget* page) const {
    if (page == m_pPageDevice) {
        return m_pPageDevice->Button(CDialogDevice::kStart);
    }
    if (const auto* device = qobject_cast<const qexconf::DevicePage*>(page)) {
        return device->DefaultButton();
    }
    return ExitButton();
}

void CQEXConfDlg::reject() {
    if (m_DeviceList.MayDiscardChanges()) {
        QDialog::reject();
    }
}

void CQEXConfDlg::OnPageShown(QWidget* page) {
    // A dialog has one default button: Enter presses the one of the page shown ("Lesen" on
    // the device pages). Setting it takes the flag from every other button.
    if (QPushButton* button = DefaultButtonOf(page)) {
        button->setDefault(true);
    }
    if (page == m_pPageDevice) {
        m_pPageDevice->RefreshControls();
    } else if (auto* device = qobject_cast<qexconf::DevicePage*>(page)) {
        device->RefreshControls();
    }
}

void CQEXConfDlg::LineSettingsChanged(const qexconf::LineSettings& settings) {
    m_pPageDevice->m_LineSettings = settings;
    const int index = settings.baudIndex;
    if (index < 0 || index >= qexconf::kBaudRateCount) {
        return;
    }
    // Every baud selector shows the rate the line works with.
    m_pPageDevice->BaudCombo()->setCurrentIndex(index);
    for (qexconf::DevicePage* page : m_DevicePages) {
        SelectExactText(page->BaudCombo(), QString::fromLatin1(qexconf::kBaudRates[index].text));
    }
}

void CQEXConfDlg::UpdatePrimaryAddress(std::uint8_t address) {
    // The meter took the new address whether or not its row is still listed: the pages
    // must address it there from now on.
    m_DeviceList.SetActivePrimaryAddress(address);
    for (qexconf::DevicePage* page : m_DevicePages) {
        page->m_nPrimaryAddress = address;
    }
}

void CQEXConfDlg::UpdateSecondaryAddress(const std::string& identification) {
    m_DeviceList.SetActiveSecondaryAddress(identification);
    for (qexconf::DevicePage* page : m_DevicePages) {
        page->m_strSecondaryAddress = identification;
    }
}

void CQEXConfDlg::ShowDevicePage(qexconf::MeterKind kind) {
    // Activation always starts from the two fixed tabs, so that a generic tab of the
    // previous meter cannot stay behind with the new page table.
    CloseDeviceTabs();
    CMyTabCtrl* tabs = TabCtrl();
    const char* caption = kTabGenericCaption;
    switch (kind) {
        case qexconf::MeterKind::PulseCounter:
            tabs->SetPageTable({m_pPageInfo, m_pPageDevice, m_pPageQEX, m_pPageData, m_pPageNOXA});
            caption = kTabPulseCounterCaption;
            break;
        case qexconf::MeterKind::Noxa:
            tabs->SetPageTable({m_pPageInfo, m_pPageDevice, m_pPageNOXA, m_pPageData, m_pPageQEX});
            caption = kTabNoxaCaption;
            break;
        case qexconf::MeterKind::Generic:
            tabs->SetPageTable({m_pPageInfo, m_pPageDevice, m_pPageData, m_pPageQEX, m_pPageNOXA});
            break;
    }
    tabs->InsertItem(kTabDevice, QString::fromUtf8(caption));
    tabs->SetCurSel(kTabDevice);
}

void CQEXConfDlg::ShowGenericTab() {
    CMyTabCtrl* tabs = TabCtrl();
    if (tabs->GetItemCount() <= kTabDevice) {
        return;  // no meter activated: there is no maker page to add the generic page to
    }
    if (tabs->GetItemCount() == kTabGeneric) {
        tabs->InsertItem(kTabGeneric, QString::fromUtf8(kTabGenericCaption));
    }
    tabs->SetCurSel(kTabGeneric);
}

void CQEXConfDlg::HideGenericTab() {
    TabCtrl()->DeleteItem(kTabGeneric);
}

void CQEXConfDlg::CloseDeviceTabs() {
    CMyTabCtrl* tabs = TabCtrl();
    tabs->DeleteItem(kTabGeneric);
    tabs->DeleteItem(kTabDevice);
}

void CQEXConfDlg::StartPolling(int seconds) {
    m_Bus.StartPolling(seconds, MeterOfGenericPage());
}

qexconf::PolledMeter CQEXConfDlg::MeterOfGenericPage() const {
    // Taken now: every answer, another meter's too, rewrites the page's addresses.
    qexconf::PolledMeter meter{m_pPageData->m_nPrimaryAddress, std::nullopt};
    if (m_Engine.Settings().addressMode == qexconf::kAddressModeSecondary &&
        !m_pPageData->m_strSecondaryAddress.empty()) {
        // By its number alone, as "Aktivieren" selects a meter unless twins share it.
        meter.selection =
            qexconf::SecondaryAddress{m_pPageData->m_strSecondaryAddress, "", 0xFF, 0xFF};
    }
    return meter;
}

void CQEXConfDlg::StatusChanged(const std::string& status) {
    m_pPageDevice->m_strStatus = status;
    RefreshNetworkPage();
}

void CQEXConfDlg::AnswerMissing() {
    ClearDeviceGridValues();
}

void CQEXConfDlg::ResponseTimeElapsed() {
    // The time-out is no command of the network page: a bad field there is reported when
    // one of its own commands takes it over, not while the operator is on a device page.
    m_pPageDevice->TakeOverFieldsQuietly();
}

void CQEXConfDlg::PortFailed() {
    m_Prompts.Message(qexconf::text::kPortError, qexconf::MessageIcon::Stop);
}

void CQEXConfDlg::FrameEvaluated(qexconf::AnswerKind kind) {
    switch (kind) {
        case qexconf::AnswerKind::Acknowledgement:
            RefreshMain();
            break;
        case qexconf::AnswerKind::LongFrame:
            RefreshMain();
            RefreshDataPage();
            RefreshNetworkPage();
            break;
        case qexconf::AnswerKind::Garbled:
            break;  // the status says so
    }
}

void CQEXConfDlg::PollingChanged(bool on) {
    for (qexconf::DevicePage* page : m_DevicePages) {
        page->ShowPolling(on);
    }
}

void CQEXConfDlg::ClearDeviceGridValues() {
    if (TabCtrl()->GetItemCount() <= kTabDevice) {
        return;
    }
    for (qexconf::DevicePage* page : m_DevicePages) {
        page->ClearValues();
    }
}

void CQEXConfDlg::RefreshMain() {
    ShowLogBox()->setChecked(m_bShowLog);
}

void CQEXConfDlg::RefreshDataPage() {
    m_pPageData->RefreshControls();
}

void CQEXConfDlg::RefreshNetworkPage() {
    m_pPageDevice->RefreshControls();
}

std::optional<qexconf::ShownMeter> CQEXConfDlg::MeterOnGenericPage() {
    // The generic page keeps the last meter it showed, also after the device tabs closed:
    // deleting that meter's row still stops its polling.
    return qexconf::ShownMeter{m_pPageData->m_nPrimaryAddress, m_pPageData->m_strSecondaryAddress};
}
