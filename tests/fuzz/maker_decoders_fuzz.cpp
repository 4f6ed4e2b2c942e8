// The maker's fixed layouts (pulse counters, NOXA) at any address and version, and the
// measurement-log lines made of them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ctime>

#include "decode/measurement_log.h"
#include "decode/noxa.h"
#include "decode/pulse_counter.h"

namespace {

constexpr std::tm kNoon{0, 0, 12, 15, 11, 126, 0, 0, 0, 0, nullptr};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qexconf;
    if (size < 2) {
        return 0;
    }
    const std::uint8_t address = data[0];
    const std::uint8_t version = data[1];
    RxBuffer rx;
    rx.fill(kRxFill);
    std::copy_n(data + 2, std::min(size - 2, rx.size()), rx.begin());

    Identification identification;
    identification.primaryAddress = address;
    identification.version = version;
    identification.manufacturer = "QEX";
    identification.secondaryAddress = IdentificationText(ByteView(rx));

    // Both models whatever the version says, and the one it names.
    for (const PulseCounterModel model : {PulseCounterModel::Px40A, PulseCounterModel::Px7T}) {
        const PulseCounterData counters = DecodePulseCounterData(ByteView(rx), model);
        (void)PulseCounterLogLine(identification, counters, kNoon);
    }
    if (const auto model = PulseCounterModelOf(version)) {
        (void)DecodePulseCounterData(ByteView(rx), *model);
    }
    const NoxaData noxa = DecodeNoxaData(ByteView(rx), address);
    (void)NoxaLogLine(identification, noxa, kNoon);
    return 0;
}
