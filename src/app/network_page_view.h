#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "network/scan.h"

class CDialogDevice;

namespace qexconf {

// The scan, the searches and the activation see the "M-Bus-Netzwerk" page through this. The
// line settings and the status are the bus's, which the page and every baud selector
// follow as the window is told; of the window the view needs only the device tabs closed.
class NetworkPageView final : public IScanView {
public:
    NetworkPageView(CDialogDevice& page, std::function<void()> closeDeviceTabs)
        : m_Page(page), m_CloseDeviceTabs(std::move(closeDeviceTabs)) {}

    void TakeOverFields() override;
    void RefreshControls() override;
    void RefreshRequest() override;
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
    void ShowProgress(const ScanProgress& progress) override;

private:
    CDialogDevice& m_Page;
    std::function<void()> m_CloseDeviceTabs;
};

}  // namespace qexconf
