// A meter-list file as "Laden" reads it, then saved again as "Speichern" writes it.
// The files lie under TMPDIR. Every input replaces a file by renaming over it, which a
// journalling disk makes wait for the disk: give TMPDIR a memory file system, as
// scripts/fuzz.sh does, or the target runs several times slower.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "network/meter_grid.h"
#include "network/meter_list.h"
#include "operator/prompts.h"

namespace {

std::filesystem::path WorkFolder() {
    static const std::filesystem::path folder = [] {
        std::filesystem::path path = std::filesystem::temp_directory_path() /
                                     ("qexconf_fuzz_list_" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        return path;
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qexconf;
    const std::string loaded = (WorkFolder() / "geladen.csv").string();
    const std::string saved = (WorkFolder() / "gespeichert.csv").string();
    if (std::FILE* file = std::fopen(loaded.c_str(), "wb")) {
        std::fwrite(data, 1, size, file);
        std::fclose(file);
    }
    CPlainMeterGrid grid;
    CScriptedPrompts prompts;
    IDeviceListHost host;
    CDeviceList list(grid, prompts, host);
    list.LoadFromFile(loaded);
    list.SaveToFile(saved);
    list.LoadFromFile(saved);
    return 0;
}
