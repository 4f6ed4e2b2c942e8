#pragma once

#include <functional>
#include <memory>
#include <string>

#include "config.h"
#include "link/clock.h"
#include "link/serial_line.h"
#include "meter_reader.h"
#include "network/meter_bus.h"
#include "network/scan.h"
#include "quiet_prompts.h"

namespace qexconf::fleet {

// COMn - 1 for a port named COMn (checked by the configuration), else 0.
int ComPortIndex(const std::string& port);

// The read of one meter as "Aktivieren" does it, on the bus's own MeterBus: the bus's list
// is loaded into it, a read activates the meter's row (a REQ_UD2 to its address, or its
// selection and a REQ_UD2 to 253), and the bus's WholeReadout makes it whole. This file is
// the one place where the fleet learns of the read's end from the engine's reports.
class ScannerRead final : public IMeterReader,
                          public IEngineHost,
                          public IReadoutView,
                          public IScanView,
                          public IDeviceListHost {
public:
    ScannerRead(IClock& clock, ISerialLine& line, const BusConfig& bus);
    ~ScannerRead() override;

    MeterBus& Bus() { return *m_pBus; }

    // IMeterReader
    void Read(const ListedMeter& meter, std::function<void(const BusRead&)> done) override;
    void Abandon() override;

    // IEngineHost
    void PortFailed() override;
    void FrameReceived(std::span<const std::uint8_t> frame, bool forSearch) override;
    void FrameEvaluated(AnswerKind kind) override;
    void ResponseTimedOut() override;
    // IReadoutView
    void ReadoutEnded(const Readout& readout) override;

    // IScanView: the network page's fields an activation reads.
    void RefreshRequest() override {}
    int AddressMode() const override { return m_Settings.addressMode; }
    void SetAddressMode(int mode) override { m_Settings.addressMode = mode; }
    void SetStatus(const std::string&) override {}
    std::uint8_t SearchAddress() const override { return 254; }
    void SetSearchAddress(std::uint8_t) override {}
    std::string SearchId() const override { return "FFFFFFFF"; }
    void SetSearchId(const std::string&) override {}
    void SetSearchMask(const std::string&) override {}
    void SetProgressRange(int, int) override {}
    void SetProgressPosition(int) override {}
    void EnableScanButtons(bool, bool, bool) override {}
    void CloseDeviceTabs() override {}

private:
    void CheckEnd();
    void Finish(BusRead read);

    IClock& m_Clock;
    ISerialLine& m_Line;
    LineSettings m_Settings;
    QuietPrompts m_Prompts;
    CPlainMeterGrid m_Grid;
    std::unique_ptr<MeterBus> m_pBus;
    CNetworkScanner* m_pScanner = nullptr;
    std::function<void(const BusRead&)> m_Done;
    BusRead m_Read;
    bool m_bAnswered = false;
    bool m_bGarbled = false;
    bool m_bTimedOut = false;
    bool m_bPortFailed = false;
    // Guards posted checks of a read that was abandoned or has ended.
    std::shared_ptr<int> m_pGeneration = std::make_shared<int>(0);
};

}  // namespace qexconf::fleet
