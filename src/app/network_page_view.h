#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "network/meter_bus.h"
#include "network/scan.h"

class CDialogDevice;

namespace qexconf {

// The scan, the searches and the activation see the "M-Bus-Netzwerk" page through this. The
// line settings and the status are the bus's, which the page and every baud selector
// follow; of the window it needs only the device tabs closed.
class NetworkPageView final : public IScanView {
public:
    NetworkPageView(CDialogDevice& page, MeterBus& bus, std::function<void()> closeDeviceTabs)
        : m_Page(page), m_Bus(bus), m_CloseDeviceTabs(std::move(closeDeviceTabs)) {}

    void TakeOverFields() override;
    void RefreshControls() override;
    void RefreshRequest() override;
    int AddressMode() const override;
    void SetAddressMode(int mode) override;
    void SetStatus(const std::string& status) override;
    std::uint8_t SearchAddress() const override;
    void SetSearchAddress(std::uint8_t address) override;
    std::string SearchId() const override;
    void SetSearchId(const std::string& id) override;
    void SetSearchMask(const std::string& mask) override;
    void SetProgressRange(int low, int high) override;
    void SetProgressPosition(int position) override;
    void EnableScanButtons(bool start, bool stop, bool search) override;
    void CloseDeviceTabs() override;
    bool FastScan() const override;
    bool AllBaudRates() const override;
    int BaudIndex() const override;
    void SetBaudIndex(int baudIndex) override;
    void ShowProgress(const ScanProgress& progress) override;

private:
    CDialogDevice& m_Page;
    MeterBus& m_Bus;
    std::function<void()> m_CloseDeviceTabs;
};

}  // namespace qexconf
