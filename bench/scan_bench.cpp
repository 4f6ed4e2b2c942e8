// Full primary scan and full secondary search of the simulated bus on virtual time at
// 2400 baud: how long the bus would be busy, against the scan's worst case, how many
// telegrams went out, and how much processor time the engine and the Procs needed.

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>

#include "controls/prompts.h"
#include "link/comm_log.h"
#include "link/engine.h"
#include "network/meter_grid.h"
#include "network/meter_list.h"
#include "network/scan.h"
#include "sim/bus.h"
#include "sim/bus_file.h"

namespace qexconf {
namespace {

// The window and the network page, as far as the scan needs them.
class BenchRig final : public IEngineHost, public IScanView, public IDeviceListHost {
public:
    using BusFactory = std::unique_ptr<sim::SimBus> (*)(IClock&);

    explicit BenchRig(BusFactory makeBus)
        : bus(makeBus(clock)),
          list(grid, prompts, *this),
          engine(clock, *bus, log, *this),
          scanner(engine, list, *this, {}) {}

    int PortIndex() override { return 0; }
    int BaudIndex() override { return 3; }  // 2400 baud
    int AddressMode() override { return m_nAddressMode; }
    bool ScanRunning() override { return m_bScanRunning; }
    void FrameReceived(std::span<const std::uint8_t>, bool forSearch) override {
        if (forSearch) {
            list.AddFoundDevice(engine.m_RxBuffer);
        }
    }

    void RefreshRequest() override {}
    int AddressMode() const override { return m_nAddressMode; }
    void SetAddressMode(int mode) override { m_nAddressMode = mode; }
    bool ScanRunning() const override { return m_bScanRunning; }
    void SetScanRunning(bool running) override { m_bScanRunning = running; }
    void SetStatus(const std::string&) override {}
    std::uint8_t SearchAddress() const override { return 254; }
    void SetSearchAddress(std::uint8_t) override {}
    std::string SearchId() const override { return "FFFFFFFF"; }
    void SetSearchId(const std::string&) override {}
    void SetSearchMask(const std::string&) override {}
    void SetProgressRange(int, int) override {}
    void SetProgressPosition(int) override {}
    void EnableScanButtons(bool, bool, bool) override {}
    void CloseDeviceTabs() override {}

    VirtualClock clock;
    std::unique_ptr<sim::SimBus> bus;
    CCommLog log;
    CScriptedPrompts prompts;
    CPlainMeterGrid grid;
    CDeviceList list;
    CEngine engine;
    CNetworkScanner scanner;

private:
    int m_nAddressMode = 0;
    bool m_bScanRunning = false;
};

struct Measurement {
    std::int64_t virtualMs = 0;
    std::size_t telegrams = 0;
    int meters = 0;
    double cpuMs = 0;
};

Measurement Run(BenchRig::BusFactory makeBus, int addressMode) {
    BenchRig rig(makeBus);
    rig.SetAddressMode(addressMode);
    const std::clock_t cpuStart = std::clock();
    const std::int64_t start = rig.clock.NowMs();
    rig.scanner.Start();
    rig.clock.RunUntil([&]() { return !rig.scanner.ScanWorkerRunning(); },
                       std::int64_t{24} * 3600 * 1000);
    Measurement m;
    m.cpuMs = 1000.0 * static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    m.virtualMs = rig.clock.NowMs() - start;
    for (const auto& entry : rig.bus->Traffic()) {
        m.telegrams += entry.kind == sim::BusTraffic::Kind::Telegram ? 1 : 0;
    }
    m.meters = rig.list.Count();
    return m;
}

std::unique_ptr<sim::SimBus> EmptyBus(IClock& clock) {
    return std::make_unique<sim::SimBus>(clock);
}

}  // namespace
}  // namespace qexconf

int main() {
    using namespace qexconf;
    constexpr int T = 2000;  // response time-out at 2400 baud
    constexpr std::int64_t kPrimaryBound = T / 5 + std::int64_t{250} * T;
    constexpr std::int64_t kSecondaryEmpty = T / 5 + 10 * (T / 10 + T / 2);

    struct Row {
        const char* name;
        bool defaultBus;
        int mode;
        std::int64_t formulaMs;
    };
    const Row rows[] = {
        {"primary, empty bus", false, kAddressModePrimary, kPrimaryBound},
        {"primary, default bus", true, kAddressModePrimary, kPrimaryBound},
        {"secondary, empty bus", false, kAddressModeSecondary, kSecondaryEmpty},
        {"secondary, default bus", true, kAddressModeSecondary, 0},
    };
    std::printf("%-24s %12s %12s %10s %7s %9s\n", "run (2400 baud, T=2000)", "virtual ms",
                "formula ms", "telegrams", "meters", "CPU ms");
    for (const Row& row : rows) {
        const Measurement m = Run(row.defaultBus ? &sim::MakeDefaultBus : &EmptyBus, row.mode);
        const std::string formula = row.formulaMs > 0 ? std::to_string(row.formulaMs) : "-";
        std::printf("%-24s %12lld %12s %10zu %7d %9.1f\n", row.name,
                    static_cast<long long>(m.virtualMs), formula.c_str(), m.telegrams, m.meters,
                    m.cpuMs);
    }
    return 0;
}
