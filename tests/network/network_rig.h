/*
 * Joins a complete MeterBus to a simulated bus and plays each of the faces it reports to: bus
 * listener, scan view and host of the meter list. A test sets the public fields the scan reads,
 * such as fastScan or searchMask, starts an action through scanner, list or meterBus, and lets
 * clock run. The callbacks only record what they were told, apart from RefreshRequest and
 * StopPolling, which also act. What was sent is read from the bus traffic, what was shown from the
 * recorded fields.
 */
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "link/clock.h"
#include "link/comm_log.h"
#include "link/engine.h"
#include "network/meter_bus.h"
#include "network/meter_grid.h"
#include "network/meter_list.h"
#include "network/scan.h"
#include "operator/prompts.h"
#include "sim/bus.h"
#include "sim/bus_file.h"

namespace qexconf::testing {

// The main window and the network page reduced to what the scan, the searches and the
// meter list touch, over the simulated bus on virtual time.
class NetworkRig : public IBusListener, public IScanView, public IDeviceListHost {
public:
    // Members are set up in the order they are declared, not the order written here: the bus needs
    // the clock, MeterBus needs the bus, grid and prompts, and the references point into MeterBus.
    explicit NetworkRig(std::string_view busText)
        : bus(Load(busText, clock)),
          meterBus(clock, *bus, BusFaces{grid, prompts, *this}),
          log(meterBus.log),
          list(meterBus.list),
          engine(meterBus.engine),
          scanner(meterBus.AttachScanView(*this)) {
        // Done in the body, when all fields exist, so that a callback can write to them.
        meterBus.AddListener(*this);
    }

    static std::unique_ptr<sim::SimBus> Load(std::string_view text, IClock& clock) {
        sim::BusLoadResult result = sim::LoadBus(text, clock);
        if (!result.bus) {
            // A mistake in the bus text stops the test with the loader's message instead of a null
            // bus later on.
            throw std::invalid_argument(result.error);
        }
        // The move is needed because a unique_ptr inside another object is not moved by a plain
        // return.
        return std::move(result.bus);
    }

    // The telegrams the meters got, as sent by the engine.
    std::vector<std::vector<std::uint8_t>> Telegrams() const {
        std::vector<std::vector<std::uint8_t>> telegrams;
        for (const auto& entry : bus->Traffic()) {
            // Traffic holds other kinds of entries as well; those are skipped and the order of
            // sending is kept.
            if (entry.kind == sim::BusTraffic::Kind::Telegram) {
                telegrams.push_back(entry.bytes);
            }
        }
        return telegrams;
    }
    int CountTelegrams(std::uint8_t c) const {
        int count = 0;
        for (const auto& telegram : Telegrams()) {
            // The size test keeps long frames out, whose byte at index 1 is a length that could
            // happen to equal c.
            count += telegram.size() == 5 && telegram[1] == c ? 1 : 0;
        }
        return count;
    }
    // Lets the scan run to its end; false if it is still running after limitMs.
    bool RunScanToEnd(std::int64_t limitMs = 2'000'000) {
        return clock.RunUntil([this]() { return !scanner.ScanWorkerRunning(); }, limitMs);
    }
    std::vector<std::string> GridRow(int row) const {
        std::vector<std::string> cells;
        for (int col = 0; col < kMeterGridColumns; ++col) {
            cells.push_back(grid.TextMatrix(row, col));
        }
        return cells;
    }

    // IBusListener: an answer shown counts as -1, an activated entry by its index.
    void PortFailed() override { prompts.Message("COM-Port Fehler!", MessageIcon::Stop); }
    // -1 cannot be mistaken for an index, so one vector keeps the order of both kinds of events.
    void AnswerShown(const BusAnswer& /*answer*/) override { decodedEntries.push_back(-1); }
    void ListEntryShown(int nEntry, const DecodedResponse& /*entry*/) override {
        decodedEntries.push_back(nEntry);
    }
    void StatusChanged(const std::string& text) override { status = text; }
    // Every rate the line was switched to, as every baud selector would show it.
    void LineSettingsChanged(const LineSettings& settings) override {
        // Settings that leave the rate alone are not recorded, nor is the default at the start.
        // Switching from the default to rate 3 twice and back gives two entries.
        if (settings.baudIndex != shownBaudIndex) {
            shownBaudIndex = settings.baudIndex;
            baudsShown.push_back(settings.baudIndex);
        }
    }
    int AddressMode() const { return meterBus.Settings().addressMode; }
    int BaudIndex() const { return meterBus.Settings().baudIndex; }

    // IScanView
    void TakeOverFields() override { ++takeOvers; }
    void RefreshRequest() override {
        // A mask set by the scan becomes the search number only here, so SetSearchMask has to come
        // before the refresh for the next request to use it.
        searchId = searchMask;
        ++refreshRequests;
    }
    std::uint8_t SearchAddress() const override { return searchAddress; }
    void SetSearchAddress(std::uint8_t address) override { searchAddress = address; }
    std::string SearchId() const override { return searchId; }
    void SetSearchId(const std::string& id) override { searchId = id; }
    void SetSearchMask(const std::string& mask) override {
        searchMask = mask;
        // The field above keeps just the latest mask; the vector keeps the path the search took.
        masks.push_back(mask);
    }
    void SetProgressRange(int low, int high) override {
        progressLow = low;
        progressHigh = high;
    }
    void SetProgressPosition(int position) override {
        progress = position;
        // The history lets a test check that the progress moved in order, which the last position
        // cannot show.
        progressHistory.push_back(position);
    }
    void EnableScanButtons(bool start, bool stop, bool search) override {
        startEnabled = start;
        stopEnabled = stop;
        searchEnabled = search;
    }
    // Also answers the meter list, whose host is this rig, so tabCloses includes the closings the
    // list asks for.
    void CloseDeviceTabs() override { ++tabCloses; }
    bool FastScan() const override { return fastScan; }
    void ShowProgress(const ScanProgress& shown) override { progressShown.push_back(shown); }
    bool AllBaudRates() const override { return allBaudRates; }
    void ShowStillColliding(const std::string& text) override { stillColliding.push_back(text); }

    // IDeviceListHost
    void StopPolling() override { engine.StopPolling(); }
    std::optional<ShownMeter> MeterOnGenericPage() override { return shownMeter; }

    // The order down to scanner matters: later members use earlier ones when built, and are
    // destroyed before them.
    VirtualClock clock;
    std::unique_ptr<sim::SimBus> bus;
    CScriptedPrompts prompts;
    CPlainMeterGrid grid;
    MeterBus meterBus;
    CCommLog& log;
    CDeviceList& list;
    CEngine& engine;
    CNetworkScanner& scanner;

    // The line is the bus's: COM1, 2400 baud (T = 2000 ms), primary addressing.
    std::string status;
    std::uint8_t searchAddress = 254;
    // In M-Bus an F digit stands for any digit, so the search starts with a number that fits every
    // meter.
    std::string searchId = "FFFFFFFF";
    std::string searchMask;
    std::vector<std::string> masks;
    int progressLow = 0;
    int progressHigh = 100;
    int progress = 0;
    std::vector<int> progressHistory;
    bool startEnabled = true;
    bool stopEnabled = false;
    bool searchEnabled = true;
    int tabCloses = 0;
    int takeOvers = 0;
    int refreshRequests = 0;
    std::optional<ShownMeter> shownMeter;
    std::vector<int> decodedEntries;
    bool fastScan = false;
    std::vector<ScanProgress> progressShown;
    bool allBaudRates = false;
    std::vector<int> baudsShown;
    int shownBaudIndex = kDefaultBaudIndex;
    std::vector<std::string> stillColliding;
};

}  // namespace qexconf::testing
