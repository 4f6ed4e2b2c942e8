// Scans and searches through the converters of real installations: ones that echo the
// master's bytes, and UARTs that see overlapping answers only as framing errors.
#include <gtest/gtest.h>

#include <algorithm>

#include "network/scan.h"
#include "network_rig.h"

namespace qexconf {
namespace {

using testing::NetworkRig;

constexpr std::string_view kTwoMetersEndingIn78 =
    "water address=9 id=98765678 man=XYZ\n"
    "heat  address=4 id=12345378 man=ABC\n";

std::vector<std::string> ListedNumbers(const NetworkRig& rig) {
    std::vector<std::string> numbers;
    for (int row = 1; row <= rig.list.Count(); ++row) {
        numbers.push_back(rig.grid.TextMatrix(row, kMeterColSecondary));
    }
    return numbers;
}

int CountLines(const NetworkRig& rig, const std::string& text) {
    const auto& lines = rig.log.Lines();
    return static_cast<int>(std::count(lines.begin(), lines.end(), text));
}

TEST(Converter, SearchFindsBothMetersWhenTheirCollisionsShowOnlyAsFramingErrors) {
    NetworkRig rig("bus delay=20 collisions=framing\n" + std::string(kTwoMetersEndingIn78));
    rig.addressMode = kAddressModeSecondary;
    rig.scanner.Start();
    ASSERT_TRUE(rig.RunScanToEnd());
    // Both acknowledgements of a shared mask arrive as one framing error and no byte:
    // only the line error tells the search that somebody answered.
    EXPECT_EQ(ListedNumbers(rig), (std::vector<std::string>{"12345378", "98765678"}));
}

TEST(Converter, ScanAndSearchWorkThroughAnEchoingConverter) {
    // At 300 ms the answer comes after the quiet time has ended the echo on its own.
    for (const char* delay : {"20", "300"}) {
        SCOPED_TRACE(delay);
        const std::string bus = std::string("bus echo=1 delay=") + delay + "\n";
        {
            NetworkRig rig(bus + std::string(kTwoMetersEndingIn78));
            rig.scanner.Start(1, 10);
            ASSERT_TRUE(rig.RunScanToEnd());
            EXPECT_EQ(ListedNumbers(rig), (std::vector<std::string>{"12345378", "98765678"}));
            EXPECT_EQ(CountLines(rig, "Echo des Pegelwandlers wird entfernt"), 1);
            EXPECT_EQ(CountLines(rig, "Rx Puffer: CS Error"), 0);
        }
        {
            NetworkRig rig(bus + std::string(kTwoMetersEndingIn78));
            rig.addressMode = kAddressModeSecondary;
            rig.scanner.Start();
            ASSERT_TRUE(rig.RunScanToEnd());
            EXPECT_EQ(ListedNumbers(rig), (std::vector<std::string>{"12345378", "98765678"}));
        }
    }
}

}  // namespace
}  // namespace qexconf
