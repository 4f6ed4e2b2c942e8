#include "bus_reader.h"

#include "link/timing.h"

namespace qexconf::fleet {

int ComPortIndex(const std::string& port) {
    // A device path or a gateway is the line's fixed device; the number is then not used.
    return port.rfind("COM", 0) == 0 ? std::stoi(port.substr(3)) - 1 : 0;
}

MeterChoice ChoiceOf(const ListedMeter& meter, Addressing addressing) {
    MeterChoice choice;
    if (addressing == Addressing::Secondary && meter.whole) {
        choice.id = meter.whole->identification;
        choice.whole = meter.whole;
    } else {
        choice.address = meter.address;
    }
    return choice;
}

BusReader::BusReader(IClock& clock, ISerialLine& line, const BusConfig& bus)
    : m_Addressing(bus.addressing) {
    m_pBus = std::make_unique<MeterBus>(clock, line, BusFaces{m_Grid, m_Prompts, *this});
    LineSettings settings = m_pBus->Settings();
    settings.portIndex = ComPortIndex(bus.port);
    settings.baudIndex = BaudIndexOf(bus.baud);
    m_pBus->SetLineSettings(settings);
    m_pBus->engine.SetAnswerTiming(AnswerTiming{.fast = bus.fast});
}

BusReader::~BusReader() {
    ++*m_pGeneration;
    m_pBus.reset();
}

void BusReader::Read(const ListedMeter& meter, std::function<void(const MeterReading&)> done) {
    const int generation = ++*m_pGeneration;
    // Nobody reads a fleet's communication log: it keeps the lines of the last read only,
    // instead of growing to its limit on every bus of a reader that runs for months.
    m_pBus->log.Clear();
    m_pBus->ReadMeter(ChoiceOf(meter, m_Addressing),
                      [this, generation, alive = std::weak_ptr<int>(m_pGeneration),
                       done = std::move(done)](const MeterReading& reading) {
                          if (alive.expired() || *m_pGeneration != generation) {
                              return;
                          }
                          done(reading);
                      });
}

void BusReader::Abandon() {
    ++*m_pGeneration;
}

}  // namespace qexconf::fleet
