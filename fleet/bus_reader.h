#pragma once

#include <functional>
#include <memory>
#include <string>

#include "config.h"
#include "link/clock.h"
#include "link/serial_line.h"
#include "meter_reader.h"
#include "network/meter_bus.h"
#include "quiet_prompts.h"

namespace qexconf::fleet {

// COMn - 1 for a port named COMn (checked by the configuration), else 0.
int ComPortIndex(const std::string& port);

// What a list row asks of the bus: its address, or in secondary addressing its whole
// secondary address, so that twins are read apart.
MeterChoice ChoiceOf(const ListedMeter& meter, Addressing addressing);

// A fleet's face of one bus: its MeterBus on the bus's line, read one meter at a time.
class BusReader final : public IMeterReader, public IDeviceListHost {
public:
    BusReader(IClock& clock, ISerialLine& line, const BusConfig& bus);
    ~BusReader() override;

    MeterBus& Bus() { return *m_pBus; }

    // IMeterReader
    void Read(const ListedMeter& meter, std::function<void(const MeterReading&)> done) override;
    void Abandon() override;

private:
    Addressing m_Addressing;
    QuietPrompts m_Prompts;
    CPlainMeterGrid m_Grid;
    std::unique_ptr<MeterBus> m_pBus;
    // Bumped by each read and by Abandon: the answer of an abandoned read is dropped.
    std::shared_ptr<int> m_pGeneration = std::make_shared<int>(0);
};

}  // namespace qexconf::fleet
