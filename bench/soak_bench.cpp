// A virtual day of polling: the window on the simulated default bus finds the PX-40A,
// activates it and starts "Loggen" on its page, then polls it for the given virtual hours
// with the measurement log written and the communication log in the window's list.
// Reports polls, measurement-log lines, time-outs, the growth of the process's memory and
// the processor time.
//
// Usage: qexconf-bench-soak [--hours H] [--interval S] [--baud N] [--json]
//
// The line runs at 9600 baud unless told otherwise: the PX-40A's answer of 227 bytes takes
// 1.3 s at 2400 baud, so a poll every second would cut every answer off with the next
// request.

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "app/main_window.h"
#include "controls/edit_grid.h"
#include "link/clock.h"
#include "link/serial_line.h"
#include "link/telegrams.h"
#include "network/scan.h"
#include "operator/prompts.h"
#include "pages/dialog_device.h"
#include "pages/dialog_info.h"
#include "pages/dialog_qex.h"
#include "sim/bus_file.h"

namespace {

using namespace qexconf;

constexpr const char* kPx40aIdentification = "30000010";  // on the default bus

struct Options {
    double hours = 24;
    int intervalS = 1;
    int baud = 9600;
    bool json = false;
};

bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--json") {
            options.json = true;
        } else if (arg == "--hours" && i + 1 < argc) {
            options.hours = std::atof(argv[++i]);
        } else if (arg == "--interval" && i + 1 < argc) {
            options.intervalS = std::atoi(argv[++i]);
        } else if (arg == "--baud" && i + 1 < argc) {
            options.baud = std::atoi(argv[++i]);
        } else {
            return false;
        }
    }
    return options.hours > 0 && options.intervalS >= 1 && BaudIndexOf(options.baud) >= 0;
}

double ResidentMegabytes() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            double kilobytes = 0;
            status >> kilobytes;
            return kilobytes / 1024.0;
        }
        status.ignore(1 << 10, '\n');
    }
    return 0;
}

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// "Start" on the network page, then a double click on the PX-40A's row.
bool ActivatePx40a(CQEXConfDlg& dlg, VirtualClock& clock) {
    dlg.m_pPageDevice->Button(CDialogDevice::kStart)->click();
    clock.RunUntil([&] { return !dlg.Scanner().ScanWorkerRunning(); }, 3'600'000);
    for (int row = 1; row <= dlg.m_DeviceList.Count(); ++row) {
        if (dlg.MeterGrid().TextMatrix(row, kMeterColSecondary) == kPx40aIdentification) {
            emit dlg.m_pPageDevice->MeterGrid()->DblClickNonEditable(row, kMeterColPrimary);
            clock.RunUntil([&] { return !dlg.Scanner().ActivationRunning(); }, 60'000);
            return dlg.m_nActiveRow == row;
        }
    }
    return false;
}

struct LogCount {
    long lines = 0;
    long timeouts = 0;  // a time-out line holds date and time only
};

LogCount CountLogLines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    LogCount count;
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        ++count.lines;
        if (std::count(line.begin(), line.end(), ',') == 1) {
            ++count.timeouts;
        }
    }
    return count;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr,
                     "Usage: qexconf-bench-soak [--hours H] [--interval S] [--baud N] [--json]\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    InitControlsResources();

    VirtualClock clock;
    std::unique_ptr<sim::SimBus> bus = sim::MakeDefaultBus(clock);
    CScriptedPrompts prompts;
    CQEXConfDlg dlg(clock, *bus, prompts);
    for (std::size_t i = 0; i < bus->MeterCount(); ++i) {
        bus->Meter(i).SetBaud(options.baud);
    }
    dlg.m_pPageDevice->BaudCombo()->setCurrentIndex(BaudIndexOf(options.baud));
    if (!ActivatePx40a(dlg, clock)) {
        std::fprintf(stderr, "qexconf-bench-soak: the PX-40A was not found\n");
        return 1;
    }

    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("qexconf_soak_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string logPath = (folder / "zlog.csv").string();
    prompts.saveFileAnswers.push_back(logPath);
    static_cast<QLineEdit*>(dlg.m_pPageQEX->Control(CDialogQEX::kPollInterval))
        ->setText(QString::number(options.intervalS));
    bus->ClearTraffic();

    dlg.ShowLogBox()->click();  // "Kommunikationsverlauf": the list follows every line
    clock.ResetLongestStep();
    const double rssBefore = ResidentMegabytes();
    const double cpuBefore = CpuSeconds();
    dlg.m_pPageQEX->Button(CDialogQEX::kLog)->click();  // "Loggen": header, then polling

    // Hour by hour, so that the simulator's own record of the traffic stays small.
    const Telegram request = BuildReqUd2(10);
    long polls = 0;
    auto countPolls = [&] {
        for (const sim::BusTraffic& entry : bus->Traffic()) {
            polls += entry.kind == sim::BusTraffic::Kind::Telegram && entry.bytes == request;
        }
        bus->ClearTraffic();
    };
    // The first request goes out with "Loggen", the last one just before the time is up.
    const auto totalMs = static_cast<std::int64_t>(options.hours * 3'600'000.0) - 1;
    for (std::int64_t doneMs = 0; doneMs < totalMs;) {
        const std::int64_t stepMs = std::min<std::int64_t>(3'600'000, totalMs - doneMs);
        clock.RunFor(stepMs);
        doneMs += stepMs;
        countPolls();
    }
    // The last request's answer is still on its way when the time is up: polling stops,
    // the log stays on until it has come.
    dlg.StopPolling();
    clock.RunFor(5000);
    countPolls();

    const double cpu = CpuSeconds() - cpuBefore;
    const double maxLatenessMs = static_cast<double>(clock.LongestStepUs()) / 1000.0;
    const double growth = ResidentMegabytes() - rssBefore;
    // Ticks of the poll timer, and the first request with "Loggen": a tick that comes
    // while the exchange before it still runs waits for its end, and a second one meanwhile
    // is not sent at all.
    const long ticks = static_cast<long>(totalMs / (options.intervalS * 1000LL)) + 1;
    const long ticksSkipped = std::max(0L, ticks - polls);
    const LogCount logged = CountLogLines(logPath);
    std::filesystem::remove_all(folder);

    if (options.json) {
        std::printf(
            "{\"polls\": %ld, \"ticks_skipped\": %ld, \"log_lines\": %ld, \"timeouts\": %ld, "
            "\"rss_growth_mb\": %.1f, \"cpu_s\": %.1f, \"max_lateness_ms\": %.1f}\n",
            polls, ticksSkipped, logged.lines, logged.timeouts, growth, cpu, maxLatenessMs);
    } else {
        std::printf(
            "%.1f virtual hours at %d s, %d baud: %ld polls, %ld ticks not sent, %ld "
            "measurement-log lines, %ld time-outs\nmemory growth %.1f MB, processor time %.1f s, "
            "longest step %.1f ms\n",
            options.hours, options.intervalS, options.baud, polls, ticksSkipped, logged.lines,
            logged.timeouts, growth, cpu, maxLatenessMs);
    }
    return polls == logged.lines ? 0 : 1;
}
