#include "pages/device_page.h"

#include <utility>

#include "decode/decoder.h"

namespace qexconf {

DevicePage::DevicePage(IPrompts& prompts, QWidget* parent) : QWidget(parent), m_Prompts(prompts) {}

DevicePage::~DevicePage() = default;

void DevicePage::TakeIdentification(const Identification& identification) {
    m_nPrimaryAddress = identification.primaryAddress;
    m_nActiveAddress = identification.primaryAddress;
    m_strSecondaryAddress = identification.secondaryAddress;
    m_strManufacturer = identification.manufacturer;
    m_nVersion = identification.version;
    m_nMedium = identification.medium;
}

void DevicePage::StartWorker(Proc worker) {
    std::erase_if(m_Workers, [](const Proc& running) { return running.Done(); });
    m_Workers.push_back(std::move(worker));
}

}  // namespace qexconf
