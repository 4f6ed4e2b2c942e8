// qexconf-sim: serves a simulated M-Bus on a pseudo-terminal.
//
//   qexconf-sim [--bus FILE] [--baud N|auto] [--log FILE] [--chunk N] [--chunk-gap MS]
//               [--tcp PORT | --tcp-drop PORT]
//
// The meters of the default bus listen at the --baud rate (2400 with auto). --chunk and
// --chunk-gap make the bus hand the answers on in chunks, as a USB converter does.
//
// The first line on stdout is the slave device, for QEXCONF_COM1=<path>; with --tcp the
// second is tcp://127.0.0.1:PORT, where the bus is served as a transparent gateway too
// (PORT 0: a free port). Answers go to the side the last telegram came from. Telegrams
// and answers are logged with millisecond time stamps to the log file or stderr.
// --tcp-drop serves the gateway address but closes every connection it accepts, as a
// gateway busy with another master does.
#include <QCoreApplication>
#include <QDateTime>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "link/qt_clock.h"
#include "sim/bus_file.h"
#include "sim/pty_server.h"
#include "sim/tcp_server.h"
#include "sim/telegram.h"

namespace {

using namespace qexconf;
using namespace qexconf::sim;

struct Options {
    std::string busFile;
    std::string logFile;
    int baud = 2400;  // 0: follow the application's setting
    int chunkBytes = 0;
    int chunkGapMs = 0;
    int tcpPort = -1;  // -1: no TCP gateway
    bool tcpDrop = false;
    bool help = false;
};

constexpr const char* kUsage =
    "usage: qexconf-sim [--bus FILE] [--baud N|auto] [--log FILE] [--chunk N]"
    " [--chunk-gap MS] [--tcp PORT | --tcp-drop PORT]\n";

int Usage(const std::string& problem) {
    std::cerr << problem << '\n' << kUsage;
    return 2;
}

bool ParseOptions(int argc, char** argv, Options& options, std::string& problem) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            options.help = true;
            return true;
        }
        if (i + 1 >= argc) {
            problem = "missing value after " + arg;
            return false;
        }
        const std::string value = argv[++i];
        if (arg == "--bus") {
            options.busFile = value;
        } else if (arg == "--log") {
            options.logFile = value;
        } else if (arg == "--baud") {
            options.baud = value == "auto" ? 0 : std::atoi(value.c_str());
            if (options.baud != 0 && BaudIndexOf(options.baud) < 0) {
                problem = "unsupported baud rate " + value;
                return false;
            }
        } else if (arg == "--tcp" || arg == "--tcp-drop") {
            options.tcpDrop = arg == "--tcp-drop";
            const bool digits = !value.empty() && value.size() <= 5 &&
                                value.find_first_not_of("0123456789") == std::string::npos;
            options.tcpPort = digits ? std::atoi(value.c_str()) : -1;
            if (options.tcpPort < 0 || options.tcpPort > 65535) {
                problem = arg + " takes a port number from 0 to 65535";
                return false;
            }
        } else if (arg == "--chunk" || arg == "--chunk-gap") {
            const int number = std::atoi(value.c_str());
            const bool chunk = arg == "--chunk";
            if (value.find_first_not_of("0123456789") != std::string::npos || value.empty() ||
                number > (chunk ? 512 : 10000) || (chunk && number < 1)) {
                problem = arg + (chunk ? " takes 1 ... 512 bytes" : " takes 0 ... 10000 ms");
                return false;
            }
            (chunk ? options.chunkBytes : options.chunkGapMs) = number;
        } else {
            problem = "unknown option " + arg;
            return false;
        }
    }
    return true;
}

std::string TimeStamp(const IClock& clock, std::int64_t atMs) {
    return QDateTime::currentDateTime()
        .addMSecs(atMs - clock.NowMs())
        .toString("yyyy-MM-dd hh:mm:ss.zzz")
        .toStdString();
}

std::string Describe(SimBus& bus, const BusTraffic& entry) {
    if (entry.kind == BusTraffic::Kind::Telegram) {
        return "RX " + HexText(entry.bytes);
    }
    const SimMeter& meter = bus.Meter(static_cast<std::size_t>(entry.meter));
    return "TX " + meter.Model() + "@" + std::to_string(entry.address) + " " +
           IdentificationText(meter.Identity().identification) + ": " + HexText(entry.bytes);
}

// The bus of --bus FILE, or the default bus with its meters at the --baud rate; nullptr, the
// reason on standard error, when the file will not do.
std::unique_ptr<SimBus> MakeBus(const Options& options, IClock& clock) {
    if (options.busFile.empty()) {
        std::unique_ptr<SimBus> bus = MakeDefaultBus(clock);
        const int meterBaud = options.baud != 0 ? options.baud : 2400;
        for (std::size_t i = 0; i < bus->MeterCount(); ++i) {
            bus->Meter(i).SetBaud(meterBaud);
        }
        return bus;
    }
    std::ifstream file(options.busFile);
    if (!file) {
        std::cerr << options.busFile << ": cannot be read\n";
        return nullptr;
    }
    std::stringstream text;
    text << file.rdbuf();
    BusLoadResult result = LoadBus(text.str(), clock);
    if (!result.bus) {
        std::cerr << options.busFile << ": " << result.error << "\n";
    }
    return std::move(result.bus);
}

// The traffic with time stamps, in the --log file (appended to) or on standard error.
class TrafficLog {
public:
    explicit TrafficLog(const IClock& clock) : m_Clock(clock) {}

    // False, the reason on standard error, when the file cannot be written.
    bool Open(const std::string& path) {
        if (path.empty()) {
            return true;
        }
        m_File.open(path, std::ios::app);
        if (!m_File) {
            std::cerr << path << ": cannot be written\n";
            return false;
        }
        m_pOut = &m_File;
        return true;
    }

    void Write(std::int64_t atMs, const std::string& line) {
        *m_pOut << TimeStamp(m_Clock, atMs) << " " << line << std::endl;
    }
    void WriteNow(const std::string& line) { Write(m_Clock.NowMs(), line); }

private:
    const IClock& m_Clock;
    std::ofstream m_File;
    std::ostream* m_pOut = &std::cerr;
};

// Serves the bus on tcp://127.0.0.1:PORT too, and prints that address. Answers go back on
// the side that sent the last telegram; the hooks outlive this call, so the side is the
// caller's and lives as long as the servers.
bool ServeOverTcp(SimBus& bus, PtyServer& server, TcpServer& gateway, std::uint16_t port,
                  bool& answerOverTcp, std::string& problem) {
    if (!gateway.Start(port, problem)) {
        return false;
    }
    server.SetTelegramHook([&answerOverTcp]() { answerOverTcp = false; });
    gateway.SetTelegramHook([&answerOverTcp]() { answerOverTcp = true; });
    bus.SetNotify([&]() {
        if (answerOverTcp) {
            gateway.WriteAnswerBytes();
        } else {
            server.WriteAnswerBytes();
        }
    });
    std::cout << gateway.Address() << std::endl;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::string problem;
    if (!ParseOptions(argc, argv, options, problem)) {
        return Usage(problem);
    }
    if (options.help) {
        std::cout << kUsage;
        return 0;
    }
    QCoreApplication app(argc, argv);
    QtClock clock;
    const std::unique_ptr<SimBus> bus = MakeBus(options, clock);
    if (!bus) {
        return 1;
    }
    if (options.chunkBytes > 0) {
        bus->SetChunkedDelivery(options.chunkBytes, options.chunkGapMs);
    }
    TrafficLog log(clock);
    if (!log.Open(options.logFile)) {
        return 1;
    }
    bus->SetTrafficSink(
        [&](const BusTraffic& entry) { log.Write(entry.timeMs, Describe(*bus, entry)); });

    const auto logNow = [&log](const std::string& line) { log.WriteNow(line); };
    PtyServer server(*bus, clock, logNow);
    if (!server.Start(options.baud, problem)) {
        std::cerr << problem << "\n";
        return 1;
    }
    std::cout << server.SlavePath() << std::endl;
    TcpServer gateway(*bus, clock, logNow);
    gateway.SetDropConnections(options.tcpDrop);
    bool answerOverTcp = false;
    if (options.tcpPort >= 0) {
        if (!ServeOverTcp(*bus, server, gateway, static_cast<std::uint16_t>(options.tcpPort),
                          answerOverTcp, problem)) {
            std::cerr << problem << "\n";
            return 1;
        }
        log.WriteNow("serving the bus on " + gateway.Address() + " as well");
    }
    log.WriteNow("serving " + std::to_string(bus->MeterCount()) + " meters on " +
                 server.SlavePath() +
                 (options.baud == 0 ? " (baud rate of the application)"
                                    : " at " + std::to_string(options.baud) + " baud"));
    return app.exec();
}
