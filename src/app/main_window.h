#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <QDialog>
#include <QString>

#include "app/meter_grid_view.h"
#include "decode/decoder.h"
#include "decode/measurement_log.h"
#include "link/comm_log.h"
#include "link/engine.h"
#include "network/bus_listener.h"
#include "network/meter_bus.h"
#include "network/meter_list.h"
#include "pages/main_services.h"

class QCheckBox;
class QListView;
class QPushButton;
class CDialogData;
class CDialogDevice;
class CDialogInfo;
class CDialogNOXA;
class CDialogQEX;
class CMyTabCtrl;

namespace Ui {
class MainDialog;
}

namespace qexconf {
class CommLogList;
class DevicePage;
class NetworkPageView;
class CNetworkScanner;
}  // namespace qexconf

// The main window: the tab control with the five pages, the communication log, and the
// state every page shares (the bus with its engine and meter list, the active meter row). It
// listens to the bus: the bus has routed each frame and decided each request, the window
// shows what it is told.
class CQEXConfDlg : public QDialog,
                    public qexconf::IBusListener,
                    public qexconf::IDeviceListHost,
                    public IMainServices {
    Q_OBJECT

    // Declared first: the shared members below refer into them.
    qexconf::IClock& m_Clock;
    qexconf::IPrompts& m_Prompts;
    qexconf::MeterGridView m_MeterGrid;
    qexconf::MeterBus m_Bus;
    qexconf::CCommLog& m_CommLog;
    qexconf::CEngine& m_Engine;
    qexconf::MeasurementLogFile m_MeasurementLog;

public:
    // Tab positions; tab 2 and 3 exist only while a meter is activated.
    enum TabIndex : int { kTabInfo = 0, kTabNetwork = 1, kTabDevice = 2, kTabGeneric = 3 };

    CQEXConfDlg(qexconf::IClock& clock, qexconf::ISerialLine& line, qexconf::IPrompts& prompts,
                QWidget* parent = nullptr);
    ~CQEXConfDlg() override;

    // The engine and what the pages use of it.
    qexconf::CEngine& Engine() { return m_Engine; }
    qexconf::CCommLog& CommLog() { return m_CommLog; }
    qexconf::IPrompts& Prompts() { return m_Prompts; }
    bool SendFrame(int n) { return m_Engine.SendFrame(n); }
    // Polling reads the meter of the generic page, whichever device page starts it.
    void StartPolling(int seconds) override;
    void StopPolling() override { m_Engine.StopPolling(); }
    qexconf::MeasurementLogFile& MeasurementLog() override { return m_MeasurementLog; }

    // An acknowledged address change copied into the device entry of the active row, the
    // meter grid and the three device pages.
    void UpdatePrimaryAddress(std::uint8_t address) override;
    void UpdateSecondaryAddress(const std::string& identification) override;

    // Device tabs: tab 2 with the page that fits the meter, tab 3 with the generic page.
    void ShowDevicePage(qexconf::MeterKind kind);
    void ShowGenericTab();
    void HideGenericTab();
    void CloseDeviceTabs() override;
    std::uint8_t ProtectAddress() const override { return m_nProtectAddress; }

    // IBusListener
    void AnswerShown(const qexconf::BusAnswer& answer) override;
    // The stored entry decoded onto the pages, and its meter's page opened.
    void ListEntryShown(int nEntry, const qexconf::DecodedResponse& entry) override;
    void StatusChanged(const std::string& status) override;
    void AnswerMissing() override;
    void FrameEvaluated(qexconf::AnswerKind kind) override;
    void PollingChanged(bool on) override;
    void PortFailed() override;
    void ResponseTimeElapsed() override;
    // The network page's members and all four baud selectors follow the bus's settings.
    void LineSettingsChanged(const qexconf::LineSettings& settings) override;

    // A stored device entry (the activation, index from 0) shown through the bus.
    void ShowListEntry(int nEntry) { m_Bus.ShowListEntry(nEntry); }
    // Response time-out while a device page is shown: the value cells are emptied.
    void ClearDeviceGridValues();
    // Controls refreshed from their members.
    void RefreshMain();
    void RefreshDataPage();
    void RefreshNetworkPage();

    // IDeviceListHost
    std::optional<qexconf::ShownMeter> MeterOnGenericPage() override;

    CMyTabCtrl* TabCtrl() const;
    QListView* LogList() const;
    QCheckBox* ShowLogBox() const;
    QPushButton* ClearLogButton() const;
    QPushButton* ExitButton() const;
    // The network page's meter grid as the meter list sees it.
    qexconf::IMeterGrid& MeterGrid() { return m_MeterGrid; }
    // The bus: line settings, engine, meter list, scanner, and the routing of every frame.
    qexconf::MeterBus& Bus() override { return m_Bus; }
    // Scan, searches and activation behind the network page's commands.
    qexconf::CNetworkScanner& Scanner() { return *m_Bus.scanner; }

    CDialogInfo* m_pPageInfo = nullptr;
    CDialogDevice* m_pPageDevice = nullptr;
    CDialogQEX* m_pPageQEX = nullptr;
    CDialogData* m_pPageData = nullptr;
    CDialogNOXA* m_pPageNOXA = nullptr;
    // The three device pages in one array: what the window asks of each, it asks of all.
    std::array<qexconf::DevicePage*, 3> m_DevicePages{};

    // Escape and the close box: while the meter list has unsaved changes, only after
    // "Achtung! Sind Sie sicher?".
    void reject() override;

    // The found meters and the meter grid that shows them.
    qexconf::CDeviceList& m_DeviceList;
    // Meter-grid row of the activated meter (device entry m_nActiveRow - 1); 0 for none.
    int& m_nActiveRow;
    // The write-protection telegram goes to this address in primary mode.
    const std::uint8_t m_nProtectAddress = 254;
    std::string& m_strLogFile;
    bool m_bShowLog = false;
    int m_nFullHeight = 0;

private:
    void OnInitDialog();
    void CreatePages();
    void ConnectNetworkCommands();
    void ShowOrHideGenericTab(bool show);
    void OnShowLog();
    void OnClearLog();
    void OnExit();
    void OnPageShown(QWidget* page);
    QPushButton* DefaultButtonOf(QWidget* page) const;
    void SetWindowHeight(int height);

    // The decoded answer or entry on every device page.
    void ShowDecoded(const qexconf::DecodedResponse& response);
    qexconf::PolledMeter MeterOfGenericPage() const;
    void RefreshDevicePages();

    std::unique_ptr<Ui::MainDialog> m_pUi;
    std::unique_ptr<qexconf::CommLogList> m_pLogList;
    std::unique_ptr<qexconf::NetworkPageView> m_pScanView;
};
