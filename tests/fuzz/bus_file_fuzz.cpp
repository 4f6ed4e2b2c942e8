// A bus description of the simulator, then a REQ_UD2 to every meter it describes, so that
// the fields it accepted are also assembled into answers.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "link/clock.h"
#include "link/frame.h"
#include "link/telegrams.h"
#include "sim/bus_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qexconf;
    VirtualClock clock;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    sim::BusLoadResult result = sim::LoadBus(text, clock);
    if (!result.bus) {
        return 0;
    }
    sim::SimBus& bus = *result.bus;
    bus.SetNotify([&bus]() { (void)bus.Input(); });
    bus.SetCommPort(1);
    bus.Open();
    // A description can name very many meters; the first ones show what the fields did.
    const std::size_t meters = bus.MeterCount() < 16 ? bus.MeterCount() : 16;
    for (std::size_t i = 0; i < meters; ++i) {
        if (const BaudRate* rate = BaudRateOf(bus.Meter(i).Identity().baud)) {
            bus.SetBaud(*rate);
        }
        bus.Output(BuildReqUd2(bus.Meter(i).Identity().primaryAddress));
        clock.RunFor(3000);
    }
    return 0;
}
