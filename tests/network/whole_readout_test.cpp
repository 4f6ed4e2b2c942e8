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

// Records of 6 or 7 bytes each: the value i, so every telegram's records differ, of the
// storage number given, as each part of a reading reads registers of its own.
std::string Volumes(int from, int count, int storage) {
    // DIF of a 32-bit integer: 0x04, bit 6 for the lowest bit of the storage number, bit 7 when a
    // DIFE follows with the next four bits. Storage 3 gives 0x04 + 0x40 + 0x80 = C4 and the DIFE
    // 01. One DIFE reaches storage 31; the parts here go up to 19.
    const int dif = 0x04 | (storage & 1) << 6 | (storage > 1 ? 0x80 : 0);
    char head[8];
    if (storage > 1) {
        std::snprintf(head, sizeof head, "%02X%02X78", dif, (storage >> 1) & 0x0F);
    } else {
        std::snprintf(head, sizeof head, "%02X78", dif);
    }
    std::string text;
    for (int i = from; i < from + count; ++i) {
        char hex[3];
        // The value fills the lowest of four bytes, sent first, so it has to stay at 255 or below;
        // the highest used is 40.
        std::snprintf(hex, sizeof hex, "%02X", i);
        text += (text.empty() ? "" : ",") + std::string(head) + hex + "000000";
    }
    return text;
}

// Two records a part, with the part's index as storage number, so no part repeats the registers of
// another. Twenty parts are more than the sixteen telegrams a read may take.
std::string TwentyParts() {
    std::string text;
    for (int part = 0; part < 20; ++part) {
        text += (part == 0 ? "" : "/") + Volumes(part * 2 + 1, 2, part);
    }
    return text;
}

// Values 1 to 10 in parts of 4, 4 and 2: the values read show at once which parts came.
std::string ThreeParts() {
    return Volumes(1, 4, 0) + "/" + Volumes(5, 4, 1) + "/" + Volumes(9, 2, 2);
}

// A comma separates records, a slash telegrams. Tests reach a meter on the bus by its index in
// this text, so the meter at address 3 is Meter(1).
const std::string kBus =
    "bus delay=20\n"
    "water address=1 id=41000001\n"
    "heat address=3 id=60000003 records=" +
    ThreeParts() +
    "\n"
    "generic address=6 id=66 fcb=ignore records=" +
    Volumes(1, 2, 0) + "/" + Volumes(3, 2, 1) +
    "\n"
    "generic address=7 id=77 records=" +
    TwentyParts() + "\n";

// Stands between the readout and the bus, which hears everything all the same.
class ReadoutRig : public NetworkRig, public IReadoutView {
public:
    // Takes the place of meterBus as the readout's view. The overrides below note or act on what
    // they get and pass it on, without which the rest of the rig would miss parts and readouts.
    explicit ReadoutRig(const std::string& busText = kBus) : NetworkRig(busText) {
        meterBus.readout.SetView(this);
    }

    void ReadoutPartRequested(int part, int expectedParts) override {
        partTexts.push_back(ReadoutPartText(part, expectedParts));
        meterBus.ReadoutPartRequested(part, expectedParts);
        // Runs before the answer to this part comes in, so a test can lose, garble or replace that
        // very answer. An empty hook is skipped, as calling it would throw.
        if (onPart) {
            onPart(part);
        }
    }
    void ReadoutEnded(const Readout& readout) override {
        readouts.push_back(readout);
        meterBus.ReadoutEnded(readout);
    }
    void FrameEvaluated(AnswerKind kind) override {
        NetworkRig::FrameEvaluated(kind);
        if (kind == AnswerKind::Garbled && onGarbled) {
            onGarbled();
        }
    }

    // One read as "Lesen" starts it, run until the line is quiet again.
    void Read(std::uint8_t address) {
        // 20 s of simulated time cover the longest read here, sixteen telegrams and the reset.
        engine.SendReqUd2(address);
        clock.RunFor(20000);
    }
    // The C fields of the short telegrams to address a (or 253), in order; 0x52 for a
    // selection.
    std::vector<std::uint8_t> Controls(std::uint8_t a) const {
        // A short telegram is 10 C A checksum 16 in hex. Successive requests alternate 0x7B and
        // 0x5B by the frame count bit, a repeated value asks for the same part again, and 0x40 is
        // the reset. Selections are noted whatever address is asked for.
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
    std::function<void()> onGarbled;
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
    // 0x7B first, then alternating with 0x5B for sixteen requests, and the reset as the
    // seventeenth telegram.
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
    // Another meter read in between must neither lose the part count learned for meter 3 nor leave
    // its own records in the next readout.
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
    // In secondary mode the requests go to 253 whatever address is passed, as the controls below
    // show.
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

// A second meter at the same address: the parts collide from the next request on.
void AddCollidingMeter(ReadoutRig& rig, std::uint8_t address) {
    sim::MeterIdentity other;
    other.primaryAddress = address;
    other.identification = 0x99;
    rig.bus->AddMeter(std::make_unique<sim::GenericMeter>(
        "generic", other, std::vector<sim::RecordBytes>{{0x01, 0xFD, 0x00}}));
}

TEST(WholeReadout, GuardsEndTheReadIncompleteWithThePartsThatCame) {
    struct Case {
        const char* name;
        std::function<void(ReadoutRig&)> atPartTwo;
        ReadoutEnd end;
        std::vector<std::uint8_t> controls;
        int timeOuts;
    };
    // A lost or garbled part is asked for once more with the same 0x5B, then the read ends. Two
    // lost answers mean two time-outs; garbled ones were heard, so there are none. An answer from
    // another meter ends the read at once, without a repeat. The reset 0x40 follows in all three
    // cases.
    const Case cases[] = {
        {"part lost twice",
         [](ReadoutRig& rig) { rig.bus->Meter(1).LoseAnswers(2); },
         ReadoutEnd::NoAnswer,
         {0x7B, 0x5B, 0x5B, 0x40},
         2},
        {"another meter answers",
         [](ReadoutRig& rig) { rig.bus->Meter(1).SetIdentification(0x60000004); },
         ReadoutEnd::OtherMeter,
         {0x7B, 0x5B, 0x40},
         0},
        {"part collides twice",
         [](ReadoutRig& rig) { AddCollidingMeter(rig, 3); },
         ReadoutEnd::Garbled,
         {0x7B, 0x5B, 0x5B, 0x40},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReadoutRig rig;
        // Changes the bus when part 2 is requested: part 1 is in by then, so its four records are
        // what an incomplete readout must still show.
        rig.onPart = [&](int part) {
            if (part == 2) {
                c.atPartTwo(rig);
            }
        };
        rig.engine.SendReqUd2(3);
        rig.clock.RunFor(8000);
        ASSERT_EQ(rig.readouts.size(), 1u);
        const Readout& readout = rig.readouts[0];
        EXPECT_EQ(readout.end, c.end);
        EXPECT_EQ(Values(readout), (std::vector<std::string>{"1:1", "2:2", "3:3", "4:4"}));
        EXPECT_EQ(rig.Controls(3), c.controls);
        EXPECT_EQ(rig.CountLog("TimeOut"), c.timeOuts);
        EXPECT_NE(rig.status, "Keine Antwort") << "the parts that came are shown";
        // rfind with position 0 finds the text at the start or not at all, so 0 means the message
        // begins with it.
        EXPECT_EQ(ReadoutIncompleteText(readout).rfind("Unvollständig: Teil 2 ", 0), 0u);
        EXPECT_FALSE(rig.meterBus.readout.Running());
    }
}

TEST(WholeReadout, PartLostOrGarbledIsAskedAgainWithTheSameBitAndAnEarlyEndSetsTheMeterBack) {
    // Without the second request a single lost answer ended the read, and without the
    // reset the next read's first request was taken as "next": the meter's last part
    // came alone and passed as a whole reading.
    struct Case {
        const char* name;
        int lose;     // answers lost from part 2 on
        int collide;  // requests a second meter at the address garbles, from part 2 on
        ReadoutEnd firstEnd;
        std::vector<std::uint8_t> controls;  // of the first read, and its reset
    };
    const Case cases[] = {
        {"part lost once", 1, 0, ReadoutEnd::Whole, {0x7B, 0x5B, 0x5B, 0x7B, 0x40}},
        {"part garbled once", 0, 1, ReadoutEnd::Whole, {0x7B, 0x5B, 0x5B, 0x7B, 0x40}},
        {"part lost twice", 2, 0, ReadoutEnd::NoAnswer, {0x7B, 0x5B, 0x5B, 0x40}},
        {"part garbled twice", 0, 2, ReadoutEnd::Garbled, {0x7B, 0x5B, 0x5B, 0x40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReadoutRig rig;
        int garbled = 0;
        rig.onPart = [&](int part) {
            // Disturbs the first read alone; the second has to find the meter answering normally.
            if (part == 2 && rig.readouts.empty()) {
                rig.bus->Meter(1).LoseAnswers(c.lose);
                if (c.collide > 0) {
                    AddCollidingMeter(rig, 3);
                }
            }
        };
        // Moves the second meter to address 99 once the wanted number of answers was garbled. With
        // collide 1 the repeat gets through; with 2 both tries fail, but the next read is free of
        // it. It was added last, hence the last index. With collide 0 the count never matches.
        rig.onGarbled = [&]() {
            if (++garbled == c.collide) {
                rig.bus->Meter(rig.bus->MeterCount() - 1).SetPrimaryAddress(99);
            }
        };
        rig.Read(3);
        ASSERT_EQ(rig.readouts.size(), 1u);
        EXPECT_EQ(rig.readouts[0].end, c.firstEnd);
        // One repeat in all four cases: it either brings the part or is the last try.
        EXPECT_EQ(rig.readouts[0].repeats, 1);
        EXPECT_EQ(rig.Controls(3), c.controls);
        EXPECT_FALSE(rig.meterBus.readout.Running());

        rig.Read(3);
        ASSERT_EQ(rig.readouts.size(), 2u);
        EXPECT_TRUE(rig.readouts[1].Complete()) << ReadoutIncompleteText(rig.readouts[1]);
        // Ten values need all three parts; the meter's last part alone would give 2.
        EXPECT_EQ(Values(rig.readouts[1]).size(), 10u) << "the next read starts at part 1";
        EXPECT_EQ(rig.readouts[1].repeats, 0);
    }
}

TEST(WholeReadout, TwinSelectedByItsWholeAddressIsSelectedAgainByItAfterTheRead) {
    // Selected again by the number alone, the other twin came back into the selection and
    // every later read collided.
    const std::string twins =
        "bus delay=20\n"
        "generic address=21 id=77777777 man=ABC version=1 medium=7 records=" +
        Volumes(1, 2, 0) + "/" + Volumes(3, 2, 1) +
        "\n"
        "generic address=22 id=77777777 man=XYZ version=1 medium=7 records=" +
        Volumes(5, 2, 0) + "/" + Volumes(7, 2, 1) +
        "\n"
        "generic address=23 id=12345678 man=ABC version=1 medium=7 records=" +
        Volumes(1, 2, 0) + "/" + Volumes(3, 2, 1) + "\n";
    struct Case {
        const char* name;
        Telegram selection;
        std::vector<std::string> values;
    };
    // The twins share number, version and medium and differ in the manufacturer, so the selection
    // needs XYZ; the values 5 to 8 prove that this twin and not the other was read.
    const Case cases[] = {
        {"twin by its whole address",
         BuildSelectSecondary({"77777777", "XYZ", 1, 7}),
         {"1:5", "2:6", "3:7", "4:8"}},
        {"meter of its own number", BuildSelectSecondary("12345678"), {"1:1", "2:2", "3:3", "4:4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReadoutRig rig(twins);
        rig.meterBus.SetAddressMode(1);
        rig.engine.SendTelegram(c.selection);
        rig.clock.RunFor(3000);
        rig.Read(kAddressSelected);
        rig.Read(kAddressSelected);
        ASSERT_EQ(rig.readouts.size(), 2u);
        for (const Readout& readout : rig.readouts) {
            EXPECT_TRUE(readout.Complete()) << ReadoutIncompleteText(readout);
            EXPECT_EQ(Values(readout), c.values);
        }
        std::vector<Telegram> selections;
        for (const Bytes& telegram : rig.Telegrams()) {
            if (telegram.size() > 6 && telegram[6] == 0x52) {
                selections.push_back(telegram);
            }
        }
        // Three selections: the one sent above and one after each read, all byte for byte the
        // same.
        EXPECT_EQ(selections, std::vector<Telegram>(3, c.selection));
        EXPECT_EQ(rig.CountLog("Rx Puffer: CS Error"), 0);
    }
}

// Ignores the frame count bit: every request gets the first telegram, its volume one
// higher each time when the reading moves.
class FirstTelegramMeter final : public sim::SimMeter {
public:
    FirstTelegramMeter(const sim::MeterIdentity& identity, bool moving)
        : SimMeter(identity), m_bMoving(moving) {}
    std::string Model() const override { return "generic"; }

protected:
    std::vector<std::uint8_t> DataRecords(std::uint8_t, std::int64_t) override {
        // Counts up before the answer is built, so a moving meter sends 2, 3 and so on, while the
        // other stays at 1.
        m_nVolume = static_cast<std::uint8_t>(m_nVolume + (m_bMoving ? 1 : 0));
        // A four-byte and a two-byte record, then 0x1F, which announces more records. As the first
        // telegram comes again each time, the announcement never ends, and the reader must notice
        // the repetition itself.
        return {0x04, 0x13, m_nVolume, 0, 0, 0, 0x02, 0x5A, 0x20, 0x01, 0x1F};
    }

private:
    bool m_bMoving;
    std::uint8_t m_nVolume = 1;
};

TEST(WholeReadout, MeterIgnoringTheBitIsToldByTheRegistersOfItsPartsWhetherOrNotItsValuesMove) {
    // By the values alone, a moving reading made every part look new until the guard of
    // sixteen telegrams.
    for (const bool moving : {true, false}) {
        SCOPED_TRACE(moving ? "values move" : "values stay");
        ReadoutRig rig;
        sim::MeterIdentity identity;
        identity.primaryAddress = 8;
        identity.identification = 0x88;
        rig.bus->AddMeter(std::make_unique<FirstTelegramMeter>(identity, moving));
        rig.Read(8);
        // The second telegram has the same registers as the first, so the read stops there and
        // resets the meter, instead of going on to sixteen.
        EXPECT_EQ(rig.Controls(8), (std::vector<std::uint8_t>{0x7B, 0x5B, 0x40}));
        ASSERT_EQ(rig.readouts.size(), 1u);
        EXPECT_EQ(rig.readouts[0].end, ReadoutEnd::Repeated);
        EXPECT_EQ(ReadoutIncompleteText(rig.readouts[0]),
                  "Unvollständig: Teil 2 wiederholt Teil 1");
    }
}

TEST(WholeReadout, PollTickWaitsForTheReadUnderWay) {
    ReadoutRig rig;
    // Three parts and the reset take about 2 s at 2400 baud: longer than the interval.
    rig.engine.StartPolling(1, rig.pollAddress);
    rig.clock.RunFor(30000);
    rig.engine.StopPolling();
    // Gives a read still under way at the stop time to finish.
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
    // Scans address 3 alone. Its answer announces more parts, yet neither a second request nor a
    // reset may follow.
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
        // L counts from byte 4 on, and checksum and stop byte are not yet appended, so it is the
        // size minus 4; appended first, they would be counted too. Seven bytes of records give 19
        // + 7 - 4 = 22.
        f[1] = f[2] = static_cast<std::uint8_t>(f.size() - 4);
        // The checksum stays 0: the functions tried here judge the records and the header, not the
        // checksum.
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
    // Too short to hold a header: the answer must be false, without a read past the end.
    EXPECT_FALSE(AnnouncesMoreRecords(Bytes{0x68, 0x03}));
    EXPECT_TRUE(SameRecords(more, moreAgain)) << "the access number may count up";
    // Value 9 instead of 1 leaves the headers alike: the DIF and VIF bytes are compared, not the
    // data.
    EXPECT_TRUE(SameRecordHeaders(more, frame(1, 2, {0x04, 0x78, 9, 0, 0, 0, 0x1F})));
    EXPECT_FALSE(SameRecordHeaders(more, frame(1, 2, {0x44, 0x78, 1, 0, 0, 0, 0x1F})))
        << "another storage number";
    EXPECT_FALSE(SameRecordHeaders(more, frame(1, 2, {0x04, 0xF8, 0x3B, 1, 0, 0, 0, 0x1F})))
        << "a VIFE more";
    // The closing 0x1F counts as well: without it the remaining record is the same, and the two
    // would pass as alike.
    EXPECT_FALSE(SameRecordHeaders(more, last));
    EXPECT_FALSE(SameRecords(more, last));
    EXPECT_TRUE(SameMeter(more, last));
    EXPECT_FALSE(SameMeter(more, frame(2, 3, {})));

    Readout readout{{more, last}, ReadoutEnd::Whole};
    EXPECT_EQ(Values(readout), (std::vector<std::string>{"1:1", "2:2"}));
    // One part came, so the missing one is part 2.
    readout = Readout{{more}, ReadoutEnd::NoAnswer};
    EXPECT_EQ(Values(readout), std::vector<std::string>{"1:1"}) << "no marker row";
    EXPECT_EQ(ReadoutIncompleteText(readout), "Unvollständig: Teil 2 fehlt");
}

}  // namespace
}  // namespace qexconf
