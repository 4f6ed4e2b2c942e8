#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "bus.h"
#include "link/clock.h"

namespace qexconf::sim {

// A bus built from a bus description (format in BUS_FORMAT.md), or why it could not be.
struct BusLoadResult {
    std::unique_ptr<SimBus> bus;  // nullptr when the text has an error
    std::string error;            // "line 3: ..." when bus is nullptr
};

BusLoadResult LoadBus(std::string_view text, IClock& clock);

// The text of default_bus.txt, compiled in.
std::string_view DefaultBusText();

// The default bus: a heat and a water meter, a NOXA at base 5, a PX-40A, a PX-7T, and two
// meters sharing primary address 20.
std::unique_ptr<SimBus> MakeDefaultBus(IClock& clock);

}  // namespace qexconf::sim
