/*
 * Runs the readers of the configured buses in one Qt event loop and publishes through one shared
 * MQTT client. Run sets up the signal pipe, the client and the buses in that order, and returns
 * once Finish has ended the loop. Signals reach the loop as bytes in the pipe: SIGHUP stores a new
 * configuration, which ApplyReload takes when no bus is in a cycle, while the others end the
 * program. In once mode the run ends by itself after the last bus has finished and the broker has
 * had time to take the queue.
 */
#include "fleet_app.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <ostream>

#include "payloads.h"

namespace qexconf::fleet {

namespace {

// A signal handler gets no object to work on, so the pipe lives at file level, and only one
// FleetApp may run at a time. -1 means not open.
int signalPipe[2] = {-1, -1};

void WriteSignal(int number) {
    const char byte = static_cast<char>(number);
    // Nothing else is safe in a signal handler; a full pipe already holds a wake-up.
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

// Qt prints a local time in ISO form without its offset; the conversion to a fixed offset keeps
// the same instant and adds, say, "+02:00".
std::string NowIso() {
    const QDateTime now = QDateTime::currentDateTime();
    // With the offset written out, so that a reading says its own time zone.
    return now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODateWithMs).toStdString();
}

// How long --once waits for the broker to take what is queued before it gives up.
constexpr int kOnceFlushLimitMs = 10'000;
// The most a stop may take, whatever the broker does.
constexpr int kStopLimitMs = 1'900;

}  // namespace

FleetApp::FleetApp(FleetConfig config, bool once, std::ostream& err)
    : m_Config(std::move(config)), m_bOnce(once), m_Err(err) {}

FleetApp::~FleetApp() {
    // The buses go first, because their services refer to the clock, the error stream and the
    // client held by this object.
    m_Buses.clear();
    if (signalPipe[0] >= 0) {
        ::close(signalPipe[0]);
        ::close(signalPipe[1]);
        signalPipe[0] = signalPipe[1] = -1;
    }
}

bool FleetApp::WatchSignals() {
    // Non-blocking, so that a full pipe cannot hang the signal handler; close-on-exec keeps both
    // ends out of started programs.
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return false;
    }
    struct sigaction action {};
    action.sa_handler = WriteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
        sigaction(number, &action, nullptr);
    }
    // The notifier moves the work out of the handler into the event loop, where OnSignal may read
    // files, allocate and destroy buses.
    m_pSignals = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
    connect(m_pSignals.get(), &QSocketNotifier::activated, this, [this] { OnSignal(); });
    return true;
}

int FleetApp::Run() {
    if (!WatchSignals()) {
        m_Err << "qexconf-fleet: no pipe for the signals\n";
        return kExitFailure;
    }
    m_pClient = std::make_unique<MqttClient>(m_Config.mqtt);
    // Connected before Start, so that a failure signalled during the start is reported too.
    connect(m_pClient.get(), &MqttClient::Failed, this, [this](const QString& reason) {
        m_Err << "qexconf-fleet: broker " << m_Config.mqtt.host << ":" << m_Config.mqtt.port << ": "
              << reason.toStdString() << '\n';
    });
    std::string error;
    if (!m_pClient->Start(error)) {
        m_Err << "qexconf-fleet: broker: " << error << '\n';
        return kExitFailure;
    }
    // An empty discovery prefix turns this off. The handler walks m_Buses when a message arrives,
    // so it also serves the buses built later by a reload.
    if (!m_Config.mqtt.discovery.empty()) {
        m_pClient->Subscribe(DiscoveryFilter(m_Config.mqtt),
                             [this](const std::string& topic, const std::string& payload) {
                                 for (const auto& bus : m_Buses) {
                                     bus->schedule->RetainedConfig(topic, payload);
                                 }
                             });
    }
    StartBuses();
    QCoreApplication::exec();
    return m_nExitCode;
}

ComDeviceOf PresentComDevices() {
    // The returned function shares ownership of the directory, which therefore lives as long as
    // any copy of the function.
    auto directory = std::make_shared<PortDirectory>(PresentSerialDevices, PortOverride);
    return [directory](int port) { return directory->DeviceFor(port); };
}

// Builds from the bottom up: the reader refers to the port and the schedule's services refer to
// the reader, so all three are kept together in the BusRun.
std::unique_ptr<FleetApp::BusRun> FleetApp::BuildBus(const BusConfig& bus) {
    auto run = std::make_unique<BusRun>();
    run->port = std::make_unique<CCOMPort>();
    if (bus.port.rfind("COM", 0) == 0) {
        run->port->Ports()->Choose(ComPortIndex(bus.port) + 1);
    } else {
        run->port->SetDevicePath(bus.port);
    }
    // The name is captured by copy, because the configuration that bus refers to is replaced on a
    // reload.
    run->port->SetInfoSink([this, name = bus.name](const std::string& line) {
        m_Err << "qexconf-fleet: bus " << name << ": " << line << '\n' << std::flush;
    });
    run->reader = std::make_unique<BusReader>(m_Clock, *run->port, bus);
    FleetBusServices services{
        .clock = m_Clock,
        .reader = *run->reader,
        .publish = [this](const std::string& topic, const std::string& payload, int qos,
                          bool retain) { m_pClient->Publish(topic, payload, qos, retain); },
        .timestamp = NowIso,
        .takeDropped = [this] { return m_pClient->TakeDroppedCount(); },
        .err = m_Err,
    };
    run->schedule = std::make_unique<FleetBus>(m_Config.mqtt, bus, std::move(services));
    run->schedule->OnCycleEnded([this] { OnCycleEnded(); });
    return run;
}

void FleetApp::SubscribeBus(const std::string& name) {
    // A bus removed by a reload keeps its subscription; its requests then match no bus and are
    // ignored. The prefix captured in the filter stays valid because ApplyReload keeps the MQTT
    // settings.
    if (!m_Subscribed.insert(name).second) {
        return;  // the subscription outlives a reload; its handler finds the bus by name
    }
    m_pClient->Subscribe(ReadRequestFilter(m_Config.mqtt.prefix, name),
                         [this, name](const std::string& topic, const std::string&) {
                             const auto key = ReadRequestKey(m_Config.mqtt.prefix, name, topic);
                             for (const auto& bus : m_Buses) {
                                 // The order of the tests matters: RequestRead is reached only for
                                 // the bus with this name, so other buses neither read nor report
                                 // an unknown meter.
                                 if (key && bus->schedule->Config().name == name &&
                                     !bus->schedule->RequestRead(*key)) {
                                     m_Err << "qexconf-fleet: bus " << name << " has no meter "
                                           << *key << '\n';
                                 }
                             }
                         });
}

void FleetApp::StartBuses() {
    for (const BusConfig& bus : m_Config.buses) {
        m_Buses.push_back(BuildBus(bus));
        SubscribeBus(bus.name);
    }
    // Started only when the list is complete: OnCycleEnded asks the whole list whether it has
    // finished, and a half-filled list could end a once run too early.
    for (const auto& bus : m_Buses) {
        bus->schedule->Start(m_bOnce);
    }
}

void FleetApp::OnCycleEnded() {
    if (m_bOnce) {
        const bool all = std::all_of(m_Buses.begin(), m_Buses.end(),
                                     [](const auto& bus) { return bus->schedule->Finished(); });
        if (all && !m_bFinishing) {
            FinishOnce();
        }
        return;
    }
    // The bus whose cycle ended is still on the stack: the reload may destroy it.
    QTimer::singleShot(0, this, [this] {
        // Looked at when the timer fires, not when it is set: several cycle ends may queue several
        // calls, and the first that applies the configuration leaves nothing for the rest.
        if (m_NextConfig) {
            ApplyReload();
        }
    });
}

// The new configuration is taken once no bus is in the middle of a cycle: a bus whose
// cycle ends meanwhile waits for the others.
void FleetApp::ApplyReload() {
    // Idle buses are stopped at once so that none begins a new cycle during the wait. With A idle
    // and B reading, A stops and the function returns; the end of B's cycle calls it again and the
    // change goes through.
    for (const auto& bus : m_Buses) {
        if (!bus->schedule->CycleRunning()) {
            bus->schedule->Stop();
        }
    }
    const bool between = std::none_of(m_Buses.begin(), m_Buses.end(), [](const auto& bus) {
        return bus->schedule->CycleRunning();
    });
    if (!between) {
        return;
    }
    // The old buses must be gone before StartBuses, since their ports close with them and the new
    // buses may name the same devices.
    m_Buses.clear();
    if (m_NextConfig->mqtt.host != m_Config.mqtt.host ||
        m_NextConfig->mqtt.port != m_Config.mqtt.port ||
        m_NextConfig->mqtt.prefix != m_Config.mqtt.prefix) {
        m_Err << "qexconf-fleet: [mqtt] changes take effect at the next start\n";
    }
    // The running client and its subscriptions were made with the old settings, so these are
    // carried over into the new configuration.
    const MqttSettings mqtt = m_Config.mqtt;
    m_Config = std::move(*m_NextConfig);
    m_Config.mqtt = mqtt;
    // Moving from the value leaves the optional filled; without the reset the next cycle end would
    // apply an emptied configuration.
    m_NextConfig.reset();
    m_Err << "qexconf-fleet: configuration read again: " << m_Config.buses.size() << " buses\n";
    StartBuses();
}

void FleetApp::OnSignal() {
    char numbers[16];
    const auto count = ::read(signalPipe[0], numbers, sizeof numbers);
    // A failed read returns -1 and skips the loop. More than 16 waiting bytes are no loss: the
    // rest stays in the pipe and wakes the notifier again.
    for (ssize_t i = 0; i < count; ++i) {
        if (numbers[i] != SIGHUP) {
            Finish(m_bOnce ? OnceExitCode() : kExitAllAnswered);
            return;
        }
        ConfigReading reading = ReadConfig(m_Config.path, PresentComDevices());
        if (!reading.config) {
            m_Err << reading.error << "\nqexconf-fleet: the configuration stays as it was\n";
            continue;
        }
        // A later SIGHUP replaces a configuration still waiting, so the newest valid one wins.
        m_NextConfig = std::move(reading.config);
        if (!m_bOnce) {
            ApplyReload();
        }
    }
}

// Needs the buses alive, as the tallies are theirs; callers evaluate it before Finish clears the
// list. Port errors and a failed broker outrank silent meters: one failed meter gives
// kExitSomeUnanswered, but one port error beside it gives kExitFailure.
int FleetApp::OnceExitCode() const {
    FleetTally total;
    for (const auto& bus : m_Buses) {
        total.answered += bus->schedule->Tally().answered;
        total.failed += bus->schedule->Tally().failed;
        total.portErrors += bus->schedule->Tally().portErrors;
    }
    if (total.portErrors > 0 || m_bBrokerFailed) {
        return kExitFailure;
    }
    return total.failed > 0 ? kExitSomeUnanswered : kExitAllAnswered;
}

// Everything read is published before the end: the broker has until the limit to take it.
void FleetApp::FinishOnce() {
    auto* wait = new QTimer(this);
    const qint64 started = QDateTime::currentMSecsSinceEpoch();
    connect(wait, &QTimer::timeout, this, [this, wait, started] {
        const bool late = QDateTime::currentMSecsSinceEpoch() - started > kOnceFlushLimitMs;
        // Polled every 20 ms; the wait ends early once nothing is pending.
        if (m_pClient->Pending() > 0 && !late) {
            return;
        }
        wait->stop();
        if (m_pClient->Pending() > 0) {
            m_Err << "qexconf-fleet: the broker did not take " << m_pClient->Pending()
                  << " messages\n";
            // Set before OnceExitCode is called, which turns it into kExitFailure.
            m_bBrokerFailed = true;
        }
        Finish(OnceExitCode());
    });
    wait->start(20);
}

void FleetApp::Finish(int exitCode) {
    // The first call decides the exit code; a second signal during the stop changes nothing.
    if (m_bFinishing) {
        return;
    }
    m_bFinishing = true;
    m_nExitCode = exitCode;
    for (const auto& bus : m_Buses) {
        bus->schedule->Stop();
    }
    // The ports close with their buses; the broker hears "offline" last.
    m_Buses.clear();
    // Two ways out, whichever comes first: the client reports that it has stopped, or the limit
    // runs out because the broker does not respond.
    QTimer::singleShot(kStopLimitMs, qApp, [] { QCoreApplication::quit(); });
    m_pClient->Stop([] { QCoreApplication::quit(); });
}

}  // namespace qexconf::fleet
