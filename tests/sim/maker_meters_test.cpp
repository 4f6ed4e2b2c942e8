/*
 * Checks the frames of the two maker-specific meter types, pulse counters and NOXA, at the fixed
 * byte positions a reading page depends on, and the writes each meter accepts. The helpers turn a
 * position into a value; the fixtures own a SimMaster and add meters to its bus. A test writes a
 * record, expects E5, and reads again, because refused writes are acknowledged as well. Exchanges
 * move virtual time on and counters keep growing meanwhile, so expected values allow for the time
 * that passes between reads.
 */
#include <gtest/gtest.h>

#include "sim/meters.h"
#include "sim_master.h"

namespace qexconf::sim {
namespace {

using testing::FloatAt;
using testing::IsValidLongFrame;
using testing::LittleEndianAt;
using testing::LongFrame;
using testing::ReqUd2;
using testing::SimMaster;

using Bytes = std::vector<std::uint8_t>;

MeterIdentity MakerIdentity(std::uint8_t address, std::uint8_t version) {
    MeterIdentity identity;
    identity.primaryAddress = address;
    // Derives the identification from the address, so meters on one bus differ in both.
    identity.identification = 0x30000000u + address;
    identity.manufacturer = *ManufacturerTextToCode("QEX");
    identity.version = version;
    return identity;
}

// Positions the pulse-counter page reads: counter k at 19 + 20k, interval after them.
std::uint64_t Reading(const Bytes& frame, int k) {
    // Each counter takes 20 bytes: 2 of header and 6 of reading, 2 and 3 for the momentary value,
    // 3 and 4 for the constant. Counter 1 therefore has its reading at 41.
    return LittleEndianAt(frame, 21 + 20 * k, 6);
}
std::uint64_t Momentary(const Bytes& frame, int k) {
    return LittleEndianAt(frame, 29 + 20 * k, 3);
}
float Constant(const Bytes& frame, int k) {
    return FloatAt(frame, 35 + 20 * k);
}
std::uint64_t Interval(const Bytes& frame, int counters) {
    // A 3-byte header follows the last counter: 3 counters put the value at 82, 10 counters at
    // 222. The value, checksum and stop byte then end the frame at 87 or 227 bytes.
    return LittleEndianAt(frame, 22 + 20 * counters, 3);
}

class PulseCounterTest : public ::testing::Test {
protected:
    // The bus owns the meter, so the reference is good for as long as master lives. The cast is
    // right because the meter was created as this type on the spot.
    PulseCounterMeter& Add(std::uint8_t address, std::uint8_t version) {
        return static_cast<PulseCounterMeter&>(master.Bus().AddMeter(
            std::make_unique<PulseCounterMeter>(MakerIdentity(address, version))));
    }
    Bytes Read(std::uint8_t address) {
        Bytes frame = master.Exchange(ReqUd2(address));
        // A check that returns would not compile in a function with a result, so a bad frame is
        // reported and still handed back.
        EXPECT_TRUE(IsValidLongFrame(frame));
        return frame;
    }
    SimMaster master;
};

TEST_F(PulseCounterTest, FramesAreLaidOutAtTheFixedPositionsOfBothModels) {
    struct Case {
        std::uint8_t version;
        int counters;
        std::size_t intervalIndex;
        std::size_t length;
    } cases[] = {{113, 10, 222, 227}, {130, 10, 222, 227}, {200, 3, 82, 87}, {209, 3, 82, 87}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        // A bus for each case, as all four meters use address 10 and would otherwise collide.
        SimMaster fresh;
        auto& meter = static_cast<PulseCounterMeter&>(fresh.Bus().AddMeter(
            std::make_unique<PulseCounterMeter>(MakerIdentity(10, c.version))));
        meter.SetStorageInterval(3600);
        const Bytes frame = fresh.Exchange(ReqUd2(10));
        ASSERT_TRUE(IsValidLongFrame(frame));
        EXPECT_EQ(frame.size(), c.length);
        EXPECT_EQ(frame[19], 0x06);
        EXPECT_EQ(LittleEndianAt(frame, c.intervalIndex, 3), 3600u);
        for (int k = 0; k < c.counters; ++k) {
            // The read comes at the very start of the clock, before a whole pulse has been added
            // to the preset.
            EXPECT_EQ(Reading(frame, k), meter.CounterAt(k).preset);
            EXPECT_EQ(Momentary(frame, k), meter.CounterAt(k).pulsesPerHour);
            EXPECT_EQ(Constant(frame, k), meter.CounterAt(k).pulseConstant);
        }
    }
}

TEST_F(PulseCounterTest, CountersGrowBetweenReads) {
    auto& meter = Add(10, 120);
    const Bytes before = Read(10);
    master.clock.RunFor(600000);  // ten minutes, after the three seconds of the first read
    const Bytes after = Read(10);
    for (int k = 0; k < 10; ++k) {
        // 603 s is the pause plus the 3 s that the first exchange ran. A counter with 3600 pulses
        // per hour gains 603; the tolerance of 1 covers a partial pulse.
        const auto expected = meter.CounterAt(k).pulsesPerHour * 603 / 3600;
        EXPECT_NEAR(static_cast<double>(Reading(after, k) - Reading(before, k)),
                    static_cast<double>(expected), 1.0);
    }
}

TEST_F(PulseCounterTest, StorageIntervalAndValueWritesChangeTheNextAnswer) {
    Add(11, 205);
    // 68 08 08 68 73 A 51 03 FD 24 V1 V2: 24 bits announced, two bytes sent.
    EXPECT_EQ(master.Exchange(LongFrame(0x73, 11, 0x51, {0x03, 0xFD, 0x24, 0x10, 0x0E})),
              Bytes{0xE5});
    // 10 0E, least significant byte first, is 0x0E10 = 3600. The missing third byte counts as
    // zero.
    EXPECT_EQ(Interval(Read(11), 3), 3600u);

    EXPECT_EQ(
        master.Exchange(LongFrame(0x73, 11, 0x51, {0x06, 0x7E, 0x64, 0,    0,    0, 0, 0,     //
                                                   0x06, 0x7E, 0,    0,    0,    0, 0, 0,     //
                                                   0x06, 0x7E, 0xFF, 0xFF, 0xFF, 0, 0, 0})),  //
        Bytes{0xE5});
    Bytes frame = Read(11);
    // The records name no counter; their order assigns them. The first goes to counter 0 with 0x64
    // = 100, the third to counter 2 with 0xFFFFFF = 16777215.
    EXPECT_EQ(Reading(frame, 0), 100u);
    EXPECT_EQ(Reading(frame, 1), 0u);
    EXPECT_EQ(Reading(frame, 2), 16777215u);

    Bytes constants;
    // These values have an exact binary form, so the comparisons below can use equality.
    for (float value : {2.0f, 0.25f, 7.5f}) {
        constants.insert(constants.end(), {0x05, 0xFE, 0x28});
        AppendFloat(constants, value);
    }
    EXPECT_EQ(master.Exchange(LongFrame(0x73, 11, 0x51, constants)), Bytes{0xE5});
    frame = Read(11);
    EXPECT_EQ(Constant(frame, 0), 2.0f);
    EXPECT_EQ(Constant(frame, 1), 0.25f);
    EXPECT_EQ(Constant(frame, 2), 7.5f);
    EXPECT_EQ(Reading(frame, 0), 100u);
}

TEST_F(PulseCounterTest, WriteProtectionSetsStatusBitsAndKeepsEveryValue) {
    Add(10, 120);
    // Stops counter 0, so that its reading can be compared for equality across reads that take
    // time.
    Add(11, 205).CounterAt(0).pulsesPerHour = 0;
    // To 254: both counters take it, their two E5 arrive as one.
    EXPECT_EQ(master.Exchange(LongFrame(0x73, 0xFE, 0x51, {0x0F, 0x55})), Bytes{0xE5});
    const Bytes before = Read(11);
    EXPECT_EQ(before[16] & 0xC0, 0xC0);
    EXPECT_EQ(Read(10)[16] & 0xC0, 0xC0);

    const Bytes refused[] = {
        {0x03, 0xFD, 0x24, 0x10, 0x0E},
        {0x06, 0x7E, 1, 0, 0, 0, 0, 0, 0x06, 0x7E, 2, 0, 0, 0, 0, 0, 0x06, 0x7E, 3, 0, 0, 0, 0, 0},
        {0x05, 0xFE, 0x28, 0, 0, 0x80, 0x40},
        {0x0C, 0x79, 0x99, 0x99, 0x99, 0x99},
    };
    for (const Bytes& data : refused) {
        // A protected meter still acknowledges. That the values stayed the same shows only in the
        // read after the loop.
        EXPECT_EQ(master.Exchange(LongFrame(0x73, 11, 0x51, data)), Bytes{0xE5});
    }
    const Bytes after = Read(11);
    EXPECT_EQ(Interval(after, 3), Interval(before, 3));
    EXPECT_EQ(Reading(after, 0), Reading(before, 0));
    EXPECT_EQ(Constant(after, 0), Constant(before, 0));
    EXPECT_EQ(LittleEndianAt(after, 7, 4), LittleEndianAt(before, 7, 4));
    // The primary address stays writable.
    EXPECT_EQ(master.Exchange(LongFrame(0x73, 11, 0x51, {0x01, 0x7A, 12})), Bytes{0xE5});
    EXPECT_EQ(Read(12)[5], 12);
}

// NOXA positions, phase p = 0, 1, 2.
constexpr std::size_t kEnergy[] = {21, 58, 101};
// The positions follow no fixed stride: the distance between neighbouring values grows by one byte
// with each phase. From energy to active power it is 6, 7 and 8 bytes.
constexpr std::size_t kActivePower[] = {27, 65, 109};
constexpr std::size_t kReactivePower[] = {34, 73, 118};
constexpr std::size_t kVoltage[] = {41, 81, 127};
// Points at the VIFE and not at the value; the float begins one byte later.
constexpr std::size_t kCurrentVife[] = {45, 86, 133};
constexpr std::size_t kAngle[] = {53, 95, 143};

std::string TextAt(const Bytes& frame, std::size_t lvarIndex) {
    // The page shows the characters from the last to the first.
    std::string text;
    // The length byte doubles as the index of the first character shown. "K7" is stored as 2, '7',
    // 'K'. The mask drops bit 7 of each character.
    for (std::size_t i = frame.at(lvarIndex); i > 0; --i) {
        text += static_cast<char>(frame.at(lvarIndex + i) & 0x7F);
    }
    return text;
}

bool HasRatioRecord(const Bytes& frame) {
    // The size test comes first, as the shorter frames end before byte 187. The base address has a
    // record at the same place that differs in its third byte, 0B instead of 0A.
    return frame.size() > 187 && frame[183] == 0x02 && frame[184] == 0xFF && frame[185] == 0x0A;
}

class NoxaTest : public ::testing::Test {
protected:
    NoxaTest()
        : noxa(static_cast<NoxaMeter&>(
              master.Bus().AddMeter(std::make_unique<NoxaMeter>(MakerIdentity(5, 110))))) {}
    Bytes Read(std::uint8_t address) {
        Bytes frame = master.Exchange(ReqUd2(address));
        EXPECT_TRUE(IsValidLongFrame(frame)) << HexText(frame);
        return frame;
    }
    // Must stay above noxa: members are built in the order of declaration, and noxa refers to a
    // meter on this master's bus.
    SimMaster master;
    NoxaMeter& noxa;
};

TEST_F(NoxaTest, PhaseAndManufacturerDataLieWhereThePageReadsThem) {
    // The lengths matter, since later positions depend on them. The second text has its length
    // byte at 154 and 9 characters, ending at 163; after 3 header bytes the next length byte is at
    // 167.
    noxa.SetTexts("K7", "NX-02.103", "BL-01.02");
    noxa.SetHardwareVersion(0x76);
    noxa.SetTemperature(-5);
    const Bytes frame = Read(5);
    // Energy grows with time, so the expected value is computed for the moment logged for this
    // read. The front entry is the right one because nothing was sent before.
    const std::int64_t readAtMs = master.Bus().Traffic().front().timeMs;
    for (int p = 0; p < 3; ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(static_cast<std::int32_t>(LittleEndianAt(frame, kEnergy[p], 4)),
                  noxa.EnergyWh(p, readAtMs));
        EXPECT_FLOAT_EQ(FloatAt(frame, kActivePower[p]), noxa.ActivePowerW(p));
        EXPECT_FLOAT_EQ(FloatAt(frame, kReactivePower[p]), noxa.ReactivePowerVar(p));
        EXPECT_EQ(LittleEndianAt(frame, kVoltage[p], 2), noxa.PhaseAt(p).voltageCentivolts);
        // Current in mA, VIFE 0x59 scales by 10^-3 to A.
        EXPECT_EQ(frame[kCurrentVife[p]], 0x59);
        EXPECT_FLOAT_EQ(FloatAt(frame, kCurrentVife[p] + 1) / 1000.0f, noxa.CurrentA(p));
        EXPECT_EQ(static_cast<std::int16_t>(LittleEndianAt(frame, kAngle[p], 2)),
                  noxa.PhaseAt(p).angleDegrees);
    }
    EXPECT_EQ(TextAt(frame, 148), "K7");
    EXPECT_EQ(TextAt(frame, 154), "NX-02.103");
    EXPECT_EQ(TextAt(frame, 167), "BL-01.02");
    EXPECT_EQ(frame[179], 0x76);
    EXPECT_EQ(static_cast<std::int8_t>(frame[182]), -5);
}

TEST_F(NoxaTest, EachOfTheFourAddressesAnswersItsOwnPart) {
    const Bytes base = Read(5);
    EXPECT_EQ(base[5], 5);
    EXPECT_FALSE(HasRatioRecord(base));
    EXPECT_EQ(Bytes(base.begin() + 183, base.begin() + 186), (Bytes{0x02, 0xFF, 0x0B}));
    for (std::uint8_t address : {6, 7}) {
        const Bytes frame = Read(address);
        EXPECT_EQ(frame[5], address);
        // L + 3 is the index of the last data byte, here the temperature at 182. These two
        // addresses carry no record after it.
        EXPECT_EQ(frame[1] + 3u, 182u);  // ends with the temperature
    }
    const Bytes ratio = Read(8);
    EXPECT_EQ(ratio[5], 8);
    ASSERT_TRUE(HasRatioRecord(ratio));
    EXPECT_EQ(LittleEndianAt(ratio, 186, 2), 100u);
    // The addresses just outside 5 to 8 stay silent.
    EXPECT_TRUE(master.Exchange(ReqUd2(4)).empty());
    EXPECT_TRUE(master.Exchange(ReqUd2(9)).empty());
}

TEST_F(NoxaTest, TransformerRatioIsWrittenAtBasePlusThreeOnly) {
    const Bytes ratio105 = {0x02, 0xFF, 0x0A, 105, 0x00};
    EXPECT_EQ(master.Exchange(LongFrame(0x53, 5, 0x51, ratio105)), Bytes{0xE5});
    // The base acknowledged the write, but the ratio read at base plus three is still 100.
    EXPECT_EQ(LittleEndianAt(Read(8), 186, 2), 100u);
    const float currentBefore = FloatAt(Read(5), kCurrentVife[0] + 1);
    EXPECT_EQ(master.Exchange(LongFrame(0x53, 8, 0x51, ratio105)), Bytes{0xE5});
    EXPECT_EQ(LittleEndianAt(Read(8), 186, 2), 105u);
    // The primary current follows the ratio of the transformer.
    EXPECT_FLOAT_EQ(FloatAt(Read(5), kCurrentVife[0] + 1), currentBefore * 105.0f / 100.0f);
}

TEST_F(NoxaTest, S0ConfigurationIsWrittenAtTheBaseAndRangeChecked) {
    EXPECT_EQ(master.Exchange(LongFrame(0x73, 5, 0x51, {0x10, 0x7F, 0x0B, 0x03, 0x00})),
              Bytes{0xE5});
    EXPECT_EQ(LittleEndianAt(Read(5), 186, 2), 3u);
    EXPECT_EQ(master.Exchange(LongFrame(0x73, 5, 0x51, {0x10, 0x7F, 0x0B, 0x05, 0x00})),
              Bytes{0xE5});
    EXPECT_EQ(master.Exchange(LongFrame(0x73, 8, 0x51, {0x10, 0x7F, 0x0B, 0x01, 0x00})),
              Bytes{0xE5});
    // Both writes were acknowledged and neither took effect: 5 is above the highest value, 4, and
    // base plus three does not take this setting.
    EXPECT_EQ(LittleEndianAt(Read(5), 186, 2), 3u);
}

TEST_F(NoxaTest, CounterResetClearsTheEnergiesUnlessWriteProtected) {
    master.clock.RunFor(3600000);
    EXPECT_GT(LittleEndianAt(Read(5), kEnergy[0], 4), 1000000u);
    EXPECT_EQ(master.Exchange(LongFrame(0x73, 5, 0x51, {0x06, 0x55})), Bytes{0xE5});
    const Bytes reset = Read(5);
    for (int p = 0; p < 3; ++p) {
        // Not compared with zero, because the meter goes on counting in the seconds between the
        // reset and the read.
        EXPECT_LT(LittleEndianAt(reset, kEnergy[p], 4), 10u);
    }
    // Lets energy build up again, so that a reset would show.
    master.clock.RunFor(3600000);
    // 68 05 05 68 73 FE 51 0F 55: status bit 7, then the reset is refused.
    EXPECT_EQ(master.Exchange(LongFrame(0x73, 0xFE, 0x51, {0x0F, 0x55})), Bytes{0xE5});
    const Bytes protectedFrame = Read(5);
    EXPECT_EQ(protectedFrame[16] & 0x80, 0x80);
    EXPECT_EQ(master.Exchange(LongFrame(0x73, 5, 0x51, {0x06, 0x55})), Bytes{0xE5});
    // Energy goes on growing between the two reads; a reset carried out in spite of the protection
    // would leave a smaller value.
    EXPECT_GE(LittleEndianAt(Read(5), kEnergy[0], 4),
              LittleEndianAt(protectedFrame, kEnergy[0], 4));
}

TEST_F(NoxaTest, RestartIsAcknowledgedThenTheMeterIsDeafForAWhile) {
    // 13 bytes take 60 ms, so E5 is in after 60 + 20 + 5 = 85 ms. The short wait of 100 ms makes
    // the next request fall into the restart.
    EXPECT_EQ(master.Exchange(LongFrame(0x73, 5, 0x51, {0x15, 0x7F, 0x0F, 0x00}), 100),
              Bytes{0xE5});
    EXPECT_TRUE(master.Exchange(ReqUd2(5), 1000).empty());
    master.clock.RunFor(NoxaMeter::kRestartMs);
    EXPECT_EQ(Read(5)[15], 0);  // access number starts again
}

TEST_F(NoxaTest, PrimaryAddressWriteMovesAllFourAddresses) {
    EXPECT_EQ(master.Exchange(LongFrame(0x73, 8, 0x51, {0x01, 0x7A, 9})), Bytes{0xE5});
    // The write at base plus three was acknowledged without moving the meter; the one sent to the
    // base moves it.
    EXPECT_EQ(Read(5)[5], 5);
    EXPECT_EQ(master.Exchange(LongFrame(0x73, 5, 0x51, {0x01, 0x7A, 9})), Bytes{0xE5});
    EXPECT_TRUE(master.Exchange(ReqUd2(5)).empty());
    EXPECT_EQ(Read(9)[5], 9);
    // The new base is 9, so the ratio part is now found at 9 + 3 = 12.
    EXPECT_TRUE(HasRatioRecord(Read(12)));
}

TEST_F(NoxaTest, BaudChangeAtTheBaseMovesTheWholeMeter) {
    EXPECT_EQ(master.Exchange(LongFrame(0x73, 8, 0x51 + 0x6C)), Bytes{0xE5});  // CI BD at 8
    // Still answers at the old rate, so the baud command had no effect at base plus three. Sent to
    // the base, it silences all four addresses at 2400, as the read at 8 shows.
    EXPECT_TRUE(IsValidLongFrame(master.Exchange(ReqUd2(8))));
    EXPECT_EQ(master.Exchange(LongFrame(0x73, 5, 0xBD)), Bytes{0xE5});
    EXPECT_TRUE(master.Exchange(ReqUd2(8)).empty());
    master.SetBaud(9600);
    EXPECT_TRUE(HasRatioRecord(Read(8)));
}

}  // namespace
}  // namespace qexconf::sim
