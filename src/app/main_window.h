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
#include "network/meter_bus.h"
#include "network/meter_list.h"
#include "network/poll_requests.h"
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
// state every page shares (transaction engine, meter list, active meter row). It is the
// engine's host: the engine reports what happened on the line; the window routes each frame
// and decides what the operator sees. The engine reads the network page's line settings.
class CQEXConfDlg : public QDialog,
                    public qexconf::IEngineHost,
                    public qexconf::IDeviceListHost,
                    public qexconf::IReadoutView,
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
    qexconf::CEngine& Engine() override { return m_Engine; }
    qexconf::CCommLog& CommLog() { return m_CommLog; }
    qexconf::IPrompts& Prompts() { return m_Prompts; }
    bool SendFrame(int n) { return m_Engine.SendFrame(n); }
    // Polling reads the meter of the generic page, whichever device page starts it.
    void StartPolling(int seconds) override;
    void StopPolling() override { m_Engine.StopPolling(); }
    int AddressMode() override { return m_Engine.Settings().addressMode; }
    qexconf::MeasurementLogFile& MeasurementLog() override { return m_MeasurementLog; }

    // Shows the baud rate in the four baud lists (pulse counter, generic, NOXA, network).
    void SyncBaudCombos(const QString& baudText) override;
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

    // IEngineHost
    void PortFailed() override;
    void PollingChanged(bool on) override;
    void TelegramSent() override;
    void PollRequestSent(std::int64_t sinceLastMs) override;
    void FrameReceived(std::span<const std::uint8_t> frame, bool forSearch) override;
    void FrameEvaluated(qexconf::AnswerKind kind) override;
    void ResponseTimeElapsed() override;
    void ResponseTimedOut() override;

    // IReadoutView: a read of several telegrams under way, and its end.
    void ReadoutPartRequested(int part, int expectedParts) override;
    void ReadoutEnded(const qexconf::Readout& readout) override;

    // A frame just received, decoded onto the pages; the active row takes it over.
    void ShowAnswer(std::span<const std::uint8_t> frame);
    // All parts of a readout shown as one answer; the first part stands in the active row.
    void ShowReadout(const qexconf::Readout& readout);
    // A stored device entry (the activation, index from 0) decoded onto the pages with its
    // meter-grid texts, and its meter's page opened.
    void ShowListEntry(int nEntry);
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

    // An entry or an active row beyond the device list is a caller's error: it goes to the
    // communication log and nothing is shown.
    void ReportOutsideTheList(const std::string& what);
    // The decoded answer on every device page and, unless told otherwise, in the
    // measurement log.
    void ShowDecoded(const qexconf::DecodedResponse& response, bool logged = true);
    // What becomes of an answer (one telegram, or the first of a read of several): shown
    // and logged, shown only (a late answer to a poll request that has had its line), or
    // not shown at all (another meter answered the poll request, which is logged as
    // unanswered).
    enum class AnswerUse { ShownAndLogged, ShownOnly, NotShown };
    AnswerUse UseOfAnswer(std::span<const std::uint8_t> frame);
    // The line of a poll request that brought no values of the polled meter.
    void LogPollOutcome(std::optional<qexconf::PollOutcome> outcome);
    qexconf::PolledMeter MeterOfGenericPage() const;
    // The status field says how often polling really runs when that is longer than set.
    void ShowPollInterval();
    void ClearPollInterval();
    void RefreshDevicePages();

    qexconf::PollRequests m_PollRequests;
    // The text about the stretched poll interval last put into the status field.
    std::string m_strPollIntervalStatus;

    std::unique_ptr<Ui::MainDialog> m_pUi;
    std::unique_ptr<qexconf::CommLogList> m_pLogList;
    std::unique_ptr<qexconf::NetworkPageView> m_pScanView;
};
