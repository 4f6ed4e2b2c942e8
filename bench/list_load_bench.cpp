// "Laden" and "Speichern" of large and broken meter-list files with the window shown: how
// long the window is busy. Files: 10 000 and 100 000 meters, one line of a million
// characters, and a megabyte of random bytes. For each, the processor time of the click
// and the longest event: the click, or the round of the window's own events (layout and
// painting of the grid) that follows it, whichever took longer.
//
// Usage: qexconf-bench-list

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>

#include <QApplication>
#include <QPushButton>

#include "app/main_window.h"
#include "controls/my_tab_ctrl.h"
#include "link/clock.h"
#include "operator/prompts.h"
#include "pages/dialog_device.h"
#include "pages/dialog_info.h"
#include "sim/bus_file.h"

namespace {

using namespace qexconf;

std::string Meters(int count) {
    std::string text = "Primär,Sekundär,Hersteller,Version,Medium,Info\r\n";
    for (int i = 1; i <= count; ++i) {
        text += std::to_string(i % 251) + ",\"" + std::to_string(10000000 + i) +
                "\",\"QEX\",120,0,\"Keller\"\r\n";
    }
    return text;
}

std::string RandomBytes(std::size_t size) {
    std::mt19937 random(13);
    std::string bytes(size, '\0');
    for (char& byte : bytes) {
        byte = static_cast<char>(random() & 0xFF);
    }
    return bytes;
}

struct Timing {
    double cpuMs = 0;
    double longestMs = 0;
};

double CpuMs() {
    return 1000.0 * static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

double WallMs() {
    return std::chrono::duration<double, std::milli>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A button's click, then the window's own events until none is left.
Timing TimeClick(QPushButton* button) {
    const double cpuStart = CpuMs();
    const double start = WallMs();
    button->click();
    const double clickEnd = WallMs();
    Timing timing;
    timing.cpuMs = CpuMs() - cpuStart;
    timing.longestMs = clickEnd - start;
    // Painting follows the layout it asks for: a few rounds, each an event of its own.
    for (int round = 0; round < 3; ++round) {
        const double roundStart = WallMs();
        QApplication::processEvents();
        timing.longestMs = std::max(timing.longestMs, WallMs() - roundStart);
    }
    return timing;
}

std::string LinesAfterHeader(const std::string& bytes) {
    const std::size_t end = bytes.find('\n');
    return end == std::string::npos ? std::string() : bytes.substr(end + 1);
}

std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    InitControlsResources();
    VirtualClock clock;
    std::unique_ptr<sim::SimBus> bus = sim::MakeDefaultBus(clock);
    CScriptedPrompts prompts;
    CQEXConfDlg dlg(clock, *bus, prompts);
    dlg.TabCtrl()->SetCurSel(CQEXConfDlg::kTabNetwork);  // the meter grid in sight
    dlg.show();
    QApplication::processEvents();
    QPushButton* load = dlg.m_pPageDevice->Button(CDialogDevice::kLoad);
    QPushButton* save = dlg.m_pPageDevice->Button(CDialogDevice::kSave);

    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("qexconf_list_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    struct File {
        const char* name;
        std::string bytes;
    };
    // Each load replaces the list before it, as "Laden" does: the last one empties the grid
    // of 100 000 meters first.
    const File files[] = {
        {"one line of 10^6 characters", "Kopf\r\n1,\"" + std::string(1000000, 'x') + "\"\r\n"},
        {"1 MB of random bytes", RandomBytes(1 << 20)},
        {"10 000 meters", Meters(10000)},
        {"100 000 meters", Meters(100000)},
        {"10 000 meters after 100 000", Meters(10000)},
    };
    std::printf(
        "| file | rows | load: processor ms | load: longest event ms | save: processor ms | "
        "save: longest event ms |\n|---|---|---|---|---|---|\n");
    const std::string path = (folder / "zliste.csv").string();
    const std::string savedPath = (folder / "gespeichert.csv").string();
    for (const File& file : files) {
        std::ofstream(path, std::ios::binary) << file.bytes;
        prompts.openFileAnswers.push_back(path);
        const Timing loaded = TimeClick(load);
        prompts.saveFileAnswers.push_back(savedPath);
        const Timing saved = TimeClick(save);
        // A list of meters comes back as it was read; the header is the grid's own.
        const bool same = std::string(file.name).find("meters") == std::string::npos ||
                          LinesAfterHeader(FileBytes(savedPath)) == LinesAfterHeader(file.bytes);
        std::printf("| %s | %d | %.0f | %.0f | %.0f | %.0f |%s\n", file.name,
                    dlg.m_DeviceList.Count(), loaded.cpuMs, loaded.longestMs, saved.cpuMs,
                    saved.longestMs, same ? "" : " saved lines differ");
        std::fflush(stdout);
    }
    std::filesystem::remove_all(folder);
    return 0;
}
