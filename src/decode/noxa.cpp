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

constexpr std::array<PhaseLayout, kNoxaPhases> kPhaseLayouts = {{
    {21, 27, 34, 41, 45, 46, 53},
    {58, 65, 73, 81, 86, 87, 95},
    {101, 109, 118, 127, 133, 134, 143},
}};

enum ManufacturerRow {
    kCostCentreRow = 0,
    kSoftwareVersionRow = 1,
    kBootloaderVersionRow = 2,
    kRvmHardwareVersionRow = 3,
    kTemperatureRow = 4,
    kWriteProtectionRow = 5,
    kHardwareVersionRow = 6,
};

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

std::array<std::string, kNoxaPhaseRows> ReadPhase(ByteView rx, const PhaseLayout& at) {
    std::string current = FormatFixed3(rx.RealLittleEndian(at.current));
    ScaleByPowerOfTen(current, static_cast<std::int8_t>((rx.At(at.currentVife) & 0x0F) - 12));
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
    return TextLastCharacterFirst(rx, lengthIndex + 1, rx.At(lengthIndex));
}

void ReadManufacturerData(ByteView rx, NoxaData& data) {
    auto& rows = data.manufacturerRows;
    rows[kCostCentreRow] = LengthPrefixedText(rx, kCostCentreLength);
    rows[kSoftwareVersionRow] = LengthPrefixedText(rx, kSoftwareVersionLength);
    rows[kBootloaderVersionRow] = LengthPrefixedText(rx, kBootloaderVersionLength);
    const auto hardwareVersion = static_cast<std::int8_t>(rx.At(kHardwareVersion));
    rows[kHardwareVersionRow] = FormatInteger(hardwareVersion);
    const auto rvmHardwareVersion = static_cast<std::int8_t>(
        static_cast<std::uint8_t>(hardwareVersion + kRvmHardwareVersionOffset));
    rows[kRvmHardwareVersionRow] = FormatUpperHex(rvmHardwareVersion);
    rows[kTemperatureRow] = FormatInteger(static_cast<std::int8_t>(rx.At(kTemperature)));
    rows[kWriteProtectionRow] = data.writeProtected ? "ja" : "nein";
}

void ReadTransformerRatio(ByteView rx, NoxaData& data) {
    data.hasTransformerRatio = rx.At(kRatioHeader) == kRatioRecordHeader[0] &&
                               rx.At(kRatioHeader + 1) == kRatioRecordHeader[1] &&
                               rx.At(kRatioHeader + 2) == kRatioRecordHeader[2];
    data.transformerRatio =
        data.hasTransformerRatio ? static_cast<int>(rx.SignedLittleEndian(kRatio, 2)) : 0;
    data.ratioControlsEnabled = data.hasTransformerRatio;
    data.ratioGroupBoxEnabled = !data.hasTransformerRatio;
}

}  // namespace

bool IsNoxaBaseAddress(int address) {
    return address == 1 || (address - 1) % 4 == 0;
}

NoxaData DecodeNoxaData(ByteView rx, std::uint8_t primaryAddress) {
    NoxaData data;
    data.statusByte = rx.At(kStatusByte);
    for (int bit = 0; bit < 8; ++bit) {
        data.statusBits[static_cast<std::size_t>(bit)] = ((data.statusByte >> bit) & 1) != 0;
    }
    data.writeProtected = (data.statusByte & 0x80) != 0;
    data.writeProtectButtonEnabled = !data.writeProtected;

    data.addressText = FormatInteger(primaryAddress);
    data.isBaseAddress = IsNoxaBaseAddress(primaryAddress);
    // The S0 configuration belongs to the base address of a group, so only there are the
    // S0, address, baud-rate and restart controls of any use.
    data.s0ControlsEnabled = data.isBaseAddress;
    data.s0GroupBoxEnabled = !data.isBaseAddress;
    data.addressControlsEnabled = data.isBaseAddress;
    data.resetCountersEnabled = data.isBaseAddress && !data.writeProtected;

    for (std::size_t phase = 0; phase < kPhaseLayouts.size(); ++phase) {
        data.phases[phase] = ReadPhase(rx, kPhaseLayouts[phase]);
    }
    ReadManufacturerData(rx, data);
    ReadTransformerRatio(rx, data);
    return data;
}

}  // namespace qexconf
