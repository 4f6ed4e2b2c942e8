#pragma once

#include <functional>
#include <memory>

#include "link/clock.h"
#include "link/comm_log.h"
#include "link/engine.h"
#include "link/serial_line.h"
#include "network/meter_grid.h"
#include "network/meter_list.h"
#include "network/scan.h"
#include "network/whole_readout.h"
#include "operator/prompts.h"

namespace qexconf {

// What a front end plugs into the bus: the engine's host, the grid that shows the meter
// list, the prompts and the list's host.
struct BusFaces {
    IEngineHost& engineHost;
    IMeterGrid& grid;
    IPrompts& prompts;
    IDeviceListHost& listHost;
    // Where reads of several telegrams end; none: they are read whole all the same.
    IReadoutView* readoutView = nullptr;
};

// Everything that works the bus, built in one place and in one order: the communication
// log, the transaction engine, the meter list and the scanner. The window, the bench and
// the test rigs each build one and give it their own faces.
class MeterBus {
public:
    MeterBus(IClock& clock, ISerialLine& line, const BusFaces& faces)
        : readout(faces.engineHost, faces.readoutView),
          engine(clock, line, log, readout),
          list(faces.grid, faces.prompts, faces.listHost) {
        readout.Attach(engine);
    }
    MeterBus(const MeterBus&) = delete;
    MeterBus& operator=(const MeterBus&) = delete;
    // The workers wait on the engine's events: they go before the engine does.
    ~MeterBus() { scanner.reset(); }

    // The scan and the searches show their progress on the network page, which a window
    // builds after the bus; showListEntry shows a stored entry (activation).
    CNetworkScanner& AttachScanView(IScanView& view,
                                    std::function<void(int nEntry)> showListEntry) {
        scanner = std::make_unique<CNetworkScanner>(engine, list, view, std::move(showListEntry));
        return *scanner;
    }

    CCommLog log;
    // Between the engine and the front end's host: every read is read whole.
    WholeReadout readout;
    CEngine engine;
    CDeviceList list;
    std::unique_ptr<CNetworkScanner> scanner;
};

}  // namespace qexconf
