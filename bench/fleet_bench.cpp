// The fleet reader on virtual time: B buses of M meters at 2400 baud, each on a simulated
// bus of its own, read once as "qexconf-fleet --once" reads them, all buses on one event
// loop. Prints the cycle of all buses against one bus read alone (its own time on the
// wire: the buses run side by side when the two agree), the processor time per reading
// (virtual time does not wait for the wire, so all of it is the program's own work), and
// the heap per meter that the configuration, the buses and a cycle's discovery keep.
//
//   qexconf-bench-fleet [--buses B] [--meters M]     (default 20 × 250)

#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bus_reader.h"
#include "config.h"
#include "fleet_bus.h"
#include "link/clock.h"
#include "sim/bus.h"
#include "sim/bus_file.h"

namespace qexconf::fleet {
namespace {

struct BenchBus {
    std::unique_ptr<sim::SimBus> sim;
    std::unique_ptr<BusReader> reader;
    std::unique_ptr<FleetBus> schedule;
};

struct Published {
    long messages = 0;
    long bytes = 0;
};

std::string BusText(int meters) {
    std::ostringstream text;
    text << "bus delay=20\n";
    for (int address = 1; address <= meters; ++address) {
        text << (address % 2 == 0 ? "water" : "heat") << " address=" << address
             << " id=" << 10'000'000 + address << " baud=2400\n";
    }
    return text.str();
}

// The configuration as an operator writes it: one list file, B sections.
FleetConfig WriteConfig(const std::filesystem::path& dir, int buses, int meters) {
    std::ofstream list(dir / "list.csv", std::ios::binary);
    list << "Prim\xE4r,Sekund\xE4r,Hersteller,Version,Medium,Info\r\n";
    for (int address = 1; address <= meters; ++address) {
        list << address << ",\"" << 10'000'000 + address << "\",\"ABC\","
             << (address % 2 == 0 ? "2,7" : "1,4") << ",\"\"\r\n";
    }
    list.close();
    std::ofstream ini(dir / "fleet.ini");
    for (int bus = 1; bus <= buses; ++bus) {
        ini << "[bus/b" << bus << "]\nport=/dev/bench" << bus << "\nbaud=2400\nlist=list.csv\n";
    }
    ini.close();
    ConfigReading reading = ReadConfig((dir / "fleet.ini").string());
    if (!reading.config) {
        std::fprintf(stderr, "%s\n", reading.error.c_str());
        std::exit(1);
    }
    return std::move(*reading.config);
}

// The simulated buses first, so that the heap they take is known apart from the reader's.
std::vector<std::unique_ptr<BenchBus>> LoadSimulatedBuses(VirtualClock& clock, std::size_t count,
                                                          int meters) {
    std::vector<std::unique_ptr<BenchBus>> buses;
    const std::string text = BusText(meters);
    for (std::size_t i = 0; i < count; ++i) {
        auto bus = std::make_unique<BenchBus>();
        bus->sim = std::move(sim::LoadBus(text, clock).bus);
        buses.push_back(std::move(bus));
    }
    return buses;
}

void AttachFleet(VirtualClock& clock, const FleetConfig& config,
                 std::vector<std::unique_ptr<BenchBus>>& buses, Published& published) {
    static std::ostringstream err;
    for (std::size_t i = 0; i < buses.size(); ++i) {
        BenchBus& bus = *buses[i];
        bus.reader = std::make_unique<BusReader>(clock, *bus.sim, config.buses[i]);
        bus.schedule = std::make_unique<FleetBus>(
            config.mqtt, config.buses[i],
            FleetBusServices{
                clock, *bus.reader,
                [&published](const std::string& topic, const std::string& payload, int, bool) {
                    ++published.messages;
                    published.bytes += static_cast<long>(topic.size() + payload.size());
                },
                [] { return std::string("2026-12-15T10:00:00.000+01:00"); }, [] { return 0; },
                err});
    }
}

// Reads every bus once; the virtual milliseconds until the last bus is through.
std::int64_t RunCycle(VirtualClock& clock, std::vector<std::unique_ptr<BenchBus>>& buses) {
    const std::int64_t start = clock.NowMs();
    for (auto& bus : buses) {
        bus->schedule->Start(true);
    }
    clock.RunUntil(
        [&] {
            for (auto& bus : buses) {
                if (!bus->schedule->Finished()) {
                    return false;
                }
            }
            return true;
        },
        24LL * 3600 * 1000);
    for (auto& bus : buses) {
        bus->sim->ClearTraffic();  // the simulator's own record, not the reader's memory
    }
    return clock.NowMs() - start;
}

int Run(int busCount, int meters) {
    const auto dir = std::filesystem::temp_directory_path() / "qexconf-bench-fleet";
    std::filesystem::create_directories(dir);
    Published published;

    // One bus alone: its own time on the wire.
    VirtualClock aloneClock;
    const FleetConfig aloneConfig = WriteConfig(dir, 1, meters);
    auto alone = LoadSimulatedBuses(aloneClock, 1, meters);
    AttachFleet(aloneClock, aloneConfig, alone, published);
    const std::int64_t aloneMs = RunCycle(aloneClock, alone);
    alone.clear();

    VirtualClock clock;
    auto buses = LoadSimulatedBuses(clock, static_cast<std::size_t>(busCount), meters);
    const std::size_t heapBefore = mallinfo2().uordblks;
    const FleetConfig config = WriteConfig(dir, busCount, meters);
    published = {};
    AttachFleet(clock, config, buses, published);
    const std::clock_t cpuStart = std::clock();
    const std::int64_t allMs = RunCycle(clock, buses);
    const double cpuMs = 1000.0 * static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    // The simulators' record of the traffic is cleared after the cycle; what the reader
    // keeps (configuration, lists, buses, what discovery published) stays.
    const std::size_t heapAfter = mallinfo2().uordblks;

    int answered = 0;
    for (const auto& bus : buses) {
        answered += bus->schedule->Tally().answered;
    }
    const int readings = busCount * meters;
    std::printf("buses x meters       %d x %d = %d meters at 2400 baud\n", busCount, meters,
                readings);
    std::printf("answered             %d\n", answered);
    std::printf("one bus alone        %.1f s (its own time on the wire)\n", aloneMs / 1000.0);
    std::printf("all buses, one cycle %.1f s = %.3f x one bus alone (aim: at most 1.1)\n",
                allMs / 1000.0, static_cast<double>(allMs) / static_cast<double>(aloneMs));
    std::printf("processor time       %.0f ms, %.3f ms per reading (aim: at most 1 ms)\n", cpuMs,
                cpuMs / readings);
    std::printf("heap per meter       %.0f bytes (aim: at most 4096)\n",
                static_cast<double>(heapAfter - heapBefore) / readings);
    std::printf("published            %ld messages, %.1f MB\n", published.messages,
                static_cast<double>(published.bytes) / 1e6);
    std::filesystem::remove_all(dir);
    return answered == readings ? 0 : 1;
}

}  // namespace
}  // namespace qexconf::fleet

int main(int argc, char** argv) {
    int buses = 20;
    int meters = 250;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--buses") == 0) {
            buses = std::atoi(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--meters") == 0) {
            meters = std::atoi(argv[i + 1]);
        }
    }
    if (buses < 1 || meters < 1 || meters > 250) {
        std::fprintf(stderr, "usage: qexconf-bench-fleet [--buses B] [--meters 1...250]\n");
        return 2;
    }
    return qexconf::fleet::Run(buses, meters);
}
