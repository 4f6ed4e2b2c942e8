// Full primary scan and full secondary search of the default simulated bus on virtual time,
// at 300, 2400 and 9600 baud, with the standard time-outs and in fast mode: how long the
// bus would be busy, against the physical limit of the same exchanges, how many telegrams
// went out, how many meters were listed, and the processor time the engine and Procs needed.
// The last columns run the same scan behind a converter that echoes every telegram and
// hands received bytes on in bursts every 16 ms (a USB chip's latency timer), with the fast
// margin following the measured latency.
//
// The physical limit of a run: every telegram's bits, then for a telegram nobody answered
// the 330 bit times + 50 ms a meter may take to begin, for an answered one the time until
// the last answer bit.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "link/comm_log.h"
#include "link/engine.h"
#include "link/timing.h"
#include "network/meter_bus.h"
#include "network/meter_grid.h"
#include "network/meter_list.h"
#include "network/scan.h"
#include "operator/prompts.h"
#include "sim/bus.h"
#include "sim/bus_file.h"

namespace qexconf {
namespace {

// The window and the network page, as far as the scan needs them.
class BenchRig final : public IScanView, public IDeviceListHost {
public:
    BenchRig(int baudIndex, bool fast)
        : bus(sim::MakeDefaultBus(clock)),
          meterBus(clock, *bus, BusFaces{grid, prompts, *this}),
          log(meterBus.log),
          list(meterBus.list),
          engine(meterBus.engine),
          scanner(meterBus.AttachScanView(*this)),
          m_bFast(fast) {
        meterBus.SetBaudIndex(baudIndex);
        for (std::size_t i = 0; i < bus->MeterCount(); ++i) {
            bus->Meter(i).SetBaud(kBaudRates[baudIndex].baud);
        }
    }

    void RefreshRequest() override {}
    std::uint8_t SearchAddress() const override { return 254; }
    void SetSearchAddress(std::uint8_t) override {}
    std::string SearchId() const override { return "FFFFFFFF"; }
    void SetSearchId(const std::string&) override {}
    void SetSearchMask(const std::string&) override {}
    void SetProgressRange(int, int) override {}
    void SetProgressPosition(int) override {}
    void EnableScanButtons(bool, bool, bool) override {}
    void CloseDeviceTabs() override {}
    bool FastScan() const override { return m_bFast; }

    VirtualClock clock;
    std::unique_ptr<sim::SimBus> bus;
    CScriptedPrompts prompts;
    CPlainMeterGrid grid;
    MeterBus meterBus;
    CCommLog& log;
    CDeviceList& list;
    CEngine& engine;
    CNetworkScanner& scanner;

private:
    bool m_bFast;
};

struct Measurement {
    std::int64_t virtualMs = 0;
    double limitMs = 0;
    std::size_t telegrams = 0;
    int meters = 0;
    double cpuMs = 0;
};

double PhysicalLimitMs(const sim::SimBus& bus, int baud) {
    const double bitMs = 1000.0 / baud;
    double limit = 0;
    const auto& traffic = bus.Traffic();
    for (std::size_t i = 0; i < traffic.size(); ++i) {
        if (traffic[i].kind != sim::BusTraffic::Kind::Telegram) {
            continue;
        }
        limit += static_cast<double>(traffic[i].bytes.size()) * kBitsPerCharacter * bitMs;
        double answeredUntil = 0;
        for (std::size_t j = i + 1;
             j < traffic.size() && traffic[j].kind == sim::BusTraffic::Kind::Answer; ++j) {
            const double end =
                static_cast<double>(traffic[j].timeMs - traffic[i].timeMs) +
                static_cast<double>(traffic[j].bytes.size()) * kBitsPerCharacter * bitMs;
            answeredUntil = std::max(answeredUntil, end);
        }
        limit +=
            answeredUntil > 0 ? answeredUntil : kAnswerWindowBits * bitMs + kAnswerWindowExtraMs;
    }
    return limit;
}

constexpr int kBurstMs = 16;

Measurement Run(int baudIndex, int addressMode, bool fast, int marginMs,
                bool echoingBurstingConverter = false) {
    BenchRig rig(baudIndex, fast);
    if (echoingBurstingConverter) {
        rig.bus->SetEcho(true);
        rig.bus->SetBurstDelivery(kBurstMs);
    }
    rig.meterBus.SetAddressMode(addressMode);
    rig.scanner.SetAnswerMarginMs(marginMs);
    const std::clock_t cpuStart = std::clock();
    const std::int64_t start = rig.clock.NowMs();
    rig.scanner.Start();
    rig.clock.RunUntil([&]() { return !rig.scanner.ScanWorkerRunning(); },
                       std::int64_t{24} * 3600 * 1000);
    Measurement m;
    m.cpuMs = 1000.0 * static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    m.virtualMs = rig.clock.NowMs() - start;
    m.limitMs = PhysicalLimitMs(*rig.bus, kBaudRates[baudIndex].baud);
    for (const auto& entry : rig.bus->Traffic()) {
        m.telegrams += entry.kind == sim::BusTraffic::Kind::Telegram ? 1 : 0;
    }
    m.meters = rig.list.Count();
    return m;
}

}  // namespace
}  // namespace qexconf

int main() {
    using namespace qexconf;
    struct Row {
        int baudIndex;
        int mode;
        bool fast;
        int marginMs;
    };
    std::vector<Row> rows;
    for (const int baudIndex : {0, 3, 5}) {  // 300, 2400, 9600 baud
        for (const int mode : {kAddressModePrimary, kAddressModeSecondary}) {
            rows.push_back({baudIndex, mode, false, kDefaultAnswerMarginMs});
            rows.push_back({baudIndex, mode, true, kDefaultAnswerMarginMs});
        }
    }
    rows.push_back({3, kAddressModePrimary, true, 20});

    std::printf(
        "| baud | run | timing | virtual ms | physical limit ms | × limit | × standard |"
        " telegrams | meters | CPU ms | echo + burst ms | × standard | meters |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    std::map<std::pair<int, int>, std::int64_t> standardMs;  // by baud index and mode
    std::map<std::pair<int, int>, std::int64_t> converterStandardMs;
    for (const Row& row : rows) {
        const Measurement m = Run(row.baudIndex, row.mode, row.fast, row.marginMs);
        std::int64_t& standard = standardMs[{row.baudIndex, row.mode}];
        if (!row.fast) {
            standard = m.virtualMs;
        }
        const std::string timing =
            !row.fast ? "standard" : "fast, margin " + std::to_string(row.marginMs) + " ms";
        const auto ratio = [&row](std::int64_t ms, std::int64_t standardOfRow) {
            return row.fast ? std::to_string(static_cast<double>(ms) /
                                             static_cast<double>(standardOfRow))
                                  .substr(0, 4)
                            : std::string("1");
        };
        const Measurement converter =
            Run(row.baudIndex, row.mode, row.fast, row.fast ? -1 : row.marginMs, true);
        std::int64_t& converterStandard = converterStandardMs[{row.baudIndex, row.mode}];
        if (!row.fast) {
            converterStandard = converter.virtualMs;
        }
        std::printf(
            "| %d | %s | %s | %lld | %.0f | %.2f | %s | %zu | %d | %.1f | %lld | %s | %d |\n",
            kBaudRates[row.baudIndex].baud,
            row.mode == kAddressModePrimary ? "primary 1 … 250" : "secondary", timing.c_str(),
            static_cast<long long>(m.virtualMs), m.limitMs,
            static_cast<double>(m.virtualMs) / m.limitMs, ratio(m.virtualMs, standard).c_str(),
            m.telegrams, m.meters, m.cpuMs, static_cast<long long>(converter.virtualMs),
            ratio(converter.virtualMs, converterStandard).c_str(), converter.meters);
    }
    return 0;
}
