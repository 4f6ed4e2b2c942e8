#pragma once

#include <iosfwd>
#include <string>

#include "network/meter_bus.h"
#include "network/meter_grid.h"
#include "network/meter_list.h"
#include "network/scan.h"

namespace qexconf::cli {

// The network page as the command line has it: the page's members and the progress as lines
// on standard error (the line settings and the status are the bus's).
class CliScanView final : public IScanView {
public:
    explicit CliScanView(std::ostream& progress) : m_Progress(progress) {}

    // IScanView
    void RefreshRequest() override;
    std::uint8_t SearchAddress() const override { return m_nSearchAddress; }
    void SetSearchAddress(std::uint8_t address) override { m_nSearchAddress = address; }
    std::string SearchId() const override { return m_strSearchId; }
    void SetSearchId(const std::string& id) override { m_strSearchId = id; }
    void SetSearchMask(const std::string& mask) override { m_strSearchMask = mask; }
    void SetProgressRange(int, int) override {}
    void SetProgressPosition(int) override {}
    void EnableScanButtons(bool, bool, bool) override {}
    void CloseDeviceTabs() override {}
    bool FastScan() const override { return m_bFastScan; }
    // One line a step: the address or mask and the time left.
    void ShowProgress(const ScanProgress& progress) override;
    void ShowStillColliding(const std::string& text) override { m_Progress << text << '\n'; }

    void SetFastScan(bool fast) { m_bFastScan = fast; }
    bool AllBaudRates() const override { return m_bAllBaudRates; }
    void SetAllBaudRates(bool all) { m_bAllBaudRates = all; }

private:
    std::ostream& m_Progress;
    std::uint8_t m_nSearchAddress = 254;
    std::string m_strSearchId = "FFFFFFFF";
    std::string m_strSearchMask;
    bool m_bFastScan = false;
    bool m_bAllBaudRates = false;
};

// The meter rows 1 ... rows of the grid as the network page lists them: an aligned text
// table with the grid's headers, or a JSON array of objects with the cell texts.
void PrintMeterGrid(std::ostream& out, const IMeterGrid& grid, int rows, bool json);

}  // namespace qexconf::cli
