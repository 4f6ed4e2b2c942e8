/*
 * Checks how a bus description in text becomes a simulated bus, how the built-in default bus
 * answers, and how received bytes are cut into telegrams. LoadBus yields either a bus or an error
 * that starts with the line number. The default bus is judged by its answers, walked record by
 * record, and by two searches a master would make: over primary addresses and over identification
 * numbers. The assembler test stands apart and feeds bytes without a bus. Time is virtual, and
 * each test builds its own objects, so no state passes between tests.
 */
#include <gtest/gtest.h>

#include <set>

#include "sim/assembler.h"
#include "sim/bus_file.h"
#include "sim/meters.h"
#include "sim_master.h"

namespace qexconf::sim {
namespace {

using testing::IsValidLongFrame;
using testing::LongFrame;
using testing::ReqUd2;
using testing::SimMaster;

using Bytes = std::vector<std::uint8_t>;

TEST(BusFile, MeterLinesSetEveryField) {
    // Declared before the result so that it outlives the bus, which runs its timers on this clock.
    VirtualClock clock;
    const auto result = LoadBus(
        "# comment line\n"
        "bus delay=35 ports=2,4\n"
        "\n"
        "heat address=7 id=1234 man=XYZ version=3 medium=0x0C baud=9600 status=0x10 access=9\n"
        "generic address=8 id=87654321 records=04130A000000,0F0102   # two records\n"
        "px7t address=9 id=9 protected=1 interval=60\n"
        "noxa address=13 id=13 version=67 ratio=150 s0=2\n",
        clock);
    ASSERT_TRUE(result.bus) << result.error;
    SimBus& bus = *result.bus;
    EXPECT_EQ(bus.AnswerDelayMs(), 35);
    ASSERT_EQ(bus.MeterCount(), 4u);
    // Meters keep the order of their lines, so index 0 is the heat line. The decimal digits of an
    // id are stored one per nibble: id=1234 becomes 0x1234.
    const MeterIdentity& heat = bus.Meter(0).Identity();
    EXPECT_EQ(heat.primaryAddress, 7);
    EXPECT_EQ(heat.identification, 0x1234u);
    EXPECT_EQ(ManufacturerCodeText(heat.manufacturer), "XYZ");
    EXPECT_EQ(heat.version, 3);
    EXPECT_EQ(heat.medium, 0x0C);
    EXPECT_EQ(heat.baud, 9600);
    EXPECT_EQ(heat.status, 0x10);
    EXPECT_EQ(heat.accessNumber, 9);
    // The cast is unchecked and relies on the kind the line names. The comma separates two records
    // of 6 and 3 bytes, and the text after # is dropped.
    EXPECT_EQ(static_cast<GenericMeter&>(bus.Meter(1)).Records(),
              (std::vector<RecordBytes>{{0x04, 0x13, 0x0A, 0, 0, 0}, {0x0F, 0x01, 0x02}}));
    auto& px = static_cast<PulseCounterMeter&>(bus.Meter(2));
    EXPECT_EQ(px.CounterCount(), 3);
    EXPECT_TRUE(px.IsWriteProtected());
    EXPECT_EQ(px.StorageInterval(), 60u);
    auto& noxa = static_cast<NoxaMeter&>(bus.Meter(3));
    EXPECT_EQ(noxa.TransformerRatio(), 150);
    EXPECT_EQ(noxa.S0Config(), 2);
    // Choosing a port and opening it are separate steps. Port 1 can be chosen as well, but the bus
    // serves 2 and 4, so there it is Open that fails.
    EXPECT_TRUE(bus.SetCommPort(2));
    EXPECT_TRUE(bus.Open());
    bus.Close();
    EXPECT_TRUE(bus.SetCommPort(1));
    EXPECT_FALSE(bus.Open());
}

TEST(BusFile, ErrorsNameTheLineAndTheProblem) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"heat id=1", "line 1: address is missing"},
        {"\nheat address=251 id=1", "line 2: address must be a number from 0 to 250"},
        {"heat address=1", "line 1: id must be 1 to 8 decimal digits"},
        {"heat address=1 id=12a", "line 1: id must be 1 to 8 decimal digits"},
        {"heat address=1 id=123456789", "line 1: id must be 1 to 8 decimal digits"},
        {"heat address=1 id=1 man=ab", "line 1: man must be three letters"},
        {"heat address=1 id=1 baud=1000", "line 1: baud must be one of"},
        {"heat address=1 id=1 adress=2", "line 1: unknown key 'adress' for heat"},
        {"heat address=1 id=1 id=2", "line 1: key 'id' given twice"},
        {"heat address=1 id=1 oops", "line 1: expected key=value, not 'oops'"},
        {"gas address=1 id=1", "line 1: unknown kind 'gas'"},
        {"generic address=1 id=1 records=0A0", "line 1: records must be hexadecimal"},
        {"generic address=1 id=1 records=04,,05", "line 1: records must be hexadecimal"},
        {"px40a address=1 id=1 version=200", "line 1: px40a needs a version from 113 to 130"},
        {"px7t address=1 id=1 version=120", "line 1: px7t needs a version from 200 to 209"},
        {"px40a address=1 id=1 ratio=5", "line 1: unknown key 'ratio' for px40a"},
        {"noxa address=6 id=1", "line 1: noxa address must be a base address"},
        {"noxa address=5 id=1 version=66", "line 1: noxa needs version 67"},
        {"noxa address=5 id=1 s0=5", "line 1: s0 must be a number from 0 to 4"},
        {"bus ports=0", "line 1: ports must be port numbers 1 to 19"},
        {"bus delay=-1", "line 1: delay must be a number from 0 to 10000"},
        {"bus collisions=or", "line 1: collisions must be 'and' or 'framing', not 'or'"},
        {"bus echo=2", "line 1: echo must be a number from 0 to 1"},
        {"bus noise=FE0", "line 1: noise must be 1 to 64 hexadecimal byte pairs"},
        {"bus noise=FE,00", "line 1: noise must be 1 to 64 hexadecimal byte pairs"},
        {"heat address=1 id=1 length=262", "line 1: length must be a number from 0 to 261"},
        {"heat address=1 id=1 stop=256", "line 1: stop must be a number from 0 to 255"},
        {"bus readdelay=5", "line 1: unknown key 'readdelay' for bus"},
    };
    VirtualClock clock;
    for (const Case& c : cases) {
        const auto result = LoadBus(c.text, clock);
        EXPECT_FALSE(result.bus) << c.text;
        // rfind with position 0 looks at the start of the error and nowhere else, so this is a
        // prefix test. The table may therefore leave out the tail that quotes the bad value.
        EXPECT_EQ(result.error.rfind(c.error, 0), 0u) << c.text << " gave: " << result.error;
    }
}

// The record walk of the generic page over the frame: returns the number of records, or
// -1 when a record runs past the data part or the walk does not end exactly at its end.
int WalkRecords(const Bytes& frame) {
    // L counts from the C field up to the checksum, and 4 bytes stand before C, so L + 4 is the
    // index of the checksum. With L = 20 the records fill bytes 19 to 23 and end is 24.
    const std::size_t end = frame.at(1) + 4u;
    // Records begin after the 4 start bytes, C, A, CI and the 12-byte fixed header.
    std::size_t p = 19;
    int records = 0;
    // Data bytes by the low nibble of the DIF. -1 means that a length byte follows, -2 that the
    // nibble has no ordinary length; 0x0F and 0x1F are dealt with before the lookup.
    static constexpr int kLengths[16] = {0, 1, 2, 3, 4, 4, 6, 8, 0, 1, 2, 3, 4, -1, 6, -2};
    while (p < end) {
        const std::uint8_t dif = frame.at(p++);
        if (dif == 0x0F || dif == 0x1F) {
            return records + 1;  // manufacturer data to the end
        }
        // Bit 7 announces one more byte, so this skips the DIFEs and leaves p on the VIF. The loop
        // below reads at least the VIF itself, then its VIFEs.
        for (std::uint8_t b = dif; b & 0x80; b = frame.at(p++)) {
        }
        for (std::uint8_t b = frame.at(p++); b & 0x80; b = frame.at(p++)) {
        }
        int length = kLengths[dif & 0x0F];
        if (length == -1) {
            const std::uint8_t lvar = frame.at(p++);
            // Below 0xC0 the length byte is the count itself; from 0xC0 on, the low nibble holds
            // it, so 0xC4 means 4 bytes.
            length = lvar < 0xC0 ? lvar : (lvar & 0x0F);
        }
        if (length < 0) {
            return -1;
        }
        p += static_cast<std::size_t>(length);
        ++records;
    }
    // A last record that is too long leaves p beyond end, which stops the loop but fails this
    // comparison.
    return p == end ? records : -1;
}

TEST(DefaultBus, EveryAnswerIsAWellFormedRecordSequence) {
    VirtualClock clock;
    auto bus = MakeDefaultBus(clock);
    // Eight meters cover ten addresses: one answers at 5 to 8, and two share 20. Address 20 is
    // left out of the table because a frame built for one meter shows no collision.
    ASSERT_EQ(bus->MeterCount(), 8u);
    // The heat meter at 14 gives the first of its three telegrams: 4 records and DIF 0x1F.
    struct Case {
        std::uint8_t address;
        int records;
    } cases[] = {{1, 9}, {2, 3}, {5, 26}, {6, 23}, {7, 23}, {8, 24}, {10, 31}, {11, 10}, {14, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int{c.address});
        SimMeter* meter = bus->FindMeter(c.address);
        ASSERT_NE(meter, nullptr);
        const Bytes frame = meter->BuildRspUd(c.address, 0);
        // Must hold before the walk, which takes the length byte of the frame at its word.
        ASSERT_TRUE(IsValidLongFrame(frame));
        EXPECT_EQ(WalkRecords(frame), c.records);
    }
}

TEST(DefaultBus, ScanFindsACollisionAtTheSharedAddress) {
    SimMaster master(2400, MakeDefaultBus);
    std::set<int> answering;
    std::set<int> garbled;
    for (int address = 1; address <= 25; ++address) {
        const Bytes answer = master.Exchange(ReqUd2(static_cast<std::uint8_t>(address)), 2000);
        // Three outcomes are told apart: a valid frame is a meter, other bytes are a collision,
        // and silence is an unused address.
        if (IsValidLongFrame(answer)) {
            answering.insert(address);
        } else if (!answer.empty()) {
            garbled.insert(address);
        }
    }
    EXPECT_EQ(answering, (std::set<int>{1, 2, 5, 6, 7, 8, 10, 11, 14}));
    EXPECT_EQ(garbled, std::set<int>{20});
}

// The wildcard search over identification numbers as the network page runs it: select a
// mask, read 253, descend where answers collide.
TEST(DefaultBus, SecondarySearchFindsEveryMeterAfterDescendingTwice) {
    SimMaster master(2400, MakeDefaultBus);
    std::array<int, 8> digits;
    digits.fill(0xF);
    int p = 7;
    // Position 7 is the least significant digit and 0xF matches any digit, so the search starts
    // with FFFFFFF0.
    digits[7] = 0;
    int descents = 0;
    std::vector<std::uint32_t> found;
    auto mask = [&]() {
        std::uint32_t value = 0;
        for (int d : digits) {
            value = (value << 4) | static_cast<std::uint32_t>(d);
        }
        return value;
    };
    while (true) {
        Bytes select;
        AppendLittleEndian(select, mask(), 4);
        select.insert(select.end(), {0xFF, 0xFF, 0xFF, 0xFF});
        bool advance = true;
        if (!master.Exchange(LongFrame(0x73, 0xFD, 0x52, select), 1000).empty()) {
            // A selection that nobody acknowledges skips this read. After an acknowledgement,
            // anything but a valid frame counts as a collision, silence included.
            const Bytes answer = master.Exchange(ReqUd2(0xFD), 4000);
            if (IsValidLongFrame(answer)) {
                found.push_back(static_cast<std::uint32_t>(testing::LittleEndianAt(answer, 7, 4)));
            } else if (p > 0) {
                // Fixes one more digit to the left and retries without advancing. FFFFFFF0 matches
                // 30000010, 50000020 and 50000120; FFFFFF20 still matches the last two; FFFFF020
                // and FFFFF120 separate them.
                --p;
                digits[static_cast<std::size_t>(p)] = 0;
                ++descents;
                advance = false;
            }
        }
        if (advance) {
            // Counts the current digit up. Past 9 it becomes a wildcard again and the digit to its
            // right moves on, so FFFFF920 is followed by FFFFFF30. Running past 9 at position 7
            // ends the search.
            while (++digits[static_cast<std::size_t>(p)] > 9) {
                if (p == 7) {
                    // Meters turn up in the order of their last digits, so they are sorted before
                    // the comparison.
                    std::sort(found.begin(), found.end());
                    EXPECT_EQ(found, (std::vector<std::uint32_t>{0x12345678, 0x20000005, 0x30000010,
                                                                 0x30000011, 0x41000378, 0x50000020,
                                                                 0x50000120, 0x60000014}));
                    EXPECT_GE(descents, 2);
                    return;
                }
                digits[static_cast<std::size_t>(p)] = 0xF;
                ++p;
            }
        }
    }
}

TEST(TelegramAssembler, FramesEndByTheirLengthAndGarbageAtTheQuietGap) {
    TelegramAssembler assembler(2400);
    EXPECT_EQ(assembler.QuietGapMs(), 20);
    EXPECT_TRUE(assembler.Feed(Bytes{0x10, 0x7B}).empty());
    // The first three bytes complete the short frame begun in the previous call. The rest opens a
    // long frame with L = 3, due to end after 3 + 6 = 9 bytes.
    auto telegrams = assembler.Feed(Bytes{0x05, 0x80, 0x16, 0x68, 0x03, 0x03, 0x68, 0x73});
    ASSERT_EQ(telegrams.size(), 1u);
    EXPECT_EQ(telegrams[0], (Bytes{0x10, 0x7B, 0x05, 0x80, 0x16}));
    telegrams = assembler.Feed(Bytes{0x05, 0x50, 0xC8, 0x16, 0x33});
    ASSERT_EQ(telegrams.size(), 1u);
    EXPECT_EQ(telegrams[0].size(), 9u);
    EXPECT_TRUE(assembler.HasPending());
    // 0x33 cannot start a frame and nothing marks its end, so it stays pending until the caller
    // reports a quiet gap by flushing.
    EXPECT_EQ(assembler.Flush(), Bytes{0x33});
    telegrams = assembler.Feed(Bytes{0x33, 0x44, 0x10, 0x40, 0x02, 0x42, 0x16});
    // A complete frame behind garbage releases both without a flush, the garbage first and as a
    // telegram of its own.
    ASSERT_EQ(telegrams.size(), 2u);
    EXPECT_EQ(telegrams[0], (Bytes{0x33, 0x44}));
    EXPECT_EQ(telegrams[1], (Bytes{0x10, 0x40, 0x02, 0x42, 0x16}));
    EXPECT_FALSE(assembler.HasPending());
    assembler.SetBaud(300);
    // 110 ms is three bytes of 11 bits at 300 baud. The same three bytes take under 14 ms at 2400
    // baud, where the gap is 20 ms, so it does not simply scale with the rate.
    EXPECT_EQ(assembler.QuietGapMs(), 110);
}

}  // namespace
}  // namespace qexconf::sim
