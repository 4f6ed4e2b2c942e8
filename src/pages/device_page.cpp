/*
 * Holds what the device pages share: the identification of the meter shown, the way to the bus
 * engine and the meter's address, the line's baud rate, and the list that keeps the workers of
 * started commands alive.
 */
#include "pages/device_page.h"

#include <utility>

#include "decode/decoder.h"
#include "link/engine.h"
#include "link/telegrams.h"
#include "network/meter_bus.h"
#include "pages/main_services.h"

namespace qexconf {

DevicePage::DevicePage(IMainServices& services, IPrompts& prompts, QWidget* parent)
    : QWidget(parent), m_MainServices(services), m_Prompts(prompts) {}

DevicePage::~DevicePage() = default;

void DevicePage::TakeIdentification(const Identification& identification) {
    m_nPrimaryAddress = identification.primaryAddress;
    m_nActiveAddress = identification.primaryAddress;
    m_strSecondaryAddress = identification.secondaryAddress;
    m_strManufacturer = identification.manufacturer;
    m_nVersion = identification.version;
    m_nMedium = identification.medium;
}

CEngine& DevicePage::Engine() {
    return m_MainServices.Bus().engine;
}

MeterTarget DevicePage::Meter(std::uint8_t primaryAddress) {
    return {primaryAddress, m_MainServices.Bus().Settings().addressMode == kAddressModeSecondary};
}

void DevicePage::FollowBaudRate(int baudIndex) {
    if (baudIndex >= 0 && baudIndex < kBaudRateCount) {
        m_MainServices.Bus().SetBaudIndex(baudIndex);
    }
}

void DevicePage::StartWorker(Proc worker) {
    // Finished workers are dropped here, when the next one starts, and not at the moment they end.
    // One still waiting for the meter stays in the list, so a second command does not cut it off.
    std::erase_if(m_Workers, [](const Proc& running) { return running.Done(); });
    m_Workers.push_back(std::move(worker));
}

}  // namespace qexconf
