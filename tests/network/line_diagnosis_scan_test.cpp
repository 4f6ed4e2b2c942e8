// The scan and the search name a line that answers every address with the same bytes once,
// as a fault of the line, instead of a collision at each address.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "network_rig.h"
#include "operator/operator_texts.h"

namespace qexconf {
namespace {

using testing::NetworkRig;

bool Logged(const NetworkRig& rig, const std::string& text) {
    const auto& lines = rig.log.Lines();
    return std::any_of(lines.begin(), lines.end(), [&text](const std::string& line) {
        return line.find(text) != std::string::npos;
    });
}

TEST(LineDiagnosisScan, SameBytesAtEveryAddressAreNamedOnceAsALineFault) {
    struct Case {
        const char* name;
        const char* bus;
        const char* status;  // after the scan of 1 ... 6
        bool lineFault;
    };
    const Case cases[] = {
        {"a converter answering every telegram alike",
         "bus noise=FE0012\nwater address=2 id=41000002\n",
         "Leitung gestört: an jeder Adresse dieselben Bytes (FE 00 12, 1…6)", true},
        {"two meters colliding at one address",
         "heat address=3 id=50000020 medium=4\nwater address=3 id=50000021 medium=7\n",
         text::kCollision, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NetworkRig rig(c.bus);
        ASSERT_TRUE(rig.scanner.Start(1, 6));
        ASSERT_TRUE(rig.RunScanToEnd());
        EXPECT_EQ(rig.status, c.status);
        EXPECT_EQ(Logged(rig, "Leitung gestört"), c.lineFault);
        EXPECT_EQ(rig.scanner.Diagnosis().SameBytesTexts().size(), c.lineFault ? 1u : 0u);
        EXPECT_EQ(Logged(rig, "Kollision an Adresse 3"), !c.lineFault)
            << "the pair is named at the scan's end, a line fault is no collision";
        EXPECT_FALSE(Logged(rig, "Kollision an Adresse 2"));
        EXPECT_EQ(rig.scanner.Collisions(),
                  c.lineFault ? std::vector<std::string>{}
                              : std::vector<std::string>{"Kollision an Adresse 3"});
        EXPECT_EQ(rig.list.Count(), 0);
    }
}

TEST(LineDiagnosisScan, SearchDoesNotNarrowTheMasksOfALineFault) {
    NetworkRig rig("bus noise=FE0012\nwater address=2 id=41000002\n");
    rig.meterBus.SetAddressMode(kAddressModeSecondary);
    ASSERT_TRUE(rig.scanner.Start());
    ASSERT_TRUE(rig.RunScanToEnd());
    ASSERT_EQ(rig.scanner.Diagnosis().SameBytesTexts().size(), 1u);
    EXPECT_EQ(rig.scanner.Diagnosis().SameBytesTexts().front().rfind(
                  "Leitung gestört: an jeder Adresse dieselben Bytes (FE 00 12, ", 0),
              0u);
    EXPECT_EQ(rig.status.rfind("Leitung gestört", 0), 0u);
    EXPECT_TRUE(rig.stillColliding.empty());
    EXPECT_TRUE(rig.scanner.Collisions().empty()) << "wildcards collide by design";
    // The first two masks are narrowed before the third shows the fault; from then on only
    // the digits of that level and those above it are tried.
    EXPECT_LT(rig.masks.size(), 60u);
}

TEST(LineDiagnosisScan, EchoOfTheConverterIsInTheLogAtTheScansEnd) {
    NetworkRig rig("bus echo=1\nwater address=2 id=41000002\n");
    ASSERT_TRUE(rig.scanner.Start(1, 3));
    ASSERT_TRUE(rig.RunScanToEnd());
    EXPECT_TRUE(Logged(rig, "Echo des Pegelwandlers gesehen"));
    EXPECT_EQ(rig.list.Count(), 1);
}

}  // namespace
}  // namespace qexconf
