/*
 * Checks the bytes produced by the telegram builders and the text parsers, with no port or clock
 * involved. Expected telegrams are written as spaced hexadecimal text and turned into bytes by
 * Hex, so a table row is compared with a whole Telegram at once. Builders that can refuse their
 * input return an optional result: the tables unwrap it, while separate tests go just past the
 * limits and expect nothing back. The tests share no state and can run in any order.
 */
#include "link/telegrams.h"

#include "link/frame.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace qexconf {
namespace {

// Splits at white space and reads each token in base 16. A token that does not begin with a
// hexadecimal digit makes std::stoul throw, which fails the test; a value above FF would lose its
// upper bits in the cast.
Telegram Hex(const std::string& text) {
    std::istringstream in(text);
    Telegram bytes;
    std::string token;
    while (in >> token) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(token, nullptr, 16)));
    }
    return bytes;
}

struct BuilderCase {
    const char* name;
    Telegram built;
    const char* expected;
};

TEST(Telegrams, EveryBuilderProducesTheTableBytesWithChecksumAndStopByte) {
    const std::uint32_t readings[] = {100, 0, 16777215};
    const float constants[] = {1.0f, 0.5f, 10.0f};
    // value() throws on an empty result, so a refusing builder ends the test before any row is
    // compared. In the long frames both length bytes count what lies between the second 68 and the
    // checksum, and the checksum is the low byte of the sum over that stretch: for the application
    // reset 73 + 05 + 50 = C8, length 3. Multi-byte values go low byte first, so 900 s = 0384 hex
    // becomes 84 03.
    const BuilderCase cases[] = {
        {"SND_NKE", BuildSndNke(0x05), "10 40 05 45 16"},
        {"SND_NKE to all", BuildSndNkeToAll(), "10 40 FF 3F 16"},
        {"REQ_UD1", BuildReqUd1(0x01), "10 7A 01 7B 16"},
        {"REQ_UD2", BuildReqUd2(0x05), "10 7B 05 80 16"},
        {"REQ_UD2 to the selected meter", BuildReqUd2(0xFD), "10 7B FD 78 16"},
        {"application reset", BuildApplicationReset(0x05), "68 03 03 68 73 05 50 C8 16"},
        {"control frame", BuildControlCi(0xFD, 0xBD), "68 03 03 68 73 FD BD 2D 16"},
        {"baud 4800", BuildBaudRateChange(0x05, 4).value(), "68 03 03 68 73 05 BC 34 16"},
        {"baud 300", BuildBaudRateChange(0xFD, 0).value(), "68 03 03 68 73 FD B8 28 16"},
        {"baud 38400", BuildBaudRateChange(0xFD, 7).value(), "68 03 03 68 73 FD BF 2F 16"},
        {"write primary 5 to 7", BuildWritePrimaryAddress(0x05, 7),
         "68 06 06 68 73 05 51 01 7A 07 4B 16"},
        {"write primary in secondary mode", BuildWritePrimaryAddress(0xFD, 7),
         "68 06 06 68 73 FD 51 01 7A 07 43 16"},
        {"write secondary", BuildWriteSecondaryAddress(0x05, "12345678"),
         "68 09 09 68 73 05 51 0C 79 78 56 34 12 62 16"},
        {"select seven digits", BuildSelectSecondary("1234567"),
         "68 0B 0B 68 73 FD 52 67 45 23 01 FF FF FF FF 8E 16"},
        {"select with wildcards", BuildSelectSecondary("1FFFFFFF"),
         "68 0B 0B 68 73 FD 52 FF FF FF 1F FF FF FF FF DA 16"},
        {"storage interval 900 s", BuildStorageInterval(0x05, 900),
         "68 08 08 68 73 05 51 03 FD 24 84 03 74 16"},
        {"write protection", BuildWriteProtect(0xFE), "68 05 05 68 73 FE 51 0F 55 26 16"},
        {"NOXA counter reset", BuildNoxaCounterReset(0x03), "68 05 05 68 73 03 51 06 55 22 16"},
        {"NOXA restart", BuildNoxaRestart(0x03), "68 07 07 68 73 03 51 15 7F 0F 00 6A 16"},
        {"NOXA ratio", BuildNoxaTransformerRatio(0x03, 1000),
         "68 08 08 68 53 03 51 02 FF 0A E8 03 9D 16"},
        {"NOXA S0", BuildNoxaS0Config(0x03, 4), "68 08 08 68 73 03 51 10 7F 0B 04 00 65 16"},
        {"PX-7T readings", BuildCounterReadings(0x05, readings).value(),
         "68 1B 1B 68 73 05 51 06 7E 64 00 00 00 00 00 06 7E 00 00 00 00 00 00 "
         "06 7E FF FF FF 00 00 00 B6 16"},
        {"PX-7T constants", BuildPulseConstants(0x05, constants).value(),
         "68 18 18 68 73 05 51 05 FE 28 00 00 80 3F 05 FE 28 00 00 00 3F "
         "05 FE 28 00 00 20 41 A9 16"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.built, Hex(c.expected)) << c.name;
    }
}

TEST(Telegrams, SecondaryAddressModeSendsTo253AndPrimaryModeToThePageAddress) {
    EXPECT_EQ(ChooseAddress(kAddressModeSecondary, 5), 0xFD);
    EXPECT_EQ(ChooseAddress(kAddressModePrimary, 5), 5);
}

// Accepted indices run from 0 to 7 and the CI byte is B8 plus the index, so 5 gives BD. The values
// -1 and 8 lie directly outside the two ends.
TEST(Telegrams, BaudIndexOutsideTheEightRatesSendsNothing) {
    EXPECT_FALSE(BuildBaudRateChange(1, -1).has_value());
    EXPECT_FALSE(BuildBaudRateChange(1, 8).has_value());
    EXPECT_EQ(BaudRateCi(5), 0xBD);
}

// Eight characters form four groups of two, and the last group comes first in the result. Shorter
// text is filled with zeros on the left: 1234567 is read as 01 23 45 67 and stored as 67 45 23 01.
// In 1G4x5678 the groups 1G and 4x yield 01 and 04.
TEST(Telegrams, IdentificationTextIsPaddedAndReadInHexGroups) {
    struct Case {
        const char* text;
        std::array<std::uint8_t, 4> bytes;
    };
    const Case cases[] = {
        {"12345678", {0x78, 0x56, 0x34, 0x12}},
        {"1234567", {0x67, 0x45, 0x23, 0x01}},
        {"", {0x00, 0x00, 0x00, 0x00}},
        {"ffffffff", {0xFF, 0xFF, 0xFF, 0xFF}},
        // A group is read as far as its leading hexadecimal digits go.
        {"1G4x5678", {0x78, 0x56, 0x04, 0x01}},
        // Only the first eight characters count.
        {"123456789", {0x78, 0x56, 0x34, 0x12}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IdentificationBytes(c.text), c.bytes) << c.text;
    }
}

// A frame has nine bytes besides its records: four at the start, then C, A and CI, and at the end
// checksum and stop byte. Ten readings of 8 bytes make 80 + 9 = 89 with length field 83 = 53 hex;
// ten constants of 7 bytes make 79 with length field 73 = 49 hex.
TEST(Telegrams, PulseCounterWritesForTenCountersHaveTheLengthsOfThePx40A) {
    const std::vector<std::uint32_t> readings(10, 0);
    const auto readingsFrame = BuildCounterReadings(7, readings).value();
    ASSERT_EQ(readingsFrame.size(), 89u);
    EXPECT_EQ(readingsFrame[1], 0x53);
    EXPECT_EQ(readingsFrame.back(), 0x16);
    for (std::size_t counter = 0; counter < 10; ++counter) {
        const auto record = readingsFrame.begin() + 7 + 8 * counter;
        EXPECT_EQ(Telegram(record, record + 8), Hex("06 7E 00 00 00 00 00 00"));
    }
    const std::vector<float> constants(10, 1.0f);
    const auto constantsFrame = BuildPulseConstants(7, constants).value();
    EXPECT_EQ(constantsFrame.size(), 79u);
    EXPECT_EQ(constantsFrame[2], 0x49);
}

// Offsets 9 and 17 are the record starts 7 and 15 plus the two bytes 06 7E. 16777216 is one more
// than three bytes can hold, so its only set bit has to appear in the fourth byte.
TEST(Telegrams, LargestReadingGoesOutAsFourBytesAndTwoZeroBytes) {
    const std::uint32_t readings[] = {4294967295u, 16777216u};
    const auto frame = BuildCounterReadings(5, readings).value();
    EXPECT_EQ(Telegram(frame.begin() + 9, frame.begin() + 15), Hex("FF FF FF FF 00 00"));
    EXPECT_EQ(Telegram(frame.begin() + 17, frame.begin() + 23), Hex("00 00 00 01 00 00"));
}

// Eleven is one above the ten counters accepted in the test before; the request is refused rather
// than cut to ten values.
TEST(Telegrams, MoreValuesThanCountersAreRefused) {
    const std::vector<std::uint32_t> readings(11, 0);
    const std::vector<float> constants(11, 1.0f);
    EXPECT_FALSE(BuildCounterReadings(1, readings).has_value());
    EXPECT_FALSE(BuildPulseConstants(1, constants).has_value());
}

// The letters CS and LL mark places that the parser fills itself. In 68LLLL6873FD50CS16 three
// bytes lie between the second 68 and the checksum, so both lengths become 03, and 73 + FD + 50 =
// 1C0 leaves C0 as the checksum.
TEST(TypedTelegram, TextBecomesBytesWithLengthAndChecksumFilledIn) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"107B05CS16", "10 7B 05 80 16"},
        {"107b05cs16", "10 7B 05 80 16"},
        // Any pair in the checksum slot is overwritten.
        {"107B059916", "10 7B 05 80 16"},
        {"68LLLL6873FD50CS16", "68 03 03 68 73 FD 50 C0 16"},
        // A last odd character is dropped.
        {"107B05CS16X", "10 7B 05 80 16"},
        // "LL" in the last byte puts only one length byte into the telegram.
        {"107B05CSLL", "10 7B 05 80 FF"},
    };
    for (const auto& c : cases) {
        const TypedTelegram typed = ParseTypedTelegram(c.text);
        ASSERT_TRUE(typed.telegram.has_value()) << c.text << ": " << typed.error;
        EXPECT_EQ(*typed.telegram, Hex(c.expected)) << c.text;
        EXPECT_TRUE(typed.error.empty());
    }
}

// Places count characters from 1, not byte pairs: in 107B0 CS16 the blank is character 6.
TEST(TypedTelegram, CharacterThatIsNoHexadecimalDigitIsRefusedWithItsPlace) {
    struct Case {
        const char* text;
        const char* place;
    };
    const Case cases[] = {
        {"1G7B05CS16", "\"G\" an Stelle 2"},
        {"107B0 CS16", "\" \" an Stelle 6"},
        {"68LLLL6873FD5XCS16", "\"X\" an Stelle 14"},
        {"107B05CS1x", "\"x\" an Stelle 10"},
    };
    for (const auto& c : cases) {
        const TypedTelegram typed = ParseTypedTelegram(c.text);
        EXPECT_FALSE(typed.telegram.has_value()) << c.text;
        EXPECT_NE(typed.error.find(c.place), std::string::npos) << c.text << ": " << typed.error;
    }
}

// Lengths 0, 2 and 5 are too short for a telegram, and 512 characters would be 256 bytes. With 511
// the odd last character is dropped, which leaves 255 bytes.
TEST(TypedTelegram, TooShortOrLongerThanTheTransmitBufferIsRefusedWithAReason) {
    for (const std::string& text :
         {std::string(), std::string("10"), std::string("107B0"), std::string(512, '0')}) {
        const TypedTelegram typed = ParseTypedTelegram(text);
        EXPECT_FALSE(typed.telegram.has_value()) << text.size();
        EXPECT_FALSE(typed.error.empty());
    }
    const TypedTelegram longest = ParseTypedTelegram(std::string(511, '0'));
    ASSERT_TRUE(longest.telegram.has_value());
    EXPECT_EQ(longest.telegram->size(), 255u);
}

}  // namespace
}  // namespace qexconf

namespace qexconf {
namespace {

// Four parts separated by dots are required: a number of at most eight digits, three letters, then
// two pairs of hexadecimal digits. One bad or missing part makes the whole text invalid.
TEST(SecondaryAddress, WholeAddressIsReadFromItsTextAndSelectsExactlyThatMeter) {
    struct Case {
        const char* text;
        bool ok;
    };
    const Case cases[] = {
        {"77777777.ABC.01.07", true},   {"77777777.abc.FF.0c", true},
        {"1234.XYZ.00.00", true},       {"77777777", false},
        {"77777777.AB.01.07", false},   {"77777777.A1C.01.07", false},
        {"77777777.ABC.1.07", false},   {"77777777.ABC.01.G7", false},
        {"777777777.ABC.01.07", false}, {".ABC.01.07", false},
        {"77777777.ABC.01.07.", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseSecondaryAddress(c.text).has_value(), c.ok) << c.text;
    }
    const auto address = ParseSecondaryAddress("77777777.ABC.01.07");
    ASSERT_TRUE(address);
    // ABC: (1 << 10) | (2 << 5) | 3 = 0x0443, low byte first.
    Telegram expected = {0x68, 0x0B, 0x0B, 0x68, 0x73, 0xFD, 0x52, 0x77, 0x77,
                         0x77, 0x77, 0x43, 0x04, 0x01, 0x07, 0x00, 0x16};
    // The sum from 73 through 07 is 3ED hex, so ED goes in front of the stop byte.
    FillChecksum(expected);
    EXPECT_EQ(BuildSelectSecondary(*address), expected);
}

}  // namespace
}  // namespace qexconf
