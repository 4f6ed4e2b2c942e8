#include "decode_format.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace qexconf::cli {
namespace {

std::string JsonOf(const std::string& hex) {
    std::vector<std::uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(ParseHexBytes(hex, bytes, error)) << error;
    std::ostringstream out;
    PrintDecoded(out, ToReceiveBuffer(bytes), true, std::tm{});
    return out.str();
}

TEST(DecodeJson, RecordsCarryRegisterExponentAndTheMakersBytes) {
    const std::string json = JsonOf(
        "68 53 53 68 08 0B 72 61 15 01 24 96 15 16 00 3F 00 00 00 01 FD 1B 02 02 FC 03 48 52 25 "
        "74 22 15 22 FC 03 48 52 25 74 24 0D 12 FC 03 48 52 25 74 C3 1C 02 65 2E 08 22 65 5C 05 "
        "12 65 A2 0B 01 72 18 42 65 2C 08 82 01 65 1F 08 0C 78 61 15 01 24 03 FD 0F 00 00 04 1F "
        "BD 16");
    EXPECT_NE(json.find("{\"n\":2,\"value\":\"54.100\",\"unit\":\"%RH\",\"description\":\"\","
                        "\"storage\":0,\"tariff\":0,\"subunit\":0,\"function\":\"instantaneous\","
                        "\"exponent\":-2,\"manufacturerData\":null}"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"description\":\"External Temperature (storage 2)\",\"storage\":2,"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"function\":\"minimum\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"manufacturerData\":\"\"}"), std::string::npos) << json;
    EXPECT_NE(json.find("\"incomplete\":false,\"applicationError\":null,\"fixedStructure\":null"),
              std::string::npos)
        << json;
}

TEST(DecodeJson, ApplicationErrorAndFixedStructure) {
    const std::string busy = JsonOf("68 04 04 68 08 01 70 08 81 16");
    EXPECT_NE(busy.find("\"applicationError\":{\"code\":8,\"text\":\"Anwendungsfehler: 8 "
                        "(Anwendung besch\u00E4ftigt)\"}"),
              std::string::npos)
        << busy;
    EXPECT_NE(busy.find("\"identification\":\"\",\"manufacturer\":\"\""), std::string::npos)
        << busy;

    const std::string fixed =
        JsonOf("68 13 13 68 08 05 73 78 56 34 12 0A 00 E9 7E 01 00 00 00 35 01 00 00 3C 16");
    EXPECT_NE(fixed.find("\"fixedStructure\":{\"accessNumber\":10,\"status\":0,"
                         "\"countersBinary\":false,\"countersHistoric\":false}"),
              std::string::npos)
        << fixed;
    EXPECT_NE(fixed.find("\"value\":\"0.135\",\"unit\":\"m^3\",\"description\":\"Volume "
                         "(storage 1)\",\"storage\":1"),
              std::string::npos)
        << fixed;
}

}  // namespace
}  // namespace qexconf::cli
