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

// The main window as a device page sees it: a real engine on virtual time with the
// simulated default bus behind COM1 at 2400 baud, and a record of what the page asked for.
class FakeServices : public IMainServices, public IBusListener, public IDeviceListHost {
public:
    FakeServices()
        : bus(sim::MakeDefaultBus(clock)),
          meterBus(clock, *bus, BusFaces{grid, prompts, *this}),
          log(meterBus.log),
          engine(meterBus.engine) {
        engine.UseLineSettings(line);
        meterBus.AddListener(*this);
    }

    // IMainServices
    CEngine& Engine() override { return engine; }
    MeasurementLogFile& MeasurementLog() override { return measurementLog; }
    int AddressMode() override { return addressMode; }
    void StartPolling(int seconds) override {
        meterBus.StartPolling(seconds,
                              PolledMeter{static_cast<std::uint8_t>(pollAddress), std::nullopt});
    }
    void UpdatePrimaryAddress(std::uint8_t address) override { primaryUpdates.push_back(address); }
    void UpdateSecondaryAddress(const std::string& identification) override {
        secondaryUpdates.push_back(identification);
    }
    void SyncBaudCombos(const QString& baudText) override {
        baudSyncs.push_back(baudText.toStdString());
        syncedAtMs.push_back(clock.NowMs());
    }
    std::uint8_t ProtectAddress() const override { return 254; }

    // IBusListener
    void PollingChanged(bool on) override { pollingShown = on; }
    void PortFailed() override { prompts.Message("COM-Port Fehler!", MessageIcon::Stop); }
    void AnswerShown(const BusAnswer& /*answer*/) override { ++decodedFrames; }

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

    // The network page's port, baud rate and addressing mode.
    LineSettings line;
    int& addressMode = line.addressMode;
    int& baudIndex = line.baudIndex;
    int pollAddress = 0;
    bool pollingShown = false;
    int decodedFrames = 0;
    std::vector<std::uint8_t> primaryUpdates;
    std::vector<std::string> secondaryUpdates;
    std::vector<std::string> baudSyncs;
    std::vector<std::int64_t> syncedAtMs;
};

}  // namespace qexconf::page_testing
