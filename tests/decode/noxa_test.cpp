/*
 * Builds complete Noxa answers byte by byte and checks what the decoder makes of them. Build turns
 * a NoxaFrame into records in the meter's fixed order and wraps them in a frame. The decoder finds
 * values by position, so the order and length of the records matter as much as their content. The
 * tests then cover number formatting, maker data, the transformer ratio, base addresses and write
 * protection, mostly by changing one field of Measurements.
 */
#include "decode/noxa.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>

#include "decode/decoder.h"
#include "decode/measurement_log.h"
#include "frame_builder.h"

namespace qexconf {
namespace {

using testing::Append;
using testing::Bytes;
using testing::Header;
using testing::LittleEndian;
using testing::LongFrame;
using testing::RealBytes;

// Raw values as they travel in the frame, before any scaling: a voltage of 23050 is shown as 230,
// and the scale of the current depends on currentVife.
struct Phase {
    std::int32_t energy = 0;
    float activePower = 0;
    float reactivePower = 0;
    std::uint16_t voltage = 0;
    std::uint8_t currentVife = 0x59;
    float current = 0;
    std::int16_t phaseAngle = 0;
};

struct NoxaFrame {
    std::uint8_t address = 5;
    std::uint8_t status = 0;
    std::array<Phase, 3> phases;
    std::uint8_t hardwareVersion = 5;
    std::int8_t temperature = 21;
    // Empty for a meter that sends no ratio; Build then puts a different record in its place.
    std::optional<std::int16_t> ratio;
};

// DIF with p - 1 extension bytes, as the meter numbers its phases.
Bytes Dif(std::uint8_t dif, int phase) {
    // Bit 7 announces another extension byte, and the last one carries 0x40 without it. For DIF 04
    // this gives 04 for phase 1, 84 40 for phase 2 and 84 80 40 for phase 3.
    Bytes bytes = {static_cast<std::uint8_t>(phase > 1 ? dif | 0x80 : dif)};
    for (int extra = 1; extra < phase; ++extra) {
        bytes.push_back(extra + 1 < phase ? 0x80 : 0x40);
    }
    return bytes;
}

// Texts travel with their last character first, so "K7" is sent as 37 4B.
Bytes LastFirst(const std::string& text) {
    return Bytes(text.rbegin(), text.rend());
}

RxBuffer Build(const NoxaFrame& frame) {
    Bytes records;
    // Each of the six records grows by one byte per phase because of the longer DIF: 36 bytes for
    // phase 1, 42 for phase 2 and 48 for phase 3. From frame byte 19 on, the phases therefore
    // start at 19, 55 and 97, and the maker data at 145.
    for (int p = 1; p <= 3; ++p) {
        const Phase& phase = frame.phases[static_cast<std::size_t>(p - 1)];
        Append(records, Dif(0x04, p));
        Append(records, {0x03});
        Append(records, LittleEndian(static_cast<std::uint32_t>(phase.energy), 4));
        Append(records, Dif(0x05, p));
        Append(records, {0x2B});
        Append(records, RealBytes(phase.activePower));
        Append(records, Dif(0x05, p));
        Append(records, {0xFF, 0x01});
        Append(records, RealBytes(phase.reactivePower));
        Append(records, Dif(0x02, p));
        Append(records, {0xFD, 0x48});
        Append(records, LittleEndian(phase.voltage, 2));
        Append(records, Dif(0x05, p));
        Append(records, {0xFD, phase.currentVife});
        Append(records, RealBytes(phase.current));
        Append(records, Dif(0x02, p));
        Append(records, {0xFF, 0x02});
        Append(records, LittleEndian(static_cast<std::uint16_t>(phase.phaseAngle), 2));
    }
    Append(records, {0x0D, 0xFF, 0x10, 0x02});  // cost centre
    Append(records, LastFirst("K7"));
    Append(records, {0x0D, 0xFD, 0x0F, 0x09});  // software version
    Append(records, LastFirst("SW 1.2.34"));
    Append(records, {0x0D, 0xFF, 0x11, 0x08});  // bootloader version
    Append(records, LastFirst("BL 0.9.1"));
    Append(records, {0x01, 0xFD, 0x0D, frame.hardwareVersion});
    Append(records, {0x01, 0x67, static_cast<std::uint8_t>(frame.temperature)});
    // Both variants start at byte 183, behind everything else, so the choice moves no other
    // record.
    if (frame.ratio) {
        Append(records, {0x02, 0xFF, 0x0A});
        Append(records, LittleEndian(static_cast<std::uint16_t>(*frame.ratio), 2));
    } else {
        Append(records, {0x01, 0xFF, 0x0B, 0x00});
    }
    return LongFrame(Header{.address = frame.address,
                            .identification = 0x00001234,
                            .manufacturer = "MUZ",
                            .version = 67,
                            .status = frame.status},
                     records);
}

NoxaFrame Measurements() {
    // Phase 1 holds ordinary values, phase 2 small or negative ones and another current scale,
    // phase 3 the extremes: a real beyond 32 bits, NaN and the largest voltage word.
    NoxaFrame frame;
    frame.phases[0] = {123456, 1234.9f, -5.7f, 23050, 0x59, 1234.0f, -30};
    frame.phases[1] = {-1, 0.4f, 100.0f, 99, 0x5C, 1234.0f, 0};
    frame.phases[2] = {0, 2.0e10f, std::numeric_limits<float>::quiet_NaN(), 65535, 0x5A, 2.5f, 180};
    return frame;
}

TEST(NoxaData, RecordsLieAtTheirFixedPositions) {
    // Guards the builder itself: were a record longer or shorter, the tests below would read the
    // wrong bytes. Byte 45 is phase 1's current VIFE, 19 + 6 + 6 + 7 + 5 + 2. Bytes 148, 154 and
    // 167 are text lengths.
    const RxBuffer rx = Build(Measurements());
    EXPECT_EQ(rx[45], 0x59);
    EXPECT_EQ(rx[86], 0x5C);
    EXPECT_EQ(rx[133], 0x5A);
    EXPECT_EQ(rx[148], 0x02);
    EXPECT_EQ(rx[154], 0x09);
    EXPECT_EQ(rx[167], 0x08);
    EXPECT_EQ(rx[179], 0x05);
    EXPECT_EQ(rx[182], 21);
}

TEST(NoxaData, PhaseValuesAreFormattedAsThePageShowsThem) {
    // Powers lose their fraction towards zero, so 1234.9 gives 1234 and -5.7 gives -5. Voltages
    // are divided by 100 as integers, so 99 gives 0. Current VIFE 59 means thousandths (1234 gives
    // 1.234), 5A hundredths (2.5 gives 0.025) and 5C whole amperes.
    const NoxaData data = DecodeNoxaData(ByteView(Build(Measurements())), 5);
    const std::array<std::string, 6> phase1 = {"123456", "1234", "-5", "230", "1.234", "-30"};
    const std::array<std::string, 6> phase2 = {"-1", "0", "100", "0", "1234.000", "0"};
    // Reals beyond the integer range, and NaN, convert as the processor does.
    const std::array<std::string, 6> phase3 = {"0",   "-2147483648", "-2147483648",
                                               "655", "0.025",       "180"};
    EXPECT_EQ(data.phases[0], phase1);
    EXPECT_EQ(data.phases[1], phase2);
    EXPECT_EQ(data.phases[2], phase3);
}

TEST(NoxaData, ManufacturerDataAndHardwareVersions) {
    NoxaFrame frame = Measurements();
    const NoxaData data = DecodeNoxaData(ByteView(Build(frame)), 5);
    EXPECT_EQ(data.manufacturer.costCentre, "K7");
    EXPECT_EQ(data.manufacturer.softwareVersion, "SW 1.2.34");
    EXPECT_EQ(data.manufacturer.bootloaderVersion, "BL 0.9.1");
    // The expected text is the hardware version plus 10 in hexadecimal, 5 + 10 = 0F. Below, 76 +
    // 0A = 80 is negative as a signed byte and widens to FFFFFF80.
    EXPECT_EQ(data.manufacturer.rvmHardwareVersion, "0F");
    EXPECT_EQ(data.manufacturer.temperature, "21");
    EXPECT_EQ(data.manufacturer.hardwareVersion, "5");

    frame.hardwareVersion = 0x76;
    frame.temperature = -5;
    const NoxaData high = DecodeNoxaData(ByteView(Build(frame)), 5);
    EXPECT_EQ(high.manufacturer.hardwareVersion, "118");
    EXPECT_EQ(high.manufacturer.rvmHardwareVersion, "FFFFFF80");
    EXPECT_EQ(high.manufacturer.temperature, "-5");
}

TEST(NoxaData, BaseAddressWithoutRatio) {
    const DecodedResponse response = DecodeResponse(Build(Measurements()));
    ASSERT_TRUE(response.noxa);
    const NoxaData& data = *response.noxa;
    EXPECT_TRUE(data.isBaseAddress);
    EXPECT_FALSE(data.writeProtected);
    EXPECT_FALSE(data.hasTransformerRatio);
    EXPECT_EQ(data.transformerRatio, 0);

    const std::string line = NoxaLogLine(response.identification, data, std::tm{});
    // A zeroed tm has day 0 and month index 0, and the month is printed plus one, hence 00.01.00.
    EXPECT_EQ(line.rfind("00.01.00,00:00:00,5,00001234,MUZ,123456,1234,-5,230,1.234,-30,-1,", 0),
              0u)
        << line;
    EXPECT_TRUE(line.ends_with(",180,\n")) << line;
    // Five leading fields and three times six phase values make 23, each followed by a comma, the
    // last one too.
    EXPECT_EQ(std::count(line.begin(), line.end(), ','), 23);
}

TEST(NoxaData, AddressAfterTheBaseReadsTheRatio) {
    NoxaFrame frame = Measurements();
    frame.address = 8;
    frame.ratio = 100;
    // The address is passed in apart from the frame and decides whether a ratio is read: 8 is no
    // base address, 5 is one.
    const NoxaData data = DecodeNoxaData(ByteView(Build(frame)), frame.address);
    EXPECT_FALSE(data.isBaseAddress);
    EXPECT_TRUE(data.hasTransformerRatio);
    EXPECT_EQ(data.transformerRatio, 100);
}

TEST(NoxaData, BaseAddressesComeInGroupsOfFour) {
    // A base address leaves remainder 1 when divided by 4: 97 = 24 * 4 + 1 and 253 = 63 * 4 + 1,
    // while 0 and 255 leave 0 and 3.
    for (int address : {1, 5, 9, 97, 101, 253}) {
        EXPECT_TRUE(IsNoxaBaseAddress(address)) << address;
    }
    for (int address : {0, 2, 3, 4, 8, 98, 255}) {
        EXPECT_FALSE(IsNoxaBaseAddress(address)) << address;
    }
}

TEST(NoxaData, WriteProtectionIsStatusBitSeven) {
    NoxaFrame frame = Measurements();
    frame.status = 0x81;
    const NoxaData data = DecodeNoxaData(ByteView(Build(frame)), 5);
    EXPECT_EQ(data.statusByte, 0x81);
    EXPECT_TRUE(data.writeProtected);
    // 7F sets every status bit except bit 7, so no other bit may count as write protection.
    frame.status = 0x7F;
    EXPECT_FALSE(DecodeNoxaData(ByteView(Build(frame)), 5).writeProtected);
}

}  // namespace
}  // namespace qexconf
