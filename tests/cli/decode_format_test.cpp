/*
 * Checks the decoder's output from hexadecimal frames to text or JSON, and the naming of faults in
 * a damaged long frame. JsonOf carries a frame through parsing, receive buffer and printing;
 * HexFrame wraps bare records in a valid header and checksum, so a test can state just the record
 * it is about. The JSON checks look for fragments in the output, so they depend on the order of
 * the keys and on the exact number format.
 */
#include "decode_format.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace qexconf::cli {
namespace {

// A zeroed time is passed instead of the current one, so the output does not depend on when the
// test runs. Bad hex is reported as a failure but does not stop the function, which then decodes
// whatever bytes were parsed.
std::string JsonOf(const std::string& hex) {
    std::vector<std::uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(ParseHexBytes(hex, bytes, error)) << error;
    std::ostringstream out;
    PrintDecoded(out, ToReceiveBuffer(bytes), true, std::tm{});
    return out.str();
}

TEST(DecodeFrameProblem, EachFaultOfALongFrameIsNamedForItself) {
    // With L = 3 a whole frame has 4 + 3 + 2 = 9 bytes. Eight bytes lack the stop byte and seven
    // lack the checksum as well, and each shortage has its own message.
    struct Case {
        const char* hex;
        const char* problem;  // empty: a long frame that decodes
    };
    // 68 03 03 68 08 01 72 7B 16 is whole: the checksum 7B sums 08 01 72.
    const Case cases[] = {
        {"68 03 03 68 08 01 72 7B 16", ""},
        {"68 03 03 68 08 01 72 7C 16", "checksum wrong"},
        {"68 03 03 68 08 01 72 7B 00", "stop byte is not 16"},
        {"68 03 03 68 08 01 72 7B 55", "stop byte is not 16"},
        {"68 03 03 68 08 01 72 7B", "frame ends before its stop byte 16"},
        {"68 03 03 68 08 01 72", "frame ends before its checksum byte (L = 3)"},
        {"68 03 04 68 08 01 72 7B 16", "length bytes differ"},
        {"E5", "acknowledgement E5, not a long frame"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hex);
        std::vector<std::uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(ParseHexBytes(c.hex, bytes, error)) << error;
        // The raw bytes are examined, not a receive buffer, so a frame that is too short is seen
        // as it came.
        EXPECT_EQ(LongFrameProblem(bytes), c.problem);
    }
}

TEST(DecodeJson, RecordsCarryRegisterExponentAndTheMakersBytes) {
    const std::string json = JsonOf(
        "68 53 53 68 08 0B 72 61 15 01 24 96 15 16 00 3F 00 00 00 01 FD 1B 02 02 FC 03 48 52 25 "
        "74 22 15 22 FC 03 48 52 25 74 24 0D 12 FC 03 48 52 25 74 C3 1C 02 65 2E 08 22 65 5C 05 "
        "12 65 A2 0B 01 72 18 42 65 2C 08 82 01 65 1F 08 0C 78 61 15 01 24 03 FD 0F 00 00 04 1F "
        "BD 16");
    // Record 2 is 02 FC 03 48 52 25 74 22 15. The unit is sent as text with its last character
    // first, so 48 52 25 reads %RH. The extension 74 scales by 10^-2, and 22 15 is 0x1522 = 5410,
    // giving 54.1. The value keeps three decimals as a string, while the number drops trailing
    // zeros.
    EXPECT_NE(json.find("{\"n\":2,\"value\":\"54.100\",\"number\":54.1,\"unit\":\"%RH\","
                        "\"description\":\"\","
                        "\"storage\":0,\"tariff\":0,\"subunit\":0,\"function\":\"instantaneous\","
                        "\"exponent\":-2,\"manufacturerData\":null}"),
              std::string::npos)
        << json;
    // The record 82 01 65 1F 08 has its storage number in the extension byte: 01 supplies the bits
    // above the lowest one, which is 0 in 82, so the storage is 2.
    EXPECT_NE(json.find("\"description\":\"External Temperature (storage 2)\",\"storage\":2,"),
              std::string::npos)
        << json;
    // Comes from the record starting with 22, whose bits 4 and 5 are 10, the code for a minimum.
    EXPECT_NE(json.find("\"function\":\"minimum\""), std::string::npos) << json;
    // The last record byte is 1F, with nothing between it and the checksum BD. Maker's data that
    // is present but empty gives an empty string, whereas ordinary records give null.
    EXPECT_NE(json.find("\"manufacturerData\":\"\"}"), std::string::npos) << json;
    EXPECT_NE(json.find("\"incomplete\":false,\"applicationError\":null,\"fixedStructure\":null"),
              std::string::npos)
        << json;
}

TEST(DecodeJson, ApplicationErrorAndFixedStructure) {
    // CI 70 reports an application error and the 08 after it is the code. Such an answer carries
    // no meter header, so identification and manufacturer are expected to be empty.
    const std::string busy = JsonOf("68 04 04 68 08 01 70 08 81 16");
    EXPECT_NE(busy.find("\"applicationError\":{\"code\":8,\"text\":\"Anwendungsfehler: 8 "
                        "(Anwendung besch\u00E4ftigt)\"}"),
              std::string::npos)
        << busy;
    EXPECT_NE(busy.find("\"identification\":\"\",\"manufacturer\":\"\""), std::string::npos)
        << busy;

    // CI 73 marks the fixed structure: after the identification come access number 0A = 10 and
    // status 00. With the status bits clear, the two counters are decimal digits and current
    // values.
    const std::string fixed =
        JsonOf("68 13 13 68 08 05 73 78 56 34 12 0A 00 E9 7E 01 00 00 00 35 01 00 00 3C 16");
    EXPECT_NE(fixed.find("\"fixedStructure\":{\"accessNumber\":10,\"status\":0,"
                         "\"countersBinary\":false,\"countersHistoric\":false}"),
              std::string::npos)
        << fixed;
    // The second counter, 35 01 00 00, reads as the digits 135 in litres, which is 0.135 m^3. Its
    // unit byte 7E holds the code 3E, meaning the same unit as the first counter but historic,
    // hence storage 1.
    EXPECT_NE(fixed.find("\"value\":\"0.135\",\"number\":0.135,\"unit\":\"m^3\","
                         "\"description\":\"Volume "
                         "(storage 1)\",\"storage\":1"),
              std::string::npos)
        << fixed;
}

// Builds a long frame with a fixed 15-byte head (C, address, CI 72 and the meter header) before
// the records. The length field is a single byte, so records may take up at most 240 bytes.
std::string HexFrame(const std::vector<std::uint8_t>& records) {
    std::vector<std::uint8_t> body = {0x08, 0x01, 0x72, 0x78, 0x56, 0x34, 0x12, 0x24,
                                      0x40, 0x01, 0x07, 0x55, 0x00, 0x00, 0x00};
    body.insert(body.end(), records.begin(), records.end());
    std::uint8_t checksum = 0;
    for (std::uint8_t byte : body) {
        // The cast keeps the low eight bits, which is the sum modulo 256 that the frame format
        // asks for. It covers the body only, not the start and length bytes.
        checksum = static_cast<std::uint8_t>(checksum + byte);
    }
    const auto length = static_cast<std::uint8_t>(body.size());
    std::vector<std::uint8_t> frame = {0x68, length, length, 0x68};
    frame.insert(frame.end(), body.begin(), body.end());
    frame.push_back(checksum);
    frame.push_back(0x16);
    std::string hex;
    for (std::uint8_t byte : frame) {
        // Room for two digits, the space and the terminating zero.
        char pair[4];
        std::snprintf(pair, sizeof pair, "%02X ", byte);
        hex += pair;
    }
    return hex;
}

TEST(DecodeJson, RecordsCarryTheirNumberAtFullPrecisionAndDatesInIso) {
    // Most entries can be worked out by hand: 39 30 00 00 is 12345, in steps of 10^-3 m^3, so
    // 12.345. 01 39 0C 00 is 801025 in steps of 10^4 Wh, so 8010250000, which no longer fits 32
    // bits. JSON has no NaN or infinity, so those become null, as do digits beyond 9. The date
    // bytes 12 23 give day 18, month 3 and year 2 * 8 = 16; 02 0E gives 14:02.
    const struct {
        const char* what;
        std::vector<std::uint8_t> record;
        // Ends in a comma where a number follows, so that a longer number starting with the same
        // digits does not match.
        const char* json;
    } cases[] = {
        // 0.707 (3F 34 FD F4) in 10^-6 m^3/h: three decimals would make it 0.001.
        {"real flow", {0x05, 0x3B, 0xF4, 0xFD, 0x34, 0x3F}, "\"number\":0.000707,"},
        {"integer", {0x04, 0x13, 0x39, 0x30, 0x00, 0x00}, "\"number\":12.345,"},
        {"10^-6 step", {0x04, 0x10, 0x01, 0x00, 0x00, 0x00}, "\"number\":1e-06,"},
        {"large energy", {0x04, 0x07, 0x01, 0x39, 0x0C, 0x00}, "\"number\":8010250000,"},
        {"digit A-F", {0x0A, 0x13, 0x2A, 0x01}, "\"value\":\"012a\",\"number\":null,"},
        {"text", {0x0D, 0x78, 0x02, 0x42, 0x41}, "\"number\":null,"},
        {"NaN", {0x05, 0x13, 0x00, 0x00, 0xC0, 0x7F}, "\"number\":null,"},
        {"infinity", {0x05, 0x13, 0x00, 0x00, 0x80, 0xFF}, "\"number\":null,"},
        {"date", {0x02, 0x6C, 0x12, 0x23}, "\"number\":null,\"iso\":\"2016-03-18\","},
        {"date and time",
         {0x04, 0x6D, 0x02, 0x0E, 0x12, 0x23},
         "\"number\":null,\"iso\":\"2016-03-18T14:02:00\","},
    };
    for (const auto& c : cases) {
        const std::string json = JsonOf(HexFrame(c.record));
        EXPECT_NE(json.find(c.json), std::string::npos) << c.what << ": " << json;
    }
    // A record that is no date has no iso key at all, rather than one set to null.
    EXPECT_EQ(JsonOf(HexFrame({0x04, 0x13, 0x39, 0x30, 0x00, 0x00})).find("\"iso\""),
              std::string::npos);
}

TEST(DecodeText, MastersSendUserDataIsNamedNotDecodedAsAnAnswer) {
    // SND_UD to address FE: CI 51, then DIF 01 VIF 7A (primary address) 08.
    std::vector<std::uint8_t> bytes;
    std::string error;
    // The checksum 25 is right: 53 + FE + 51 + 01 + 7A + 08 = 225 hexadecimal. The frame is thus
    // refused for its direction, not for damage.
    ASSERT_TRUE(ParseHexBytes("68 06 06 68 53 FE 51 01 7A 08 25 16", bytes, error)) << error;
    std::ostringstream text;
    PrintDecoded(text, ToReceiveBuffer(bytes), false, std::tm{});
    EXPECT_EQ(text.str(),
              "Not a meter's answer: SND_UD (C = 53) to address 254, nothing decoded\n");
    const std::string json = JsonOf("68 06 06 68 53 FE 51 01 7A 08 25 16");
    // The JSON form still has a records array, though empty, so a reader can loop over it without
    // a special case.
    EXPECT_NE(json.find("\"frame\":\"SND_UD\",\"records\":[]"), std::string::npos) << json;
    // The counterpart is a meter's answer with a header and no records: it is named by its control
    // field 08, not by having records.
    EXPECT_NE(JsonOf(HexFrame({})).find("\"frame\":\"RSP_UD\""), std::string::npos);
}

}  // namespace
}  // namespace qexconf::cli
