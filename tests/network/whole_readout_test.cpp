// Reads of meters whose answer comes in several telegrams, on the simulated bus: the
// telegrams on the wire, the guards that end a read early, and polling over such reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "link/telegrams.h"
#include "network/scan.h"
#include "network/whole_readout.h"
#include "network_rig.h"
#include "sim/meters.h"

namespace qexconf {
namespace {

using testing::NetworkRig;
using Bytes = std::vector<std::uint8_t>;

// Records of 6 bytes each: the volume i, so every telegram's records differ.
std::string Volumes(int from, int count) {
    std::string text;
    for (int i = from; i < from + count; ++i) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", i);
        text += (text.empty() ? "0478" : ",0478") + std::string(hex) + "000000";
    }
    return text;
}

std::string TwentyParts() {
    std::string text;
    for (int part = 0; part < 20; ++part) {
        text += (part == 0 ? "" : "/") + Volumes(part * 2 + 1, 2);
    }
    return text;
}

const std::string kBus =
    "bus delay=20\n"
    "water address=1 id=41000001\n"
    "heat address=3 id=60000003 records=" +
    Volumes(1, 4) + "/" + Volumes(5, 4) + "/" + Volumes(9, 2) +
    "\n"
    "generic address=6 id=66 fcb=ignore records=" +
    Volumes(1, 2) + "/" + Volumes(3, 2) +
    "\n"
    "generic address=7 id=77 records=" +
    TwentyParts() + "\n";

// Stands between the readout and the bus, which hears everything all the same.
class ReadoutRig : public NetworkRig, public IReadoutView {
public:
    ReadoutRig() : NetworkRig(kBus) { meterBus.readout.SetView(this); }

    void ReadoutPartRequested(int part, int expectedParts) override {
        partTexts.push_back(ReadoutPartText(part, expectedParts));
        meterBus.ReadoutPartRequested(part, expectedParts);
        if (onPart) {
            onPart(part);
        }
    }
    void ReadoutEnded(const Readout& readout) override {
        readouts.push_back(readout);
        meterBus.ReadoutEnded(readout);
    }

    // One read as "Lesen" starts it, run until the line is quiet again.
    void Read(std::uint8_t address) {
        engine.SendReqUd2(address);
        clock.RunFor(20000);
    }
    // The C fields of the short telegrams to address a (or 253), in order; 0x52 for a
    // selection.
    std::vector<std::uint8_t> Controls(std::uint8_t a) const {
        std::vector<std::uint8_t> controls;
        for (const Bytes& telegram : Telegrams()) {
            if (telegram.size() == 5 && telegram[2] == a) {
                controls.push_back(telegram[1]);
            } else if (telegram.size() > 6 && telegram[6] == 0x52) {
                controls.push_back(0x52);
            }
        }
        return controls;
    }
    int CountLog(const std::string& line) const {
        return static_cast<int>(std::count(log.Lines().begin(), log.Lines().end(), line));
    }

    std::vector<Readout> readouts;
    std::vector<std::string> partTexts;
    std::function<void(int part)> onPart;
    int pollAddress = 3;
};

std::vector<std::string> Values(const Readout& readout) {
    std::vector<std::string> values;
    for (const RecordRow& row : DecodeReadout(readout).records) {
        values.push_back(std::to_string(row.n) + ":" + row.value);
    }
    return values;
}

TEST(WholeReadout, OneReadOfEachKindOfMeter) {
    struct Case {
        const char* name;
        std::uint8_t address;
        std::vector<std::uint8_t> controls;  // on the wire, to that address
        std::size_t parts;                   // 0: no readout, the host got the frame
        ReadoutEnd end;
    };
    std::vector<std::uint8_t> sixteen;
    for (int i = 0; i < 16; ++i) {
        sixteen.push_back(i % 2 == 0 ? 0x7B : 0x5B);
    }
    sixteen.push_back(0x40);
    const Case cases[] = {
        {"one telegram: one REQ_UD2 and nothing else", 1, {0x7B}, 0, ReadoutEnd::Whole},
        {"three parts, then SND_NKE", 3, {0x7B, 0x5B, 0x7B, 0x40}, 3, ReadoutEnd::Whole},
        {"meter ignoring the FCB", 6, {0x7B, 0x5B, 0x40}, 1, ReadoutEnd::Repeated},
        {"never-ending answer stops at 16 telegrams", 7, sixteen, 16, ReadoutEnd::TooManyParts},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReadoutRig rig;
        rig.Read(c.address);
        EXPECT_EQ(rig.Controls(c.address), c.controls);
        if (c.parts == 0) {
            EXPECT_TRUE(rig.readouts.empty());
            EXPECT_EQ(rig.decodedEntries, std::vector<int>{-1});
            continue;
        }
        EXPECT_EQ(rig.decodedEntries, std::vector<int>{-1})
            << "the readout is shown once, as a whole; no part on its own";
        ASSERT_EQ(rig.readouts.size(), 1u);
        EXPECT_EQ(rig.readouts[0].parts.size(), c.parts);
        EXPECT_EQ(rig.readouts[0].end, c.end);
        EXPECT_FALSE(rig.meterBus.readout.Running());
        EXPECT_EQ(rig.CountLog("TimeOut"), 0);
    }
}

TEST(WholeReadout, ThreePartMeterReadTwiceAndAfterAnotherMeterShowsEveryRecordEachTime) {
    ReadoutRig rig;
    rig.Read(3);
    rig.Read(3);
    rig.Read(1);
    rig.Read(3);
    ASSERT_EQ(rig.readouts.size(), 3u);
    const std::vector<std::string> all = {"1:1", "2:2", "3:3", "4:4", "5:5",
                                          "6:6", "7:7", "8:8", "9:9", "10:10"};
    for (const Readout& readout : rig.readouts) {
        EXPECT_TRUE(readout.Complete());
        EXPECT_EQ(Values(readout), all);
    }
    // The count is known from the second read on.
    EXPECT_EQ(rig.partTexts,
              (std::vector<std::string>{"Teil 2", "Teil 3", "Teil 2 von 3", "Teil 3 von 3",
                                        "Teil 2 von 3", "Teil 3 von 3"}));
}

TEST(WholeReadout, InSecondaryModeTheMeterIsSelectedAgainAfterTheRead) {
    ReadoutRig rig;
    rig.meterBus.SetAddressMode(1);
    rig.engine.SendTelegram(BuildSelectSecondary("60000003"));
    rig.clock.RunFor(3000);
    rig.Read(3);
    rig.Read(3);
    ASSERT_EQ(rig.readouts.size(), 2u);
    EXPECT_TRUE(rig.readouts[0].Complete());
    EXPECT_TRUE(rig.readouts[1].Complete());
    EXPECT_EQ(Values(rig.readouts[1]), Values(rig.readouts[0]));
    // SND_NKE to 253 would end the selection: the meter is selected once more instead.
    EXPECT_EQ(rig.Controls(kAddressSelected),
              (std::vector<std::uint8_t>{0x52, 0x7B, 0x5B, 0x7B, 0x52, 0x7B, 0x5B, 0x7B, 0x52}));
}

TEST(WholeReadout, GuardsEndTheReadIncompleteWithThePartsThatCame) {
    struct Case {
        const char* name;
        std::function<void(ReadoutRig&)> atPartTwo;
        ReadoutEnd end;
        std::vector<std::uint8_t> controls;
        int timeOuts;
    };
    const Case cases[] = {
        {"part times out",
         [](ReadoutRig& rig) { rig.bus->Meter(1).SetAnswerDelayMs(5000); },
         ReadoutEnd::NoAnswer,
         {0x7B, 0x5B},
         1},
        {"another meter answers",
         [](ReadoutRig& rig) { rig.bus->Meter(1).SetIdentification(0x60000004); },
         ReadoutEnd::OtherMeter,
         {0x7B, 0x5B, 0x40},
         0},
        {"part collides",
         [](ReadoutRig& rig) {
             sim::MeterIdentity other;
             other.primaryAddress = 3;
             other.identification = 0x99;
             rig.bus->AddMeter(std::make_unique<sim::GenericMeter>(
                 "generic", other, std::vector<sim::RecordBytes>{{0x01, 0xFD, 0x00}}));
         },
         ReadoutEnd::Garbled,
         {0x7B, 0x5B},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReadoutRig rig;
        rig.onPart = [&](int part) {
            if (part == 2) {
                c.atPartTwo(rig);
            }
        };
        rig.engine.SendReqUd2(3);
        rig.clock.RunFor(4000);
        ASSERT_EQ(rig.readouts.size(), 1u);
        const Readout& readout = rig.readouts[0];
        EXPECT_EQ(readout.end, c.end);
        EXPECT_EQ(Values(readout), (std::vector<std::string>{"1:1", "2:2", "3:3", "4:4"}));
        EXPECT_EQ(rig.Controls(3), c.controls);
        EXPECT_EQ(rig.CountLog("TimeOut"), c.timeOuts);
        EXPECT_NE(rig.status, "Keine Antwort") << "the parts that came are shown";
        EXPECT_EQ(ReadoutIncompleteText(readout).rfind("Unvollständig: Teil 2 ", 0), 0u);
    }
}

TEST(WholeReadout, PollTickWaitsForTheReadUnderWay) {
    ReadoutRig rig;
    // Three parts and the reset take about 2 s at 2400 baud: longer than the interval.
    rig.engine.StartPolling(1, rig.pollAddress);
    rig.clock.RunFor(30000);
    rig.engine.StopPolling();
    rig.clock.RunFor(5000);
    ASSERT_GE(rig.readouts.size(), 10u);
    for (const Readout& readout : rig.readouts) {
        EXPECT_TRUE(readout.Complete()) << ReadoutIncompleteText(readout);
        EXPECT_EQ(readout.parts.size(), 3u);
    }
    EXPECT_EQ(rig.CountLog("TimeOut"), 0);
    EXPECT_TRUE(rig.decodedEntries.empty());
}

TEST(WholeReadout, SearchesReadOnlyTheFirstTelegram) {
    ReadoutRig rig;
    rig.scanner.Start(3, 3);
    ASSERT_TRUE(rig.RunScanToEnd());
    EXPECT_EQ(rig.Controls(3), std::vector<std::uint8_t>{0x7B});
    EXPECT_TRUE(rig.readouts.empty());
    EXPECT_EQ(rig.list.Count(), 1);
}

TEST(WholeReadout, FramesOfThePartsAreJudgedByTheirRecords) {
    // 68 L L 68 08 A 72 id(4) man(2) version medium access status sig(2) records CS 16
    const auto frame = [](std::uint8_t id, std::uint8_t access, Bytes records) {
        Bytes f = {0x68, 0,    0,    0x68, 0x08, 0x03,   0x72, id, 0, 0,
                   0,    0x01, 0x04, 1,    4,    access, 0,    0,  0};
        f.insert(f.end(), records.begin(), records.end());
        f[1] = f[2] = static_cast<std::uint8_t>(f.size() - 4);
        f.push_back(0);
        f.push_back(0x16);
        return f;
    };
    const Bytes more = frame(1, 1, {0x04, 0x78, 1, 0, 0, 0, 0x1F});
    const Bytes moreAgain = frame(1, 2, {0x04, 0x78, 1, 0, 0, 0, 0x1F});
    const Bytes last = frame(1, 3, {0x04, 0x78, 2, 0, 0, 0});
    const Bytes maker = frame(1, 3, {0x04, 0x78, 2, 0, 0, 0, 0x0F, 0x1F});
    EXPECT_TRUE(AnnouncesMoreRecords(more));
    EXPECT_FALSE(AnnouncesMoreRecords(last));
    EXPECT_FALSE(AnnouncesMoreRecords(maker)) << "0x1F inside the maker's data is data";
    EXPECT_FALSE(AnnouncesMoreRecords(Bytes{0x68, 0x03}));
    EXPECT_TRUE(SameRecords(more, moreAgain)) << "the access number may count up";
    EXPECT_FALSE(SameRecords(more, last));
    EXPECT_TRUE(SameMeter(more, last));
    EXPECT_FALSE(SameMeter(more, frame(2, 3, {})));

    Readout readout{{more, last}, ReadoutEnd::Whole};
    EXPECT_EQ(Values(readout), (std::vector<std::string>{"1:1", "2:2"}));
    readout = Readout{{more}, ReadoutEnd::NoAnswer};
    EXPECT_EQ(Values(readout), std::vector<std::string>{"1:1"}) << "no marker row";
    EXPECT_EQ(ReadoutIncompleteText(readout), "Unvollständig: Teil 2 fehlt");
}

}  // namespace
}  // namespace qexconf
