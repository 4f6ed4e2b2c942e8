#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "broker/mqtt_client.h"
#include "bus_reader.h"
#include "config.h"
#include "fleet_bus.h"
#include "link/com_port.h"
#include "link/qt_clock.h"

namespace qexconf::fleet {

// Exit codes of qexconf-fleet.
inline constexpr int kExitAllAnswered = 0;
inline constexpr int kExitFailure = 1;  // a port or the broker failed, or wrong arguments
inline constexpr int kExitSomeUnanswered = 2;
inline constexpr int kExitConfiguration = 3;

// The fleet reader on the Qt event loop: the broker connection, and for each bus its port,
// its MeterBus and its schedule. Signals arrive through a pipe: SIGTERM and SIGINT end the
// run, SIGHUP reads the configuration again once every bus is between cycles.
// The device behind each COMn as the port of a bus numbers the converters present now, for
// the configuration's check that no two buses share a device.
ComDeviceOf PresentComDevices();

class FleetApp final : public QObject {
    Q_OBJECT
public:
    FleetApp(FleetConfig config, bool once, std::ostream& err);
    ~FleetApp() override;

    // Runs until the end (the cycle of --once, or a signal); the exit code.
    int Run();

private:
    struct BusRun {
        std::unique_ptr<CCOMPort> port;
        std::unique_ptr<BusReader> reader;
        std::unique_ptr<FleetBus> schedule;
    };

    bool WatchSignals();
    void OnSignal();
    void StartBuses();
    std::unique_ptr<BusRun> BuildBus(const BusConfig& bus);
    void SubscribeBus(const std::string& name);
    void OnCycleEnded();
    void ApplyReload();
    void Finish(int exitCode);
    void FinishOnce();
    int OnceExitCode() const;

    FleetConfig m_Config;
    std::optional<FleetConfig> m_NextConfig;  // read at SIGHUP, taken between cycles
    bool m_bOnce;
    std::ostream& m_Err;
    QtClock m_Clock;
    std::unique_ptr<MqttClient> m_pClient;
    std::vector<std::unique_ptr<BusRun>> m_Buses;
    std::set<std::string> m_Subscribed;
    std::unique_ptr<QSocketNotifier> m_pSignals;
    bool m_bFinishing = false;
    bool m_bBrokerFailed = false;
    int m_nExitCode = kExitAllAnswered;
};

}  // namespace qexconf::fleet
