/*
 * Checks how a meter that splits its records over several telegrams decides which one to send
 * next. The first test feeds control bytes straight to TelegramSequence; the meter tests send
 * whole frames through SimMaster to a simulated bus and compare the record bytes that come back.
 * Each of those builds its own bus on a virtual clock, so no telegram position carries over
 * between tests, but within a test the answer depends on the requests before it.
 */
#include <gtest/gtest.h>

#include "sim/bus_file.h"
#include "sim/parted_meter.h"
#include "sim_master.h"

namespace qexconf::sim {
namespace {

using testing::IsValidLongFrame;
using testing::ShortFrame;
using testing::SimMaster;

using Bytes = std::vector<std::uint8_t>;

// The two request bytes differ in the frame count bit alone: 0x7B ^ 0x20 = 0x5B.
constexpr std::uint8_t kReqUd2Fcb = 0x7B;
constexpr std::uint8_t kReqUd2NoFcb = 0x5B;

TEST(TelegramSequence, FrameCountBitChoosesTheTelegram) {
    struct Case {
        const char* name;
        FcbHandling handling;
        std::vector<std::uint8_t> controls;  // 0x40: a reset (SND_NKE or selection)
        std::vector<std::size_t> telegrams;  // one per REQ_UD2
    };
    const Case cases[] = {
        {"toggled bit walks on and wraps",
         FcbHandling::Honour,
         {kReqUd2Fcb, kReqUd2NoFcb, kReqUd2Fcb, kReqUd2NoFcb},
         {0, 1, 2, 0}},
        {"same bit repeats",
         FcbHandling::Honour,
         {kReqUd2Fcb, kReqUd2NoFcb, kReqUd2NoFcb, kReqUd2Fcb},
         {0, 1, 1, 2}},
        {"first request after power-up takes either bit",
         FcbHandling::Honour,
         {kReqUd2NoFcb, kReqUd2Fcb},
         {0, 1}},
        {"reset starts again at the first",
         FcbHandling::Honour,
         {kReqUd2Fcb, kReqUd2NoFcb, 0x40, kReqUd2NoFcb, kReqUd2Fcb},
         {0, 1, 0, 1}},
        {"read again without reset repeats the last",
         FcbHandling::Honour,
         {kReqUd2Fcb, kReqUd2NoFcb, kReqUd2Fcb, kReqUd2Fcb},
         {0, 1, 2, 2}},
        {"ignoring meter always sends the first",
         FcbHandling::Ignore,
         {kReqUd2Fcb, kReqUd2NoFcb, kReqUd2Fcb},
         {0, 0, 0}},
    };
    for (const Case& c : cases) {
        TelegramSequence sequence(3, c.handling);
        std::vector<std::size_t> got;
        for (std::uint8_t control : c.controls) {
            // A reset sends no telegram, so it adds nothing to got: the case with five controls
            // lists four telegrams.
            if (control == 0x40) {
                sequence.Reset();
            } else {
                got.push_back(sequence.Next(control));
            }
        }
        EXPECT_EQ(got, c.telegrams) << c.name;
    }
}

// The records of the long frame (index 19 up to the checksum).
Bytes Records(const Bytes& frame) {
    // 19 = 4 start bytes, C, A and CI, then the 12-byte fixed header. The last two bytes are
    // checksum and stop byte. The frame must hold at least 21 bytes, or the two iterators would
    // cross.
    return Bytes(frame.begin() + 19, frame.end() - 2);
}

// '/' parts telegrams and ',' parts records within one, so the meter at address 4 has three
// telegrams, the first with two records. It has no fcb key and follows the bit; the one at address
// 5 ignores it.
std::unique_ptr<SimBus> PartedBus(IClock& clock) {
    BusLoadResult result = LoadBus(
        "generic address=4 id=44 records=0413AA000000,022B0100/0413BB000000/046D000A4F3C\n"
        "generic address=5 id=55 fcb=ignore records=0413AA000000/0413BB000000\n",
        clock);
    EXPECT_TRUE(result.bus) << result.error;
    return std::move(result.bus);
}

TEST(PartedMeter, EveryTelegramButTheLastEndsWithMoreRecordsFollow) {
    SimMaster master(2400, &PartedBus);
    const Bytes first = master.Exchange(ShortFrame(kReqUd2Fcb, 4));
    const Bytes second = master.Exchange(ShortFrame(kReqUd2NoFcb, 4));
    const Bytes third = master.Exchange(ShortFrame(kReqUd2Fcb, 4));
    ASSERT_TRUE(IsValidLongFrame(first) && IsValidLongFrame(second) && IsValidLongFrame(third));
    // The closing 0x1F is not in the bus text: the meter appends it while another telegram
    // follows.
    EXPECT_EQ(Records(first), (Bytes{0x04, 0x13, 0xAA, 0, 0, 0, 0x02, 0x2B, 0x01, 0x00, 0x1F}));
    EXPECT_EQ(Records(second), (Bytes{0x04, 0x13, 0xBB, 0, 0, 0, 0x1F}));
    EXPECT_EQ(Records(third), (Bytes{0x04, 0x6D, 0x00, 0x0A, 0x4F, 0x3C}));

    // SND_NKE: the next read begins at the first telegram, whatever its bit.
    EXPECT_EQ(master.Exchange(ShortFrame(0x40, 4)), Bytes{0xE5});
    // The third read used 0x7B too, so without the reset this equal bit would bring the third
    // telegram again.
    EXPECT_EQ(Records(master.Exchange(ShortFrame(kReqUd2Fcb, 4))), Records(first));
}

TEST(PartedMeter, SelectionStartsAgainAtTheFirstTelegram) {
    SimMaster master(2400, &PartedBus);
    // L is 11: C, A, CI and eight bytes of secondary address. The id goes low byte first, so 44 00
    // 00 00 matches id=44, and the FF bytes are wildcards.
    const Bytes select = {0x68, 0x0B, 0x0B, 0x68, 0x73, 0xFD, 0x52, 0x44, 0x00,
                          0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x16};
    EXPECT_EQ(master.Exchange(select), Bytes{0xE5});
    const Bytes first = master.Exchange(ShortFrame(kReqUd2Fcb, 0xFD));
    // Moves the meter on to its second telegram. Without the new selection, the toggled bit of the
    // last read would then fetch the third.
    master.Exchange(ShortFrame(kReqUd2NoFcb, 0xFD));
    EXPECT_EQ(master.Exchange(select), Bytes{0xE5});
    EXPECT_EQ(Records(master.Exchange(ShortFrame(kReqUd2Fcb, 0xFD))), Records(first));
}

TEST(PartedMeter, MeterIgnoringTheBitRepeatsItsFirstTelegramWithNewAccessNumbers) {
    SimMaster master(2400, &PartedBus);
    const Bytes first = master.Exchange(ShortFrame(kReqUd2Fcb, 5));
    const Bytes second = master.Exchange(ShortFrame(kReqUd2NoFcb, 5));
    EXPECT_EQ(Records(first), Records(second));
    EXPECT_EQ(Records(first).back(), 0x1F);
    // Index 15 is the access number, behind id, manufacturer, version and medium. Its step shows
    // that the meter built a new answer, although the records are the same.
    EXPECT_EQ(second[15], first[15] + 1);
}

TEST(PartedMeter, BusFileRefusesBadPartsAndFcbValues) {
    VirtualClock clock;
    const struct {
        const char* line;
        const char* error;
    } cases[] = {
        {"generic address=1 id=1 records=0413AA000000//0413BB000000",
         "line 1: records must be hexadecimal byte pairs, records separated by ',', telegrams by "
         "'/'"},
        {"generic address=1 id=1 records=0413AA000000/", "line 1: records must be hexadecimal"},
        {"heat address=1 id=1 fcb=sometimes", "line 1: fcb must be 'honour' or 'ignore'"},
        {"px40a address=1 id=1 fcb=ignore", "line 1: unknown key 'fcb' for px40a"},
    };
    for (const auto& c : cases) {
        const BusLoadResult result = LoadBus(c.line, clock);
        EXPECT_FALSE(result.bus) << c.line;
        // rfind from position 0 can match only at the start, so this compares a prefix and a row
        // may give just the beginning of the message.
        EXPECT_EQ(result.error.rfind(c.error, 0), 0u) << c.line << ": " << result.error;
    }
}

TEST(PartedMeter, DefaultBusHasAThreePartHeatMeterAtAddress14) {
    SimMaster master(2400, &MakeDefaultBus);
    int parts = 1;
    std::uint8_t control = kReqUd2Fcb;
    Bytes frame = master.Exchange(ShortFrame(control, 14));
    // The frame is checked before its records are cut out, and the limit of 16 ends the loop if a
    // meter closes every telegram with 0x1F.
    while (IsValidLongFrame(frame) && Records(frame).back() == 0x1F && parts < 16) {
        // Toggling asks for the next telegram, 0x7B, 0x5B, 0x7B; an unchanged bit would repeat the
        // same one. Three parts take two passes, as the first was read before the loop.
        control ^= 0x20;
        frame = master.Exchange(ShortFrame(control, 14));
        ++parts;
    }
    EXPECT_TRUE(IsValidLongFrame(frame));
    EXPECT_EQ(parts, 3);
}

}  // namespace
}  // namespace qexconf::sim
