#include "scan.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <set>

#include "link/telegrams.h"
#include "network/twin_separation.h"

namespace qexconf {

namespace {

constexpr std::uint8_t kIdleSearchAddress = 254;
constexpr const char* kIdleSearchMask = "00000000";
constexpr int kLastDigit = 9;

// The "Primär" cell read as a decimal number from its leading digits (0 if there are none)
// and kept as the one address byte that goes on the line.
std::uint8_t LeadingAddress(const std::string& text) {
    unsigned value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            break;
        }
        value = (value * 10 + static_cast<unsigned>(c - '0')) & 0xFFu;
    }
    return static_cast<std::uint8_t>(value);
}

// The digits of the secondary search, most significant first: the digit at the level is
// the one tried, those right of it are fixed, those left of it wildcards.
class SearchDigits {
public:
    SearchDigits() {
        m_Digits.fill(kWildcardDigit);
        Digit(m_nLevel) = 0;
    }
    const std::array<std::uint8_t, kIdentificationDigits>& Digits() const { return m_Digits; }
    int Level() const { return m_nLevel; }
    std::uint8_t Tried() const { return m_Digits[static_cast<std::size_t>(m_nLevel)]; }

    // Several meters matched: the digit left of the level is tried from 0. False when all
    // eight digits are fixed already.
    bool Narrow() {
        if (m_nLevel == 0) {
            return false;
        }
        --m_nLevel;
        Digit(m_nLevel) = 0;
        WildcardsLeftOf(m_nLevel);
        return true;
    }
    void Increment() { ++Digit(m_nLevel); }
    // Identification numbers are BCD: after the 9 of a level the level above moves on.
    // False when the most significant digit has passed its 9: the search is through.
    bool Carry() {
        while (Digit(m_nLevel) > kLastDigit) {
            if (m_nLevel == kIdentificationDigits - 1) {
                return false;
            }
            ++m_nLevel;
            ++Digit(m_nLevel);
            WildcardsLeftOf(m_nLevel);
        }
        return true;
    }

private:
    std::uint8_t& Digit(int position) { return m_Digits[static_cast<std::size_t>(position)]; }
    void WildcardsLeftOf(int position) {
        for (int i = 0; i < position; ++i) {
            Digit(i) = kWildcardDigit;
        }
    }

    std::array<std::uint8_t, kIdentificationDigits> m_Digits{};
    int m_nLevel = kIdentificationDigits - 1;
};

// A meter-grid cell of one to three decimal digits (version, medium) as its number.
std::optional<int> SmallNumber(const std::string& text) {
    if (text.empty() || text.size() > 3 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    return std::stoi(text);
}

// The meter the list took last, as the separation of twins needs it.
std::optional<TwinSeparation::Meter> LastListedMeter(const CDeviceList& list) {
    if (list.Count() == 0) {
        return std::nullopt;
    }
    const IMeterGrid& grid = list.Grid();
    const std::optional<int> version = SmallNumber(grid.TextMatrix(list.Count(), kMeterColVersion));
    const std::optional<int> medium = SmallNumber(grid.TextMatrix(list.Count(), kMeterColMedium));
    if (!version || !medium) {
        return std::nullopt;
    }
    return TwinSeparation::Meter{grid.TextMatrix(list.Count(), kMeterColManufacturer), *version,
                                 *medium};
}

// The manufacturers of the list's meters, each once, that a selection can carry.
std::vector<std::string> ListedManufacturers(const CDeviceList& list) {
    std::vector<std::string> manufacturers;
    for (int row = 1; row <= list.Count(); ++row) {
        const std::string text = list.Grid().TextMatrix(row, kMeterColManufacturer);
        if (ManufacturerCode(text) &&
            std::find(manufacturers.begin(), manufacturers.end(), text) == manufacturers.end()) {
            manufacturers.push_back(text);
        }
    }
    return manufacturers;
}

// The selection of the search's mask with the fields the separation of twins has come to.
Telegram SearchSelection(const std::string& mask, const TwinSeparation& separation) {
    if (!separation.Active()) {
        return BuildSelectSecondary(mask);
    }
    const TwinSeparation::Selection fields = separation.Current();
    if (fields.manufacturer) {
        return BuildSelectSecondary(
            SecondaryAddress{mask, *fields.manufacturer, fields.version, fields.medium});
    }
    return BuildSelectSecondary(mask, fields.version, fields.medium);
}

int SecondsLeft(std::int64_t ms) {
    return static_cast<int>((std::max<std::int64_t>(ms, 0) + 999) / 1000);
}

}  // namespace

std::string AddressCollisionText(const std::string& address) {
    return "Kollision an Adresse " + address;
}

std::string TimeLeftText(int seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%d:%02d", seconds / 60, seconds % 60);
    return text;
}

std::string ScanProgressText(const ScanProgress& progress) {
    if (progress.step.empty()) {
        return {};
    }
    return progress.step + ", noch " + TimeLeftText(progress.secondsLeft);
}

std::string SearchMaskText(const std::array<std::uint8_t, kIdentificationDigits>& digits) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string mask;
    for (const std::uint8_t digit : digits) {
        mask += kHex[digit & 0x0F];
    }
    return mask;
}

CNetworkScanner::CNetworkScanner(CEngine& engine, CDeviceList& list, IScanBus& bus, IScanView& view)
    : m_Engine(engine), m_List(list), m_Bus(bus), m_View(view) {}

void CNetworkScanner::StopResponseTimer() {
    m_Engine.StopResponseTimer();
}

void CNetworkScanner::TakeOverTiming() {
    m_Timing.fast = m_View.FastScan();
    m_Engine.ResetConverterLatency();
    m_bMarginLogged = !m_Timing.fast;
    m_Timing.answerMarginMs = AnswerMarginMs();
}

int CNetworkScanner::AnswerMarginMs() const {
    if (m_nMarginMs >= 0) {
        return m_nMarginMs;
    }
    const int base =
        m_Engine.LineThroughNetwork() ? kNetworkAnswerMarginMs : kDefaultAnswerMarginMs;
    return std::max(base, m_Engine.MeasuredConverterLatencyMs());
}

void CNetworkScanner::LogAnswerMargin() {
    if (m_bMarginLogged) {
        return;
    }
    m_bMarginLogged = true;
    std::string line =
        "Schnell: Zuschlag für Pegelwandler " + std::to_string(AnswerMarginMs()) + " ms";
    if (m_nMarginMs < 0 && m_Engine.MeasuredConverterLatencyMs() > 0) {
        line += " (gemessene Verzögerung " + std::to_string(m_Engine.MeasuredConverterLatencyMs()) +
                " ms)";
    } else if (m_nMarginMs < 0 && m_Engine.LineThroughNetwork()) {
        line += " (Gateway)";
    }
    m_Engine.Log().AddLine(line, true);
}

bool CNetworkScanner::DiagnoseAnswer(const std::string& target, bool valid) {
    // The engine keeps a garbled answer's bytes until the next telegram.
    const std::span<const std::uint8_t> bytes =
        m_Engine.m_bCollision ? m_Engine.Received() : std::span<const std::uint8_t>{};
    m_LineDiagnosis.TargetAnswered(target, bytes, valid);
    if (!m_LineDiagnosis.LastIsLineFault()) {
        return false;
    }
    m_Bus.SetStatus(m_LineDiagnosis.SameBytesTexts().back());
    return true;
}

void CNetworkScanner::ReportLineDiagnosis() {
    const LineFigures figures = m_Engine.LineFiguresSinceReset();
    m_LineDiagnosis.TakeLineFigures(figures.echoesRemoved > 0,
                                    figures.latencyMeasured ? figures.converterLatencyMs : 0,
                                    figures.lineErrors);
    for (const std::string& line : m_LineDiagnosis.Lines()) {
        m_Engine.Log().AddLine(line, true);
    }
    const std::vector<std::string> faults = m_LineDiagnosis.SameBytesTexts();
    if (!faults.empty()) {
        m_Bus.SetStatus(faults.front());
    }
}

ExchangeWaits CNetworkScanner::Waits() const {
    return ExchangeWaits(m_Timing, m_Engine.LineBaud(), T());
}

CEvent& CNetworkScanner::AnswerEvent(CEvent& event) {
    return m_Timing.fast ? m_Engine.m_ExchangeEndEvent : event;
}

bool CNetworkScanner::SendWithScanTiming(const std::function<bool()>& send) {
    if (m_Timing.fast) {
        m_Timing.answerMarginMs = AnswerMarginMs();
        if (m_Engine.ConverterLatencyMeasured()) {
            LogAnswerMargin();
        }
    }
    const AnswerTiming previous = m_Engine.GetAnswerTiming();
    m_Engine.SetAnswerTiming(m_Timing);
    m_Engine.m_ExchangeEndEvent.Reset();
    const bool sent = send();
    m_Engine.SetAnswerTiming(previous);
    return sent;
}

bool CNetworkScanner::SendScanTelegram(std::span<const std::uint8_t> telegram) {
    return SendWithScanTiming([&]() { return m_Engine.SendTelegram(telegram); });
}

bool CNetworkScanner::SendScanReqUd2(std::uint8_t address) {
    return SendWithScanTiming([&]() { return m_Engine.SendReqUd2(address); });
}

void CNetworkScanner::ShowSearchProgress(
    const std::array<std::uint8_t, kIdentificationDigits>& digits, int level,
    int separationProbesLeft, const std::string& step) {
    // The rest of the search if no further meters collide: the digits still to try on this
    // level and on every level above it, each a selection nobody answers.
    int probes = 1 + separationProbesLeft;
    for (int i = level; i < kIdentificationDigits; ++i) {
        probes += kLastDigit - std::min<int>(digits[static_cast<std::size_t>(i)], kLastDigit);
    }
    const ExchangeWaits waits = Waits();
    const int reaction = waits.Fast() ? waits.NoAnswerMs(BuildSelectSecondary("").size()) : T() / 2;
    const std::int64_t probeMs = waits.PauseMs(T() / 10) + reaction;
    m_View.ShowProgress({step, SearchMaskText(digits), SecondsLeft(probes * probeMs)});
}

bool CNetworkScanner::Start(int firstAddress, int lastAddress) {
    if (m_ScanProc.Running()) {
        return false;
    }
    // A single search or an activation still waiting would send into the scan.
    m_SearchProc.Cancel();
    m_ActivateProc.Cancel();

    m_View.TakeOverFields();
    TakeOverTiming();
    m_Engine.StopPolling();
    m_Bus.SetStatus("");
    m_View.EnableScanButtons(false, true, false);
    m_View.RefreshControls();
    m_View.CloseDeviceTabs();
    // The list about to be cleared is the installation as known: its manufacturers are the
    // candidates for twins the search cannot tell apart otherwise.
    m_ManufacturersBefore = ListedManufacturers(m_List);
    m_List.ClearDeviceList();
    m_LineDiagnosis = LineDiagnosis{};
    m_Collisions.clear();
    m_Engine.ResetLineFigures();
    m_Engine.m_bSearchActive = true;
    SetRunning(true);
    if (!SendScanTelegram(BuildSndNkeToAll())) {
        SetRunning(false);
        m_View.EnableScanButtons(true, false, true);
        m_View.SetSearchAddress(kIdleSearchAddress);
        m_View.SetProgressPosition(0);
        m_View.SetSearchId(kIdleSearchMask);
        m_View.RefreshControls();
    }
    // The worker starts even after a failed SND_NKE: it finds the flag cleared and only
    // runs its end of scan.
    if (m_Bus.Settings().addressMode == kAddressModeSecondary) {
        m_View.SetProgressRange(0, kLastDigit);
        m_ScanProc = SecondarySearchProc();
    } else {
        m_View.SetProgressRange(0, kLastScanAddress);
        m_ScanProc = PrimaryScanProc(firstAddress, lastAddress);
    }
    return true;
}

void CNetworkScanner::SetRunning(bool running) {
    m_bRunning = running;
    m_Engine.SetScanJudgesSilence(running);
}

void CNetworkScanner::Stop() {
    if (!m_ScanProc.Running()) {
        return;
    }
    StopResponseTimer();
    SetRunning(false);
    m_View.EnableScanButtons(false, false, false);
}

Proc CNetworkScanner::PrimaryScanProc(int firstAddress, int lastAddress) {
    // The meters settle after the SND_NKE before they are asked.
    co_await Pause(m_Engine.Clock(), Waits().PauseMs(T() / 5));
    const int first = std::max(firstAddress, 0);
    const int last = std::min(lastAddress, kLastScanAddress);
    for (int address = first; address <= last && m_bRunning; ++address) {
        const auto a = static_cast<std::uint8_t>(address);
        m_View.SetProgressPosition(address);
        m_View.SetSearchAddress(a);
        m_View.RefreshRequest();
        const ExchangeWaits waits = Waits();
        const int silentMs = waits.Fast() ? waits.NoAnswerMs(kShortFrameLength) : T();
        m_View.ShowProgress({"Adresse " + std::to_string(address), std::to_string(address),
                             SecondsLeft(std::int64_t{last - address + 1} * silentMs)});
        m_Engine.m_ResponseEvent.Reset();
        if (!SendScanReqUd2(a)) {
            break;
        }
        // A meter that answered has been listed by the time the event is set; a silent
        // address costs the whole time-out, in fast mode the no-answer time of the wire.
        (void)co_await AnswerEvent(m_Engine.m_ResponseEvent).Wait(T());
        DiagnoseAnswer(std::to_string(address), m_Engine.m_ResponseEvent.IsSet());
    }
    StopResponseTimer();
    LogAnswerMargin();
    ReportLineDiagnosis();
    for (const std::string& address : m_LineDiagnosis.CollidedTargets()) {
        m_Collisions.push_back(AddressCollisionText(address));
        m_Engine.Log().AddLine(m_Collisions.back(), true);
    }
    SetRunning(false);
    m_View.EnableScanButtons(true, false, true);
    m_View.SetSearchAddress(kIdleSearchAddress);
    m_View.SetProgressPosition(0);
    m_View.ShowProgress({});
    m_View.RefreshRequest();
}

Proc CNetworkScanner::SecondarySearchProc() {
    co_await Pause(m_Engine.Clock(), Waits().PauseMs(T() / 5));
    SearchDigits digits;
    TwinSeparation separation;
    while (m_bRunning) {
        const std::string mask = SearchMaskText(digits.Digits());
        m_View.SetSearchMask(mask);
        m_View.RefreshRequest();
        ShowSearchProgress(digits.Digits(), digits.Level(), separation.ProbesLeft(),
                           separation.StepText(mask));
        co_await Pause(m_Engine.Clock(), Waits().PauseMs(T() / 10));
        m_Engine.m_AckEvent.Reset();
        if (!SendScanTelegram(SearchSelection(mask, separation))) {
            break;
        }
        // Any reaction to the selection (E5, several E5 on top of each other, a line error)
        // means at least one meter matches the mask.
        (void)co_await AnswerEvent(m_Engine.m_AckEvent).Wait(T() / 2);
        const bool reacted = m_Engine.m_AckEvent.IsSet();
        bool collided = false;
        if (reacted) {
            co_await Pause(m_Engine.Clock(), Waits().PauseMs(T() / 10));
            m_Engine.m_ResponseEvent.Reset();
            if (!SendScanTelegram(BuildReqUd2(kAddressSelected))) {
                break;
            }
            // Without a valid answer the selected meters collided.
            (void)co_await AnswerEvent(m_Engine.m_ResponseEvent).Wait(2 * T());
            collided = !m_Engine.m_ResponseEvent.IsSet();
        }
        // The same bytes at every mask are no meters to narrow down to.
        collided = !DiagnoseAnswer(mask, !collided) && collided;
        if (separation.Active()) {
            const bool listed = reacted && !collided;
            separation.Next(reacted, collided, listed ? LastListedMeter(m_List) : std::nullopt);
            if (separation.Active()) {
                continue;
            }
            ReportStillColliding(separation.StillCollidingText(mask));
        } else if (collided) {
            // Several meters match: one digit more is fixed. With all eight fixed the meters
            // share their number, and only medium, version and manufacturer can tell them
            // apart.
            if (!digits.Narrow()) {
                separation.Begin(KnownManufacturers());
            }
            continue;
        }
        digits.Increment();
        m_View.SetProgressPosition(digits.Tried());
        m_View.RefreshRequest();
        if (!digits.Carry()) {
            break;
        }
    }
    EndSecondarySearch();
}

void CNetworkScanner::ReportStillColliding(const std::string& text) {
    if (!text.empty()) {
        m_Engine.Log().AddLine(text, true);
        m_View.ShowStillColliding(text);
    }
}

std::vector<std::string> CNetworkScanner::KnownManufacturers() const {
    std::vector<std::string> manufacturers = m_ManufacturersBefore;
    for (const std::string& manufacturer : ListedManufacturers(m_List)) {
        if (std::find(manufacturers.begin(), manufacturers.end(), manufacturer) ==
            manufacturers.end()) {
            manufacturers.push_back(manufacturer);
        }
    }
    return manufacturers;
}

void CNetworkScanner::EndSecondarySearch() {
    StopResponseTimer();
    LogAnswerMargin();
    ReportLineDiagnosis();
    SetRunning(false);
    m_View.SetProgressPosition(0);
    m_View.ShowProgress({});
    m_View.SetSearchMask(kIdleSearchMask);
    m_View.RefreshRequest();
    m_View.EnableScanButtons(true, false, true);
}

void CNetworkScanner::Search() {
    if (m_bRunning || m_ScanProc.Running()) {
        return;
    }
    m_ActivateProc.Cancel();
    m_SearchProc.Cancel();
    m_View.TakeOverFields();
    TakeOverTiming();
    m_Engine.StopPolling();
    m_Bus.SetStatus("");
    m_View.RefreshControls();
    m_View.CloseDeviceTabs();
    m_List.ClearDeviceList();
    m_Engine.m_bSearchActive = true;
    m_nFoundBaudIndex = -1;
    if (m_View.AllBaudRates()) {
        m_SearchProc = SearchEveryRateProc();
    } else if (m_Bus.Settings().addressMode == kAddressModeSecondary) {
        SendScanTelegram(BuildSndNkeToAll());
        m_SearchProc = SearchIdProc();
    } else {
        // 254 reaches every meter, so a single meter is found whatever its address.
        SendScanTelegram(BuildReqUd2(m_View.SearchAddress()));
    }
}

Proc CNetworkScanner::SearchIdProc() {
    co_await Pause(m_Engine.Clock(), Waits().PauseMs(T() / 5));
    m_Engine.m_AckEvent.Reset();
    if (!SendScanTelegram(BuildSelectSecondary(m_View.SearchId()))) {
        co_return;
    }
    // Without an acknowledgement the time-out of the selection is reported by the engine.
    (void)co_await AnswerEvent(m_Engine.m_AckEvent).Wait(T() / 3);
    if (!m_Engine.m_AckEvent.IsSet()) {
        co_return;
    }
    co_await Pause(m_Engine.Clock(), Waits().PauseMs(T() / 10));
    SendScanTelegram(BuildReqUd2(kAddressSelected));
}

std::vector<int> BaudSearchOrder(int chosenIndex) {
    static constexpr int kFromTheMiddle[] = {3, 4, 2, 5, 1, 6, 0, 7};
    std::vector<int> order;
    if (chosenIndex >= 0 && chosenIndex < kBaudRateCount) {
        order.push_back(chosenIndex);
    }
    for (const int index : kFromTheMiddle) {
        if (index != chosenIndex) {
            order.push_back(index);
        }
    }
    return order;
}

Proc CNetworkScanner::SearchEveryRateProc() {
    // A meter left at another rate hears only noise at the wrong one: each rate gets the
    // whole single search, and the first that finds the meter is kept.
    const int chosen = m_Bus.Settings().baudIndex;
    const bool secondary = m_Bus.Settings().addressMode == kAddressModeSecondary;
    const std::string identification = m_View.SearchId();
    const std::uint8_t address = m_View.SearchAddress();
    const std::vector<int> order = BaudSearchOrder(chosen);
    for (std::size_t step = 0; step < order.size(); ++step) {
        const int baudIndex = order[step];
        ShowRateStep(order, step, secondary);
        // Each rate is a search of its own: the silence at the rate before is no news.
        m_Bus.SetStatus("");
        m_Engine.m_bSearchActive = true;
        m_Engine.m_ResponseEvent.Reset();
        if (secondary) {
            if (!SendScanTelegram(BuildSndNkeToAll())) {
                break;
            }
            co_await Pause(m_Engine.Clock(), Waits().PauseMs(T() / 5));
            m_Engine.m_AckEvent.Reset();
            if (!SendScanTelegram(BuildSelectSecondary(identification))) {
                break;
            }
            (void)co_await AnswerEvent(m_Engine.m_AckEvent).Wait(T() / 3);
            if (m_Engine.m_AckEvent.IsSet()) {
                co_await Pause(m_Engine.Clock(), Waits().PauseMs(T() / 10));
                if (!SendScanTelegram(BuildReqUd2(kAddressSelected))) {
                    break;
                }
                (void)co_await AnswerEvent(m_Engine.m_ResponseEvent).Wait(T());
            }
        } else {
            if (!SendScanTelegram(BuildReqUd2(address))) {
                break;
            }
            (void)co_await AnswerEvent(m_Engine.m_ResponseEvent).Wait(T());
        }
        // Garbled answers are meters too: at this rate, several of them.
        if (m_Engine.m_ResponseEvent.IsSet() || m_Engine.m_bCollision) {
            m_nFoundBaudIndex = baudIndex;
            break;
        }
    }
    m_View.ShowProgress({});
    if (m_nFoundBaudIndex < 0) {
        m_Bus.SetBaudIndex(chosen);
    }
}

std::int64_t CNetworkScanner::SilentMsAt(int baudIndex, bool secondary) const {
    // A rate nobody answers at costs the selection's or the request's whole wait.
    const BaudRate& rate = kBaudRates[baudIndex];
    const ExchangeWaits waits(m_Timing, rate.baud, rate.responseTimeoutMs);
    const int t = rate.responseTimeoutMs;
    if (!secondary) {
        return waits.Fast() ? waits.NoAnswerMs(kShortFrameLength) : t;
    }
    const std::size_t selection = BuildSelectSecondary("").size();
    return waits.NoAnswerMs(kShortFrameLength) + waits.PauseMs(t / 5) +
           (waits.Fast() ? waits.NoAnswerMs(selection) : t / 3);
}

void CNetworkScanner::ShowRateStep(const std::vector<int>& order, std::size_t step,
                                   bool secondary) {
    std::int64_t leftMs = 0;
    for (std::size_t later = step; later < order.size(); ++later) {
        leftMs += SilentMsAt(order[later], secondary);
    }
    const int baudIndex = order[step];
    m_Bus.SetBaudIndex(baudIndex);
    m_View.ShowProgress({std::string("Baudrate ") + kBaudRates[baudIndex].text,
                         kBaudRates[baudIndex].text, SecondsLeft(leftMs)});
}

void CNetworkScanner::ActivateByDoubleClick(int row) {
    if (m_bRunning) {
        return;
    }
    m_View.TakeOverFields();
    if (row <= 0 || row > m_List.Count()) {
        return;
    }
    m_ActivateProc.Cancel();
    m_List.m_nActiveRow = row;
    m_Engine.StopPolling();
    m_View.CloseDeviceTabs();
    const IMeterGrid& grid = m_List.Grid();
    // A row without a manufacturer never answered: only its typed number can reach it.
    if (grid.TextMatrix(row, kMeterColManufacturer).empty()) {
        m_Bus.SetAddressMode(kAddressModeSecondary);
        m_View.RefreshControls();
    }
    if (m_Bus.Settings().addressMode == kAddressModeSecondary) {
        m_Engine.SendTelegram(RowSelection(row, false));
    }
    m_Bus.ShowListEntry(row - 1);
}

Telegram CNetworkScanner::RowSelection(int row, bool fullAddress) const {
    const IMeterGrid& grid = m_List.Grid();
    const std::string identification = grid.TextMatrix(row, kMeterColSecondary);
    int sharing = 0;
    for (int other = 1; other <= m_List.Count(); ++other) {
        sharing += grid.TextMatrix(other, kMeterColSecondary) == identification ? 1 : 0;
    }
    const auto byteOf = [](const std::string& text) -> std::optional<std::uint8_t> {
        const std::optional<int> value = SmallNumber(text);
        return value && *value <= 0xFF
                   ? std::optional<std::uint8_t>(static_cast<std::uint8_t>(*value))
                   : std::nullopt;
    };
    const std::string manufacturer = grid.TextMatrix(row, kMeterColManufacturer);
    const auto version = byteOf(grid.TextMatrix(row, kMeterColVersion));
    const auto medium = byteOf(grid.TextMatrix(row, kMeterColMedium));
    // A row typed in by hand has nothing but the number to select it by.
    if ((sharing < 2 && !fullAddress) || !ManufacturerCode(manufacturer) || !version || !medium) {
        return BuildSelectSecondary(identification);
    }
    return BuildSelectSecondary(SecondaryAddress{identification, manufacturer, *version, *medium});
}

void CNetworkScanner::Activate(int row, bool fullAddress) {
    if (m_bRunning) {
        return;
    }
    m_View.TakeOverFields();
    m_Bus.SetStatus("");
    m_View.RefreshControls();
    if (row <= 0 || row > m_List.Count()) {
        return;
    }
    m_List.m_nActiveRow = row;
    m_Engine.StopPolling();
    m_View.CloseDeviceTabs();
    m_ActivateProc = ActivateProc(row, fullAddress);
}

Proc CNetworkScanner::ActivateProc(int row, bool fullAddress) {
    // The cells are read now: the row may be edited or deleted during the pause.
    const std::string primary = m_List.Grid().TextMatrix(row, kMeterColPrimary);
    const Telegram selection = RowSelection(row, fullAddress);
    if (m_Bus.Settings().addressMode == kAddressModeSecondary) {
        m_Engine.SendTelegram(selection);
        // The selected meter needs a moment before it takes the REQ_UD2 to 253.
        co_await Pause(m_Engine.Clock(), T() / 10);
    }
    m_Engine.m_bSearchActive = false;
    m_Engine.SendReqUd2(LeadingAddress(primary));
}

}  // namespace qexconf
