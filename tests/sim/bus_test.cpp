/*
 * Exercises the simulated bus from the master's side: telegrams go out, virtual time runs, and the
 * bytes that come back are compared. Most tests add generic meters to the bus of a SimMaster and
 * use Exchange; the last ones drive the port directly to cover opening, closing and destruction.
 * Selection, baud rate and addresses are state kept between exchanges, so the order of calls
 * inside a test matters. An E5 shows that a telegram was received, not that it had an effect,
 * which is why writes are followed by a read.
 */
#include <gtest/gtest.h>

#include "sim/meters.h"
#include "sim_master.h"

namespace qexconf::sim {
namespace {

using testing::IsValidLongFrame;
using testing::LongFrame;
using testing::ReqUd2;
using testing::ShortFrame;
using testing::SimMaster;

using Bytes = std::vector<std::uint8_t>;

// The id is given with one decimal digit per nibble. Manufacturer, version and medium are fixed
// here, and the selection test relies on exactly these values.
MeterIdentity Identity(std::uint8_t address, std::uint32_t id, int baud = 2400) {
    MeterIdentity identity;
    identity.primaryAddress = address;
    identity.identification = id;
    identity.manufacturer = *ManufacturerTextToCode("ABC");
    identity.version = 1;
    identity.medium = 4;
    identity.baud = baud;
    return identity;
}

void AddHeat(SimBus& bus, std::uint8_t address, std::uint32_t id, int baud = 2400) {
    bus.AddMeter(
        std::make_unique<GenericMeter>("heat", Identity(address, id, baud), DefaultHeatRecords()));
}

// Select by identification bytes (least significant first), wildcards elsewhere.
Bytes Select(std::uint32_t pattern) {
    // A nibble of F matches any digit. 0xFFFFFF78 goes out as 78 FF FF FF, followed by wildcards
    // for manufacturer (2 bytes), version and medium.
    Bytes data;
    AppendLittleEndian(data, pattern, 4);
    data.insert(data.end(), {0xFF, 0xFF, 0xFF, 0xFF});
    return LongFrame(0x73, 0xFD, 0x52, data);
}

TEST(SimBus, SndNkeIsAcknowledgedOnlyAtTheMetersOwnAddress) {
    SimMaster master;
    AddHeat(master.Bus(), 1, 0x12345678);
    EXPECT_EQ(master.Exchange(ShortFrame(0x40, 1)), Bytes{0xE5});
    EXPECT_TRUE(master.Exchange(ShortFrame(0x40, 2)).empty());
    // Address 255 is a broadcast that is carried out without an answer.
    EXPECT_TRUE(master.Exchange(ShortFrame(0x40, 0xFF)).empty());
}

TEST(SimBus, ReqUd2AnswerArrivesByteByByteAfterTheWireTimeOfEachBaudRate) {
    for (int baud : {300, 2400, 9600}) {
        SCOPED_TRACE(baud);
        SimMaster master(baud);
        AddHeat(master.Bus(), 1, 0x12345678, baud);
        const Bytes answer = master.Exchange(ReqUd2(1));
        ASSERT_TRUE(IsValidLongFrame(answer));
        EXPECT_EQ(answer[4], 0x08);
        EXPECT_EQ(answer[5], 1);
        EXPECT_EQ(answer[6], 0x72);
        EXPECT_EQ(testing::LittleEndianAt(answer, 7, 4), 0x12345678u);
        // Five bytes out, 20 ms answer delay, then each byte after 11 bits.
        auto wire = [baud](std::int64_t bytes) { return (bytes * 11000 + baud - 1) / baud; };
        ASSERT_EQ(master.arrivalMs.size(), answer.size());
        EXPECT_EQ(master.arrivalMs.front(), wire(5) + 20 + wire(1));
        // The whole count is rounded once, not byte by byte, so rounding errors do not add up over
        // a long frame.
        EXPECT_EQ(master.arrivalMs.back(),
                  wire(5) + 20 + wire(static_cast<std::int64_t>(answer.size())));
        // Fails if the frame were handed over in one piece at its end.
        EXPECT_LT(master.arrivalMs[answer.size() / 2], master.arrivalMs.back());
    }
}

TEST(SimBus, SelectedMeterAnswersAt253UntilSndNkeDeselectsIt) {
    SimMaster master;
    AddHeat(master.Bus(), 1, 0x12345678);
    AddHeat(master.Bus(), 2, 0x87654321);
    EXPECT_TRUE(master.Exchange(ReqUd2(0xFD)).empty());
    EXPECT_EQ(master.Exchange(Select(0x87654321)), Bytes{0xE5});
    const Bytes answer = master.Exchange(ReqUd2(0xFD));
    ASSERT_TRUE(IsValidLongFrame(answer));
    // The request went to 253, but the frame carries the meter's own primary address.
    EXPECT_EQ(answer[5], 2);
    EXPECT_EQ(testing::LittleEndianAt(answer, 7, 4), 0x87654321u);

    EXPECT_EQ(master.Exchange(ShortFrame(0x40, 0xFD)), Bytes{0xE5});
    EXPECT_TRUE(master.Exchange(ReqUd2(0xFD)).empty());
}

TEST(SimBus, SelectionThatMatchesNoMeterDeselectsTheSelectedOne) {
    SimMaster master;
    AddHeat(master.Bus(), 1, 0x12345678);
    EXPECT_EQ(master.Exchange(Select(0x12345678)), Bytes{0xE5});
    // No meter answers, yet the telegram still acts: a selection that does not match ends an
    // earlier one.
    EXPECT_TRUE(master.Exchange(Select(0x99999999)).empty());
    EXPECT_TRUE(master.Exchange(ReqUd2(0xFD)).empty());
}

TEST(SimBus, WildcardSelectionOfSeveralMetersGivesOneAckAndAGarbledAnswer) {
    SimMaster master;
    AddHeat(master.Bus(), 1, 0x12345678);
    AddHeat(master.Bus(), 2, 0x41000378);
    AddHeat(master.Bus(), 3, 0x12345679);
    // The pattern fits 12345678 and 41000378 but not 12345679. Both send E5 at the same moment,
    // and equal bytes overlap without damage; their data frames differ and garble each other.
    EXPECT_EQ(master.Exchange(Select(0xFFFFFF78)), Bytes{0xE5});
    const Bytes answer = master.Exchange(ReqUd2(0xFD));
    EXPECT_FALSE(answer.empty());
    EXPECT_FALSE(IsValidLongFrame(answer));
    // Narrowing the pattern separates them.
    EXPECT_EQ(master.Exchange(Select(0xFFFFF378)), Bytes{0xE5});
    EXPECT_EQ(testing::LittleEndianAt(master.Exchange(ReqUd2(0xFD)), 7, 4), 0x41000378u);
}

TEST(SimBus, SelectionHonoursManufacturerVersionAndMedium) {
    SimMaster master;
    AddHeat(master.Bus(), 1, 0x12345678);
    const std::uint16_t abc = *ManufacturerTextToCode("ABC");
    struct Case {
        std::uint16_t manufacturer;
        std::uint8_t version, medium;
        bool matches;
    } cases[] = {{abc, 1, 4, true},
                 {0xFFFF, 0xFF, 0xFF, true},
                 {abc, 2, 4, false},
                 {abc, 1, 7, false},
                 {static_cast<std::uint16_t>(abc + 1), 0xFF, 0xFF, false}};
    // The identification matches in every case, so one differing field among the others is enough
    // to refuse the selection. All ones act as a wildcard in each field.
    for (const Case& c : cases) {
        Bytes data = {0x78, 0x56, 0x34, 0x12};
        AppendLittleEndian(data, c.manufacturer, 2);
        data.push_back(c.version);
        data.push_back(c.medium);
        EXPECT_EQ(master.Exchange(LongFrame(0x73, 0xFD, 0x52, data)).size(), c.matches ? 1u : 0u);
    }
}

TEST(SimBus, TwoMetersOnOneAddressAckAsOneE5AndCollideOnReqUd2) {
    SimMaster master;
    AddHeat(master.Bus(), 20, 0x50000020);
    master.Bus().AddMeter(
        std::make_unique<GenericMeter>("water", Identity(20, 0x50000120), DefaultWaterRecords()));
    EXPECT_EQ(master.Exchange(ShortFrame(0x40, 20)), Bytes{0xE5});
    const Bytes answer = master.Exchange(ReqUd2(20));
    EXPECT_FALSE(IsValidLongFrame(answer));
    // The longer heat frame goes on alone after the water frame ends.
    const Bytes heat = master.Bus().Traffic().at(master.Bus().Traffic().size() - 2).bytes;
    const Bytes water = master.Bus().Traffic().back().bytes;
    ASSERT_EQ(answer.size(), std::max(heat.size(), water.size()));
    for (std::size_t i = 0; i < answer.size(); ++i) {
        // Overlapping bytes combine by AND, and a meter that has finished counts as FF, which
        // changes nothing. The second identification bytes, 00 and 01, arrive as 00.
        const std::uint8_t h = i < heat.size() ? heat[i] : 0xFF;
        const std::uint8_t w = i < water.size() ? water[i] : 0xFF;
        EXPECT_EQ(answer[i], h & w) << i;
    }
}

TEST(SimBus, AllMetersAnswerTheTestAddress254) {
    SimMaster master;
    AddHeat(master.Bus(), 1, 0x12345678);
    EXPECT_TRUE(IsValidLongFrame(master.Exchange(ReqUd2(0xFE))));
    AddHeat(master.Bus(), 2, 0x22345678);
    EXPECT_FALSE(IsValidLongFrame(master.Exchange(ReqUd2(0xFE))));
}

TEST(SimBus, BaudChangeIsAcknowledgedAtTheOldRateThenTheMeterTalksOnlyAtTheNew) {
    SimMaster master;
    AddHeat(master.Bus(), 1, 0x12345678);
    EXPECT_EQ(master.Exchange(LongFrame(0x73, 1, 0xBD)), Bytes{0xE5});  // 9600
    // The request has 9 bytes, so E5 arrives after 42 + 20 + 5 = 67 ms, all at the old rate of
    // 2400.
    EXPECT_EQ(master.arrivalMs.front(), (9 * 11000 + 2399) / 2400 + 20 + 5);
    EXPECT_TRUE(master.Exchange(ReqUd2(1)).empty());
    master.SetBaud(9600);
    EXPECT_TRUE(IsValidLongFrame(master.Exchange(ReqUd2(1))));
    EXPECT_EQ(master.Exchange(LongFrame(0x73, 1, 0xB8)), Bytes{0xE5});  // 300
    master.SetBaud(300);
    // A byte takes about 37 ms at 300 baud, so the answer needs a longer wait than the default.
    EXPECT_TRUE(IsValidLongFrame(master.Exchange(ReqUd2(1), 20000)));
}

TEST(SimBus, TelegramsTheMeterCannotTakeGetNoAnswer) {
    SimMaster master;
    AddHeat(master.Bus(), 1, 0x12345678);
    AddHeat(master.Bus(), 2, 0x22345678, 9600);
    // The correct checksum is 7B + 01 = 7C. The first four cases each damage one part of the
    // frame; the last is intact but reaches a meter that listens at another rate.
    const Bytes cases[] = {
        {0x10, 0x7B, 0x01, 0x7D, 0x16},                          // wrong checksum
        {0x10, 0x7B, 0x01, 0x7C, 0x00},                          // wrong stop byte
        {0x10, 0x7B, 0x01, 0x7C},                                // cut short
        {0x68, 0x03, 0x04, 0x68, 0x73, 0x01, 0x50, 0xC4, 0x16},  // L bytes differ
        {0x10, 0x7B, 0x02, 0x7D, 0x16},                          // meter 2 runs at 9600
    };
    for (const Bytes& telegram : cases) {
        EXPECT_TRUE(master.ExchangeRaw(telegram).empty()) << HexText(telegram);
    }
    EXPECT_TRUE(IsValidLongFrame(master.ExchangeRaw({0x10, 0x7B, 0x01, 0x7C, 0x16})));
    // Refused telegrams are logged too: five cases, the valid request and its answer make 7
    // entries.
    EXPECT_EQ(master.Bus().Traffic().size(), std::size(cases) + 2);
}

TEST(SimBus, AddressWritesChangeTheNextRspUd) {
    SimMaster master;
    AddHeat(master.Bus(), 5, 0x12345678);
    // 68 06 06 68 73 05 51 01 7A 07 4B 16
    EXPECT_EQ(master.ExchangeRaw(
                  {0x68, 0x06, 0x06, 0x68, 0x73, 0x05, 0x51, 0x01, 0x7A, 0x07, 0x4B, 0x16}),
              Bytes{0xE5});
    // Record 01 7A 07 set the primary address to 7, so the old address falls silent at once.
    EXPECT_TRUE(master.Exchange(ReqUd2(5)).empty());
    EXPECT_EQ(master.Exchange(ReqUd2(7)).at(5), 7);
    // The identification travels least significant byte first: 21 43 65 87 is read back as
    // 87654321.
    EXPECT_EQ(master.Exchange(LongFrame(0x73, 7, 0x51, {0x0C, 0x79, 0x21, 0x43, 0x65, 0x87})),
              Bytes{0xE5});
    EXPECT_EQ(testing::LittleEndianAt(master.Exchange(ReqUd2(7)), 7, 4), 0x87654321u);
    // Addresses above 250 are not primary addresses.
    EXPECT_EQ(master.Exchange(LongFrame(0x73, 7, 0x51, {0x01, 0x7A, 0xFB})), Bytes{0xE5});
    // 0xFB is 251. The write was acknowledged but not adopted, so the meter is still found at 7.
    EXPECT_EQ(master.Exchange(ReqUd2(7)).at(5), 7);
    EXPECT_EQ(master.Exchange(LongFrame(0x73, 7, 0x50)), Bytes{0xE5});  // application reset
}

TEST(SimBus, AccessNumberCountsUpPerAnswer) {
    SimMaster master;
    AddHeat(master.Bus(), 1, 0x12345678);
    // Byte 15 is the access number, which follows 4 bytes of identification, 2 of manufacturer,
    // version and medium. This first read counts as an access itself.
    const std::uint8_t first = master.Exchange(ReqUd2(1)).at(15);
    EXPECT_EQ(master.Exchange(ShortFrame(0x5B, 1)).at(15), first + 1);  // REQ_UD2, FCB clear
    EXPECT_EQ(master.Exchange(ShortFrame(0x7A, 1)).at(15), first + 2);  // REQ_UD1
}

TEST(SimBus, OpenFailsForAPortTheBusDoesNotServe) {
    VirtualClock clock;
    SimBus bus(clock);
    bus.SetServedPorts({3});
    ASSERT_TRUE(bus.SetCommPort(1));
    EXPECT_FALSE(bus.Open());
    // With the port not open, Output refuses the telegram and returns false.
    EXPECT_FALSE(bus.Output(Bytes{0x10, 0x40, 0x01, 0x41, 0x16}));
    ASSERT_TRUE(bus.SetCommPort(3));
    EXPECT_TRUE(bus.Open());
    // Port 20 lies above the highest number, 19, and is turned down when it is chosen, unlike port
    // 1, which fails at Open.
    EXPECT_FALSE(bus.SetCommPort(20));
}

TEST(SimBus, BytesArrivingWhileThePortIsClosedAreLost) {
    SimMaster master;
    AddHeat(master.Bus(), 1, 0x12345678);
    master.Bus().Output(Bytes{0x10, 0x7B, 0x01, 0x7C, 0x16});
    // The first answer byte is due at 48 ms, so 50 ms ends inside the frame and Close cuts a
    // running answer.
    master.clock.RunFor(50);  // a few bytes are in
    master.Bus().Close();
    master.clock.RunFor(100);
    ASSERT_TRUE(master.Bus().Open());
    master.clock.RunFor(2000);
    EXPECT_EQ(master.Bus().InBufferCount(), 0);
    // Reopening must not bring back the interrupted answer, either as buffered bytes or as one
    // still to come.
    EXPECT_FALSE(master.Bus().AnswerPending());
}

TEST(SimBus, DestroyingTheBusStopsItsTimers) {
    VirtualClock clock;
    {
        SimBus bus(clock);
        AddHeat(bus, 1, 0x12345678);
        bus.SetCommPort(1);
        bus.Open();
        bus.Output(Bytes{0x10, 0x7B, 0x01, 0x7C, 0x16});
        EXPECT_GT(clock.ActiveTimers(), 0u);
    }
    EXPECT_EQ(clock.ActiveTimers(), 0u);
    clock.RunFor(1000);
}

}  // namespace
}  // namespace qexconf::sim
