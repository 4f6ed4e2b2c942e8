#pragma once

#include <cstdint>
#include <string>

#include "network/scan.h"

class CDialogDevice;
class CQEXConfDlg;

namespace qexconf {

// The scan, the searches and the activation see the "M-Bus-Netzwerk" page through this.
class NetworkPageView final : public IScanView {
public:
    NetworkPageView(CDialogDevice& page, CQEXConfDlg& mainDialog)
        : m_Page(page), m_MainDialog(mainDialog) {}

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
    CQEXConfDlg& m_MainDialog;
};

}  // namespace qexconf
