// "Laden" of large and broken meter-list files into the window's meter grid: how long the
// window is busy. Files: 10 000 and 100 000 meters, one line of a million characters, and
// a megabyte of random bytes.
//
// Usage: qexconf-bench-list

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include <QApplication>

#include "app/main_window.h"
#include "commands/prompts.h"
#include "link/clock.h"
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
    std::printf("| file | rows | processor ms | wall ms |\n|---|---|---|---|\n");
    for (const File& file : files) {
        const std::string path = (folder / "zliste.csv").string();
        std::ofstream(path, std::ios::binary) << file.bytes;
        const std::clock_t cpuStart = std::clock();
        const auto start = std::chrono::steady_clock::now();
        const ListFileOutcome outcome = dlg.m_DeviceList.LoadFromFile(path);
        const auto wallMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        const double cpuMs = 1000.0 * static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
        std::printf("| %s | %d | %.0f | %.0f%s |\n", file.name, dlg.m_DeviceList.Count(), cpuMs,
                    wallMs, outcome == ListFileOutcome::Done ? "" : " (not loaded)");
    }
    std::filesystem::remove_all(folder);
    return 0;
}
