/*
 * Turns a NOXA answer into texts and flags by reading fixed byte positions instead of walking its
 * records. DecodeNoxaData takes the status byte, then the three phases through the position table,
 * then the maker's block and the transformer ratio; no step uses another's result. The positions
 * hold only while rx starts at the frame's first byte and every header keeps its length, since one
 * extra byte would shift everything behind it.
 */
#include "decode/noxa.h"

#include "decode/value_text.h"
#include "decode/vif.h"

namespace qexconf {

namespace {

constexpr std::size_t kStatusByte = 16;

// Data positions of one phase's six records; each record header of phase p is p - 1
// bytes longer (extra DIFE bytes), so the positions differ per phase.
struct PhaseLayout {
    std::size_t energy;
    std::size_t activePower;
    std::size_t reactivePower;
    std::size_t voltage;
    std::size_t currentVife;
    std::size_t current;
    std::size_t phaseAngle;
};

// Each position is the previous one plus its data length and the next header: in phase 1 energy at
// 21 has 4 data bytes and a 2-byte header follows, giving 27; in phase 2 it is 58 + 4 + 3 = 65.
constexpr std::array<PhaseLayout, kNoxaPhases> kPhaseLayouts = {{
    {21, 27, 34, 41, 45, 46, 53},
    {58, 65, 73, 81, 86, 87, 95},
    {101, 109, 118, 127, 133, 134, 143},
}};

constexpr std::size_t kCostCentreLength = 148;
constexpr std::size_t kSoftwareVersionLength = 154;
constexpr std::size_t kBootloaderVersionLength = 167;
constexpr std::size_t kHardwareVersion = 179;
constexpr std::size_t kTemperature = 182;
constexpr std::size_t kRatioHeader = 183;
constexpr std::array<std::uint8_t, 3> kRatioRecordHeader = {0x02, 0xFF, 0x0A};
constexpr std::size_t kRatio = 186;
// The RVM board counts its hardware version ten below the meter's.
constexpr int kRvmHardwareVersionOffset = 10;

NoxaPhase ReadPhase(ByteView rx, const PhaseLayout& at) {
    std::string current = FormatFixed3(rx.RealLittleEndian(at.current));
    // The low four bits less 12 are the power of ten, from -12 to 3: 9 gives -3, 12 leaves the
    // current unscaled.
    ScaleByPowerOfTen(current, static_cast<std::int8_t>((rx.At(at.currentVife) & 0x0F) - 12));
    // The order must match NoxaPhaseValue, which indexes this array. Powers lose their fraction,
    // and so does the voltage in the integer division: 23056 becomes 230.
    return {
        FormatInteger(rx.SignedLittleEndian(at.energy, 4)),
        FormatInteger(TruncateToInt32(rx.RealLittleEndian(at.activePower))),
        FormatInteger(TruncateToInt32(rx.RealLittleEndian(at.reactivePower))),
        FormatInteger(static_cast<std::int64_t>(rx.UnsignedLittleEndian(at.voltage, 2) / 100)),
        current,
        FormatInteger(rx.SignedLittleEndian(at.phaseAngle, 2)),
    };
}

std::string LengthPrefixedText(ByteView rx, std::size_t lengthIndex) {
    // The length byte limits this text only; the fields behind it keep their fixed positions.
    return TextLastCharacterFirst(rx, lengthIndex + 1, rx.At(lengthIndex));
}

NoxaManufacturerData ReadManufacturerData(ByteView rx) {
    NoxaManufacturerData data;
    data.costCentre = LengthPrefixedText(rx, kCostCentreLength);
    data.softwareVersion = LengthPrefixedText(rx, kSoftwareVersionLength);
    data.bootloaderVersion = LengthPrefixedText(rx, kBootloaderVersionLength);
    // Read as signed, so 0xFE becomes -2.
    const auto hardwareVersion = static_cast<std::int8_t>(rx.At(kHardwareVersion));
    data.hardwareVersion = FormatInteger(hardwareVersion);
    const auto rvmHardwareVersion = static_cast<std::int8_t>(
        static_cast<std::uint8_t>(hardwareVersion + kRvmHardwareVersionOffset));
    data.rvmHardwareVersion = FormatUpperHex(rvmHardwareVersion);
    data.temperature = FormatInteger(static_cast<std::int8_t>(rx.At(kTemperature)));
    return data;
}

void ReadTransformerRatio(ByteView rx, NoxaData& data) {
    // All three header bytes must match, otherwise the bytes at kRatio belong to something else.
    // The flag also tells a reported ratio of 0 from a missing one.
    data.hasTransformerRatio = rx.At(kRatioHeader) == kRatioRecordHeader[0] &&
                               rx.At(kRatioHeader + 1) == kRatioRecordHeader[1] &&
                               rx.At(kRatioHeader + 2) == kRatioRecordHeader[2];
    data.transformerRatio =
        data.hasTransformerRatio ? static_cast<int>(rx.SignedLittleEndian(kRatio, 2)) : 0;
}

}  // namespace

bool IsNoxaBaseAddress(int address) {
    // Address 5 gives 4 % 4 = 0 and is a base, 6 leaves 1 and is not; 0 leaves -1 and is not
    // either.
    return address == 1 || (address - 1) % 4 == 0;
}

NoxaData DecodeNoxaData(ByteView rx, std::uint8_t primaryAddress) {
    NoxaData data;
    data.statusByte = rx.At(kStatusByte);
    data.writeProtected = (data.statusByte & 0x80) != 0;
    data.isBaseAddress = IsNoxaBaseAddress(primaryAddress);
    for (std::size_t phase = 0; phase < kPhaseLayouts.size(); ++phase) {
        data.phases[phase] = ReadPhase(rx, kPhaseLayouts[phase]);
    }
    data.manufacturer = ReadManufacturerData(rx);
    ReadTransformerRatio(rx, data);
    return data;
}

}  // namespace qexconf
