#pragma once

#include <memory>
#include <string>
#include <vector>

#include "decode/measurement_log.h"
#include "link/clock.h"
#include "link/comm_log.h"
#include "link/engine.h"
#include "link/telegrams.h"
#include "network/meter_bus.h"
#include "operator/prompts.h"
#include "pages/main_services.h"
#include "sim/bus_file.h"

namespace qexconf::page_testing {

// The main window as a device page sees it: a real bus on virtual time with the simulated
// default bus behind COM1 at 2400 baud, and a record of what the page asked for.
class FakeServices : public IMainServices, public IBusListener, public IDeviceListHost {
public:
    FakeServices()
        : bus(sim::MakeDefaultBus(clock)),
          meterBus(clock, *bus, BusFaces{grid, prompts, *this}),
          log(meterBus.log),
          engine(meterBus.engine) {
        meterBus.AddListener(*this);
    }

    // IMainServices
    MeterBus& Bus() override { return meterBus; }
    MeasurementLogFile& MeasurementLog() override { return measurementLog; }
    void StartPolling(int seconds) override {
        meterBus.StartPolling(seconds,
                              PolledMeter{static_cast<std::uint8_t>(pollAddress), std::nullopt});
    }
    void UpdatePrimaryAddress(std::uint8_t address) override { primaryUpdates.push_back(address); }
    void UpdateSecondaryAddress(const std::string& identification) override {
        secondaryUpdates.push_back(identification);
    }
    std::uint8_t ProtectAddress() const override { return 254; }

    // IBusListener
    void PollingChanged(bool on) override { pollingShown = on; }
    void PortFailed() override { prompts.Message("COM-Port Fehler!", MessageIcon::Stop); }
    void AnswerShown(const BusAnswer& /*answer*/) override { ++decodedFrames; }
    // Every rate the line was switched to, with the time, as all baud selectors show it.
    void LineSettingsChanged(const LineSettings& settings) override {
        if (settings.baudIndex != shownBaudIndex && settings.baudIndex >= 0) {
            shownBaudIndex = settings.baudIndex;
            baudSyncs.emplace_back(kBaudRates[settings.baudIndex].text);
            syncedAtMs.push_back(clock.NowMs());
        }
    }
    // The network page's addressing mode.
    void SetAddressMode(int mode) { meterBus.SetAddressMode(mode); }

    // Telegrams the meters received, oldest first.
    std::vector<std::vector<std::uint8_t>> Telegrams() const {
        std::vector<std::vector<std::uint8_t>> telegrams;
        for (const auto& entry : bus->Traffic()) {
            if (entry.kind == sim::BusTraffic::Kind::Telegram) {
                telegrams.push_back(entry.bytes);
            }
        }
        return telegrams;
    }

    VirtualClock clock;
    std::unique_ptr<sim::SimBus> bus;
    CScriptedPrompts prompts;
    CPlainMeterGrid grid;
    MeterBus meterBus;
    CCommLog& log;
    CEngine& engine;
    // As in the window: a write error shows "CFileException".
    MeasurementLogFile measurementLog{
        [this] { prompts.Message("CFileException", MessageIcon::None); }};

    int shownBaudIndex = kDefaultBaudIndex;
    int pollAddress = 0;
    bool pollingShown = false;
    int decodedFrames = 0;
    std::vector<std::uint8_t> primaryUpdates;
    std::vector<std::string> secondaryUpdates;
    std::vector<std::string> baudSyncs;
    std::vector<std::int64_t> syncedAtMs;
};

}  // namespace qexconf::page_testing
