#pragma once

#include <functional>

#include "config.h"
#include "network/meter_read.h"

namespace qexconf::fleet {

// Reads meters of one bus, one at a time, without blocking the event loop.
class IMeterReader {
public:
    virtual ~IMeterReader() = default;
    // Reads the meter whole in the bus's addressing; done is called once, from the event
    // loop, unless the read is abandoned first.
    virtual void Read(const ListedMeter& meter, std::function<void(const MeterReading&)> done) = 0;
    // Gives up the read under way (the program ends): its done is not called.
    virtual void Abandon() = 0;
};

}  // namespace qexconf::fleet
