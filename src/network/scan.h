#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "link/engine.h"
#include "link/proc.h"
#include "link/telegrams.h"
#include "link/timing.h"
#include "network/line_diagnosis.h"
#include "network/meter_list.h"

namespace qexconf {

// What the scan tries now and how long it will still take by the waits of its mode, for the
// progress bar and the command line.
struct ScanProgress {
    std::string step;    // "Adresse 17", "Maske FFFFFF78"; empty when the scan has ended
    std::string target;  // only the address or mask: "17", "FFFFFF78"
    int secondsLeft = 0;
};

// "Adresse 17, noch 0:42"; empty for an ended scan.
std::string ScanProgressText(const ScanProgress& progress);
// "Kollision an Adresse 20": more than one meter answered the scan there.
std::string AddressCollisionText(const std::string& address);
// Minutes and seconds: "0:42", "8:20".
std::string TimeLeftText(int seconds);

// What the scan, the searches and the activation work with of their bus: the one line
// settings, which they read and change (the baud rate of each step of a search at every
// rate, Sekundär after a selection), the status text, and a stored list entry shown. The
// bus implements it and tells its listeners of every change.
class IScanBus {
public:
    virtual ~IScanBus() = default;

    virtual const LineSettings& Settings() const = 0;
    // An index into kBaudRates; one out of the table is ignored.
    virtual void SetBaudIndex(int baudIndex) = 0;
    // 0 "Primär", 1 "Sekundär".
    virtual void SetAddressMode(int addressMode) = 0;
    virtual void SetStatus(const std::string& status) = 0;
    // The stored entry (index from 0) decoded and shown on its page.
    virtual void ShowListEntry(int nEntry) = 0;
};

// What the scan, the searches and the activation show on and need of the network page and
// the main window (the line settings and the status are the bus's, see IScanBus). The window
// implements it over the network page, the command line over its session; the members named are the
// network page's. All calls come on the event loop's thread; the workers' requests are plain calls
// that complete before the worker goes on.
class IScanView {
public:
    virtual ~IScanView() = default;

    // Controls into members with the page's checks, and members back into the controls.
    virtual void TakeOverFields() {}
    virtual void RefreshControls() {}
    // The workers' refresh request: m_strSearchMask into m_strSearchId, then all controls.
    virtual void RefreshRequest() = 0;

    // m_nSearchAddress ("Prim. Adr."), m_strSearchId ("ID"), m_strSearchMask.
    virtual std::uint8_t SearchAddress() const = 0;
    virtual void SetSearchAddress(std::uint8_t address) = 0;
    virtual std::string SearchId() const = 0;
    virtual void SetSearchId(const std::string& id) = 0;
    virtual void SetSearchMask(const std::string& mask) = 0;

    virtual void SetProgressRange(int low, int high) = 0;
    virtual void SetProgressPosition(int position) = 0;
    // Enable state of "Start", "Stop" and "Suchen".
    virtual void EnableScanButtons(bool start, bool stop, bool search) = 0;
    virtual void CloseDeviceTabs() = 0;

    // The page's "Schnell" check box: the scan and the searches wait as long as the wire
    // needs instead of the fixed time-outs. Read after the fields were taken over.
    virtual bool FastScan() const { return false; }
    // The address or mask tried now and the time left; an empty step at the end of a scan.
    virtual void ShowProgress(const ScanProgress& /*progress*/) {}

    // The page's "alle Baudraten" check box: the single search tries every rate of the baud
    // list until a meter answers. Read after the fields were taken over.
    virtual bool AllBaudRates() const { return false; }
    // Meters sharing a number that the secondary search could not select one by one,
    // "Kollision: 77777777 nicht einzeln auswählbar (versucht: …)"; the communication log
    // has the line too.
    virtual void ShowStillColliding(const std::string& /*text*/) {}
};

// The order in which "alle Baudraten" tries the rates: the chosen one, then the others
// from 2400 baud outward.
std::vector<int> BaudSearchOrder(int chosenIndex);

// Fast mode's margin for the converter before one is measured, and through a gateway.
inline constexpr int kNetworkAnswerMarginMs = 150;

// Primary addresses the scan asks.
inline constexpr int kFirstScanAddress = 1;
inline constexpr int kLastScanAddress = 250;
// The secondary search varies the eight digits of the identification number.
inline constexpr int kIdentificationDigits = 8;
inline constexpr std::uint8_t kWildcardDigit = 0x0F;

// The search mask of the digits, most significant first, each "%1X" (F is the wildcard).
std::string SearchMaskText(const std::array<std::uint8_t, kIdentificationDigits>& digits);

// The bus scan, the secondary search, the single-meter search and the activation of a meter
// of the network page. Owns the Procs that run them; destroying it cancels them.
class CNetworkScanner {
public:
    CNetworkScanner(CEngine& engine, CDeviceList& list, IScanBus& bus, IScanView& view);
    CNetworkScanner(const CNetworkScanner&) = delete;
    CNetworkScanner& operator=(const CNetworkScanner&) = delete;

    // "Start": primary scan of firstAddress ... lastAddress (the page always scans
    // 1 ... 250) or, in Sekundär mode, the secondary search. False when a scan's worker
    // is still running (its end has not come yet); nothing is done then.
    bool Start(int firstAddress = kFirstScanAddress, int lastAddress = kLastScanAddress);
    // "Stop": the worker finishes its current wait and ends the scan itself.
    void Stop();
    // From "Start" until "Stop" or the end of the scan; the worker may still be finishing.
    bool Running() const { return m_bRunning; }
    // True until the scan's worker has run its end of scan.
    bool ScanWorkerRunning() const { return m_ScanProc.Running(); }

    // "Suchen" by m_nSearchAddress (Primär) or m_strSearchId (Sekundär). Does nothing while
    // a scan runs, as its button is disabled then.
    void Search();
    bool SearchWorkerRunning() const { return m_SearchProc.Running(); }
    // The rate at which the last search with "alle Baudraten" found its meter, or -1.
    int FoundBaudIndex() const { return m_nFoundBaudIndex; }

    // Double click on a meter-grid row that is not edited in place.
    void ActivateByDoubleClick(int row);
    // "Aktivieren" for the grid's current row. A row whose identification number the list
    // holds more than once (twins), or any row with fullAddress, is selected with its whole
    // secondary address from its columns, so that the meter answers alone.
    void Activate(int row, bool fullAddress = false);
    bool ActivationRunning() const { return m_ActivateProc.Running(); }

    // Margin for the latency of the converter in fast mode. Without one set here it follows
    // the link: the latency measured in the first answers of a run, at least 30 ms, or
    // 150 ms through a gateway.
    void SetAnswerMarginMs(int ms) { m_nMarginMs = ms; }
    int AnswerMarginMs() const;

    // What the last scan or search learnt of the line itself: the same bytes at every
    // address, the converter's echo and latency, line errors; and the addresses at which
    // meters collided (the primary scan names them in the log at its end).
    const LineDiagnosis& Diagnosis() const { return m_LineDiagnosis; }
    // "Kollision an Adresse 20" for each address of the last primary scan at which several
    // meters answered at once; none after a secondary search, which narrows colliding
    // wildcards down and names the numbers still colliding itself.
    const std::vector<std::string>& Collisions() const { return m_Collisions; }

private:
    Proc PrimaryScanProc(int firstAddress, int lastAddress);
    Proc SecondarySearchProc();
    Proc SearchIdProc();
    Proc SearchEveryRateProc();
    // The end of the secondary search, whether it went through or was stopped.
    void EndSecondarySearch();
    // Meters that a separation of twins could not select one by one, to the log and view.
    void ReportStillColliding(const std::string& text);
    // The manufacturers of the list before the search and of the meters listed since.
    std::vector<std::string> KnownManufacturers() const;
    // What a search at this rate costs when nobody answers.
    std::int64_t SilentMsAt(int baudIndex, bool secondary) const;
    // The rate of this step chosen and shown, with the time the rates still to try take.
    void ShowRateStep(const std::vector<int>& order, std::size_t step, bool secondary);
    Proc ActivateProc(int row, bool fullAddress);
    Telegram RowSelection(int row, bool fullAddress) const;
    void StopResponseTimer();
    // The scan's running state, and the engine's silence with it.
    void SetRunning(bool running);
    bool SendSelection(const std::string& identification);
    // Sends with the timing of the scan's mode; every other sender keeps the standard one.
    bool SendWithScanTiming(const std::function<bool()>& send);
    bool SendScanTelegram(std::span<const std::uint8_t> telegram);
    bool SendScanReqUd2(std::uint8_t address);
    void TakeOverTiming();
    // The margin in force, in the communication log once per fast run.
    void LogAnswerMargin();
    // The target's exchange to the diagnosis; true when its garbled answer belongs to the
    // same bytes at every address, which the status then names instead of a collision.
    bool DiagnoseAnswer(const std::string& target, bool valid);
    // The run's findings on the line, at its end, to the communication log and the status.
    void ReportLineDiagnosis();
    ExchangeWaits Waits() const;
    // What ends a wait for an answer: the event itself, or in fast mode the end of the
    // exchange, after which the caller looks at the event.
    CEvent& AnswerEvent(CEvent& event);
    void ShowSearchProgress(const std::array<std::uint8_t, kIdentificationDigits>& digits,
                            int level, int separationProbesLeft, const std::string& step);
    int T() const { return m_Engine.m_nResponseTimeout; }

    CEngine& m_Engine;
    CDeviceList& m_List;
    IScanBus& m_Bus;
    IScanView& m_View;
    AnswerTiming m_Timing;
    bool m_bRunning = false;
    int m_nMarginMs = -1;  // -1: follows the link
    int m_nFoundBaudIndex = -1;
    std::vector<std::string> m_ManufacturersBefore;
    bool m_bMarginLogged = true;
    LineDiagnosis m_LineDiagnosis;
    std::vector<std::string> m_Collisions;
    Proc m_ScanProc;
    Proc m_SearchProc;
    Proc m_ActivateProc;
};

}  // namespace qexconf
