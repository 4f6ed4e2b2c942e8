/*
 * Checks how an answer is taken apart: who sent it, which kind of meter that makes it and which
 * maker block is decoded as a result. Manufacturer and version choose the kind, and the kind
 * chooses the Noxa block, the pulse counter block or neither. The identification comes from the
 * frame's header or, when the caller passes one, from the texts of a grid row, which then overrule
 * the frame.
 */
#include "decode/decoder.h"

#include <gtest/gtest.h>

#include "frame_builder.h"

namespace qexconf {
namespace {

using testing::Header;
using testing::LongFrame;
using testing::ManufacturerCode;

// A letter is five bits plus 0x40, so code 0 gives three times 40, the '@', and all fifteen bits
// set give 1F + 40 = 5F, the underscore.
TEST(Identification, ManufacturerCodeGivesThreeLettersAndIgnoresBitFifteen) {
    EXPECT_EQ(ManufacturerCodeToText(ManufacturerCode("QEX")), "QEX");
    EXPECT_EQ(ManufacturerCodeToText(0x8000 | ManufacturerCode("MUZ")), "MUZ");
    EXPECT_EQ(ManufacturerCodeToText(0), "@@@");
    EXPECT_EQ(ManufacturerCodeToText(0x7FFF), "___");
}

TEST(Identification, ReadFromTheFrameWithLowerCaseUncheckedDigits) {
    RxBuffer rx = LongFrame(Header{.address = 42,
                                   .identification = 0x000000AB,
                                   .manufacturer = "HOK",
                                   .version = 7,
                                   .medium = 3},
                            {});
    const Identification identification = ReadIdentification(ByteView(rx));
    EXPECT_EQ(identification.primaryAddress, 42);
    EXPECT_EQ(identification.secondaryAddress, "000000ab");
    EXPECT_EQ(identification.manufacturer, "HOK");
    EXPECT_EQ(identification.version, 7);
    EXPECT_EQ(identification.medium, 3);

    // Bytes 7 to 10 hold the number low byte first, so 78 56 34 12 reads 12345678. The checksum
    // still belongs to the old bytes, which does not matter for this text.
    rx[7] = 0x78;
    rx[8] = 0x56;
    rx[9] = 0x34;
    rx[10] = 0x12;
    EXPECT_EQ(IdentificationText(ByteView(rx)), "12345678");
}

TEST(Identification, MeterGridRowIsReadLikeTheCellsShowIt) {
    // Number cells are read up to the first character that is no digit: "260 x" gives 260, " 7"
    // gives 7 despite the blank, and "abc" gives 0. The secondary address stays text: it is padded
    // with zeros to eight digits but not cut when longer.
    const Identification identification =
        IdentificationFromTexts({"260 x", "1234", "QEX", "abc", " 7"});
    EXPECT_EQ(identification.primaryAddress, 4);  // one byte: 260 mod 256
    EXPECT_EQ(identification.secondaryAddress, "00001234");
    EXPECT_EQ(identification.manufacturer, "QEX");
    EXPECT_EQ(identification.version, 0);
    EXPECT_EQ(identification.medium, 7);
    EXPECT_EQ(IdentificationFromTexts({"", "123456789", "", "", ""}).secondaryAddress, "123456789");
}

TEST(MeterKindDecision, FollowsManufacturerAndVersionBounds) {
    // Rows sit in pairs around the bounds: for QEX, 112 is still Noxa and 113 a pulse counter, 130
    // still one and 131 not. The same version can mean different kinds: 120 is a pulse counter for
    // HOK but generic for MUZ. Letter case counts.
    const struct {
        const char* manufacturer;
        int version;
        MeterKind kind;
    } cases[] = {
        {"QEX", 66, MeterKind::Generic},       {"QEX", 67, MeterKind::Noxa},
        {"QEX", 99, MeterKind::Generic},       {"QEX", 100, MeterKind::Noxa},
        {"QEX", 112, MeterKind::Noxa},         {"QEX", 113, MeterKind::PulseCounter},
        {"QEX", 130, MeterKind::PulseCounter}, {"QEX", 131, MeterKind::Generic},
        {"QEX", 199, MeterKind::Generic},      {"QEX", 200, MeterKind::PulseCounter},
        {"QEX", 209, MeterKind::PulseCounter}, {"QEX", 210, MeterKind::Generic},
        {"HOK", 120, MeterKind::PulseCounter}, {"RAJ", 205, MeterKind::PulseCounter},
        {"HOK", 67, MeterKind::Generic},       {"RAJ", 105, MeterKind::Generic},
        {"MUZ", 67, MeterKind::Noxa},          {"MUZ", 110, MeterKind::Noxa},
        {"MUZ", 120, MeterKind::Generic},      {"@@@", 120, MeterKind::Generic},
        {"qex", 120, MeterKind::Generic},      {"", 120, MeterKind::Generic},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DecideMeterKind(c.manufacturer, static_cast<std::uint8_t>(c.version)), c.kind)
            << c.manufacturer << " " << c.version;
    }
}

TEST(DecodeResponse, DecodesMakerBlockOnlyForTheMatchingKind) {
    const Header pulseCounter{.manufacturer = "QEX", .version = 113};
    const DecodedResponse px = DecodeResponse(LongFrame(pulseCounter, {0x01, 0x78, 0x05}));
    EXPECT_EQ(px.kind, MeterKind::PulseCounter);
    EXPECT_TRUE(px.pulseCounter.has_value());
    EXPECT_FALSE(px.noxa.has_value());
    ASSERT_EQ(px.records.size(), 1u);

    const DecodedResponse noxa = DecodeResponse(LongFrame(Header{.version = 112}, {}));
    EXPECT_EQ(noxa.kind, MeterKind::Noxa);
    EXPECT_TRUE(noxa.noxa.has_value());
    EXPECT_FALSE(noxa.pulseCounter.has_value());

    const DecodedResponse generic = DecodeResponse(LongFrame(Header{.version = 131}, {}));
    EXPECT_EQ(generic.kind, MeterKind::Generic);
    EXPECT_FALSE(generic.noxa || generic.pulseCounter);
}

TEST(DecodeResponse, ActivationTakesKindAndAddressFromTheGridRow) {
    // A meter added by hand: all-zero device entry, identification only in the grid row.
    RxBuffer rx{};
    const Identification fromGrid = IdentificationFromTexts({"7", "1234", "", "0", "0"});
    const DecodedResponse response = DecodeResponse(rx, fromGrid);
    // An empty manufacturer with version 0 matches no maker, hence Generic, and the zeroed buffer
    // yields no records.
    EXPECT_EQ(response.kind, MeterKind::Generic);
    EXPECT_TRUE(response.records.empty());
    EXPECT_EQ(response.identification.primaryAddress, 7);
    EXPECT_EQ(response.identification.secondaryAddress, "00001234");

    // The grid row says PX-7T although the stored frame says otherwise.
    const RxBuffer stored = LongFrame(Header{.version = 1}, {});
    const DecodedResponse px7t =
        DecodeResponse(stored, IdentificationFromTexts({"3", "1", "QEX", "205", "2"}));
    // The row's version 205 decides, not the 1 in the frame. ASSERT ends the test here if the
    // block is absent, before the next line dereferences it.
    ASSERT_TRUE(px7t.pulseCounter.has_value());
    EXPECT_EQ(px7t.pulseCounter->model, PulseCounterModel::Px7T);
}

}  // namespace
}  // namespace qexconf
