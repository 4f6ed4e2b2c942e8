/*
 * Decodes a pulse counter's answer from equally long counter blocks followed by the storage
 * interval. The version byte picks the model, the model sets how many blocks are read, and the
 * number actually read decides where the interval is looked for.
 */
#include "decode/pulse_counter.h"

#include <algorithm>

#include "decode/value_text.h"

namespace qexconf {

namespace {

constexpr std::size_t kStatusByte = 16;
constexpr std::size_t kFirstDif = 19;
// The counter table is only laid out as expected when it starts with a 48-bit reading.
constexpr std::uint8_t kCounterTableDif = 0x06;
// Header and data bytes of the three records: 2 + 6, 2 + 3 and 3 + 4 make 20.
constexpr std::size_t kCounterBlockSize = 20;
constexpr std::size_t kReadingOffset = 2;
constexpr std::size_t kMomentaryValueOffset = 10;
constexpr std::size_t kPulseConstantOffset = 16;
constexpr std::size_t kStorageIntervalOffset = 3;
constexpr int kShortestStorageInterval = 60;

}  // namespace

std::optional<PulseCounterModel> PulseCounterModelOf(std::uint8_t version) {
    // Both ends belong to the range; versions between the two ranges, such as 150, give no model.
    if (version >= 113 && version <= 130) {
        return PulseCounterModel::Px40A;
    }
    if (version >= 200 && version <= 209) {
        return PulseCounterModel::Px7T;
    }
    return std::nullopt;
}

int CounterCountOf(PulseCounterModel model) {
    return model == PulseCounterModel::Px40A ? 10 : 3;
}

const char* PulseCounterModelName(PulseCounterModel model) {
    return model == PulseCounterModel::Px40A ? "PX-40A" : "PX-7T";
}

PulseCounterData DecodePulseCounterData(ByteView rx, PulseCounterModel model) {
    PulseCounterData data;
    data.model = model;
    // Keeps the top two bits as a number, so 0x40 gives 1 and 0xC0 gives 3.
    data.writeProtected = rx.At(kStatusByte) >> 6;
    // Only the first block's DIF is tested; the others follow by block size.
    const int countersRead = rx.At(kFirstDif) == kCounterTableDif ? CounterCountOf(model) : 0;
    for (int k = 0; k < countersRead; ++k) {
        const std::size_t block = kFirstDif + kCounterBlockSize * static_cast<std::size_t>(k);
        data.counters.push_back({
            FormatInteger(
                static_cast<std::int64_t>(rx.UnsignedLittleEndian(block + kReadingOffset, 6))),
            FormatInteger(static_cast<std::int64_t>(
                rx.UnsignedLittleEndian(block + kMomentaryValueOffset, 3))),
            FormatFixed3(rx.RealLittleEndian(block + kPulseConstantOffset)),
        });
    }

    // Ten counters put this header at 219, three at 79, and an empty table at 19.
    const std::size_t intervalHeader = kFirstDif + kCounterBlockSize * data.counters.size();
    const auto interval =
        static_cast<int>(rx.UnsignedLittleEndian(intervalHeader + kStorageIntervalOffset, 3));
    // Shorter intervals, 0 included, are raised to 60.
    data.storageInterval = std::max(interval, kShortestStorageInterval);
    return data;
}

}  // namespace qexconf
