// A telegram typed as hexadecimal text on the generic page.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "link/frame.h"
#include "link/telegrams.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const qexconf::TypedTelegram typed = qexconf::ParseTypedTelegram(text);
    if (typed.telegram) {
        // Whatever is accepted fits the transmit buffer and has a checksum slot.
        const std::size_t n = typed.telegram->size();
        if (n < 3 || n > qexconf::kTxBufferSize || !typed.error.empty()) {
            std::abort();
        }
    } else if (typed.error.empty()) {
        std::abort();
    }
    return 0;
}
