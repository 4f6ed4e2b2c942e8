// How late the window's event loop comes during a scan. The window runs on the default
// simulated bus and the virtual clock, shown, with "Kommunikationsverlauf" on: "Start"
// with "Schnell" scans the primary addresses 1 … 250, "Start" with "Sekundär" runs the
// full secondary search (standard and fast), at 300, 2400 and 9600 baud. Reported are the
// processor time of the "Start" click, the longest step of the clock (a timer's or a
// posted handler: the engine, the Procs, the list and the log), and the longest round of
// the window's own events (layout and painting), which run after every 50 ms of virtual
// time as a real event loop would run them between the steps. Each of them is how late a
// 10 ms timer due meanwhile would come.
//
// Usage: qexconf-bench-window-scan

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>

#include "app/main_window.h"
#include "controls/my_tab_ctrl.h"
#include "link/clock.h"
#include "link/timing.h"
#include "network/scan.h"
#include "operator/prompts.h"
#include "pages/dialog_device.h"
#include "pages/dialog_info.h"
#include "sim/bus_file.h"

namespace {

using namespace qexconf;

// Virtual time between two rounds of the window's own events.
constexpr std::int64_t kSliceMs = 50;

struct Run {
    const char* name;
    bool secondary;
    bool fast;
};

struct Lateness {
    std::int64_t virtualMs = 0;
    int meters = 0;
    double startMs = 0;   // the "Start" click
    double stepMs = 0;    // the longest step of the clock
    double windowMs = 0;  // the longest round of layout and painting
};

template <typename Work>
double MillisecondsOf(Work&& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

Lateness Measure(int baud, const Run& run) {
    VirtualClock clock;
    std::unique_ptr<sim::SimBus> bus = sim::MakeDefaultBus(clock);
    CScriptedPrompts prompts;
    CQEXConfDlg dlg(clock, *bus, prompts);
    for (std::size_t i = 0; i < bus->MeterCount(); ++i) {
        bus->Meter(i).SetBaud(baud);
    }
    // The page is shown first: showing it fills its controls from its members.
    dlg.TabCtrl()->SetCurSel(CQEXConfDlg::kTabNetwork);
    dlg.show();
    QApplication::processEvents();
    CDialogDevice& page = *dlg.m_pPageDevice;
    page.BaudCombo()->setCurrentIndex(BaudIndexOf(baud));
    page.findChild<QCheckBox*>("fastScanCheckBox")->setChecked(run.fast);
    page.findChild<QRadioButton*>(run.secondary ? "modeSecondaryButton" : "modePrimaryButton")
        ->click();
    dlg.ShowLogBox()->click();
    QApplication::processEvents();

    Lateness lateness;
    clock.ResetLongestStep();
    const std::int64_t start = clock.NowMs();
    lateness.startMs = MillisecondsOf([&] { page.Button(CDialogDevice::kStart)->click(); });
    while (dlg.Scanner().ScanWorkerRunning()) {
        clock.RunFor(kSliceMs);
        lateness.windowMs =
            std::max(lateness.windowMs, MillisecondsOf([] { QApplication::processEvents(); }));
    }
    lateness.virtualMs = clock.NowMs() - start;
    lateness.meters = dlg.m_DeviceList.Count();
    lateness.stepMs = static_cast<double>(clock.LongestStepUs()) / 1000.0;
    return lateness;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    InitControlsResources();
    const Run runs[] = {
        {"primary 1 … 250, fast", false, true},
        {"secondary", true, false},
        {"secondary, fast", true, true},
    };
    std::printf(
        "| baud | run | virtual s | meters | \"Start\" ms | longest step ms | longest window "
        "round ms |\n|---|---|---|---|---|---|---|\n");
    for (const int baud : {300, 2400, 9600}) {
        for (const Run& run : runs) {
            const Lateness lateness = Measure(baud, run);
            std::printf("| %d | %s | %.1f | %d | %.1f | %.1f | %.1f |\n", baud, run.name,
                        static_cast<double>(lateness.virtualMs) / 1000.0, lateness.meters,
                        lateness.startMs, lateness.stepMs, lateness.windowMs);
            std::fflush(stdout);
        }
    }
    return 0;
}
