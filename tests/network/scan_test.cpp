/*
 * Runs the meter scan, the secondary search, the single search and the activation of a list row
 * against a simulated bus, and checks the telegrams sent, the meter list and the state of the
 * controls. A test describes its meters in the bus text, sets address mode and input fields on the
 * rig, starts the scanner and lets the simulated clock run, since the scan advances with that
 * clock. Telegrams and decoded entries pile up in the rig, so a test that looks at a later phase
 * alone clears them first. With no real time involved, durations are compared to the millisecond.
 */
#include "network/scan.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "link/telegrams.h"
#include "network_rig.h"

namespace qexconf {
namespace {

using testing::NetworkRig;

// The other waits checked here are fractions of it: T / 5 = 400 ms after the reset to all meters,
// T / 10 = 200 ms from a selection to the request after it.
constexpr int T = 2000;  // response time-out at 2400 baud
constexpr std::string_view kEmptyBus = "bus delay=20 ports=1\n";

// A selection is a long frame with CI field 0x52 in byte 6. Its 17 bytes are the 6 of the frame
// plus 11 of content: C, A, CI, four of number, two of manufacturer, version and medium.
bool IsSelection(const std::vector<std::uint8_t>& telegram) {
    return telegram.size() == 17 && telegram[0] == 0x68 && telegram[6] == 0x52;
}

std::vector<std::string> SelectedMasks(const NetworkRig& rig) {
    std::vector<std::string> masks;
    for (const auto& telegram : rig.Telegrams()) {
        if (IsSelection(telegram)) {
            char text[9];
            // The number travels as BCD with the lowest byte first, 12345678 as 78 56 34 12, so it
            // is printed from byte 10 back to byte 7. A wildcard digit is sent as F and shows as
            // F. Eight digits and the terminator fill the nine chars.
            std::snprintf(text, sizeof text, "%02X%02X%02X%02X", telegram[10], telegram[9],
                          telegram[8], telegram[7]);
            masks.push_back(text);
        }
    }
    return masks;
}

int CountLogLines(const NetworkRig& rig, const std::string& text) {
    const auto lines = rig.log.Lines();
    return static_cast<int>(std::count(lines.begin(), lines.end(), text));
}

void ExpectIdleAfterScan(const NetworkRig& rig) {
    EXPECT_FALSE(rig.scanner.Running());
    EXPECT_TRUE(rig.startEnabled);
    EXPECT_FALSE(rig.stopEnabled);
    EXPECT_TRUE(rig.searchEnabled);
    EXPECT_EQ(rig.progress, 0);
}

TEST(PrimaryScan, ScanOfEmptyBusTakesOneFifthPlus250TimeoutsAndEndsIdle) {
    NetworkRig rig(kEmptyBus);
    rig.searchMask = "";
    const std::int64_t start = rig.clock.NowMs();
    ASSERT_TRUE(rig.scanner.Start());
    EXPECT_TRUE(rig.scanner.Running());
    EXPECT_FALSE(rig.startEnabled);
    EXPECT_TRUE(rig.stopEnabled);
    EXPECT_EQ(rig.progressHigh, 250);
    EXPECT_TRUE(rig.engine.m_bSearchActive);

    ASSERT_TRUE(rig.RunScanToEnd());
    // 400 ms after the reset and 250 time-outs of 2000 ms make 500,400 ms. The time on the wire
    // adds nothing to it.
    EXPECT_EQ(rig.clock.NowMs() - start, T / 5 + 250 * T);
    const auto telegrams = rig.Telegrams();
    ASSERT_EQ(telegrams.size(), 251u);
    EXPECT_EQ(telegrams[0], BuildSndNkeToAll());
    for (int a = 1; a <= 250; ++a) {
        EXPECT_EQ(telegrams[static_cast<std::size_t>(a)],
                  BuildReqUd2(static_cast<std::uint8_t>(a)));
    }
    EXPECT_EQ(rig.list.Count(), 0);
    ExpectIdleAfterScan(rig);
    EXPECT_EQ(rig.searchAddress, 254);
    EXPECT_EQ(rig.searchId, "") << "the mask is still empty after start-up";
    EXPECT_TRUE(rig.engine.m_bSearchActive) << "stays set after the scan";

    // A time-out still pending from address 250 would fire within this span and show in the log
    // and the status.
    rig.clock.RunFor(5 * T);
    EXPECT_EQ(CountLogLines(rig, "TimeOut"), 0) << "the last exchange's time-out is dropped";
    EXPECT_EQ(rig.status, "");
}

// Rows come in the order the addresses are asked, not that of the bus text: 3, 7, 250. Address 5
// has two meters whose answers overlap, so it gets no row, but the scan must still ask the
// remaining 245.
TEST(PrimaryScan, MetersAreListedInAddressOrderAndCollidingAddressesAreSkipped) {
    NetworkRig rig(
        "bus delay=20 ports=1\n"
        "heat  address=7 id=12345678 man=ABC version=1 medium=4\n"
        "water address=3 id=41000378 man=XYZ version=2 medium=7\n"
        "heat  address=5 id=50000020\n"
        "water address=5 id=50000120\n"
        "heat  address=250 id=99999999 man=QEX version=9 medium=3\n");
    const std::int64_t start = rig.clock.NowMs();
    rig.scanner.Start();
    ASSERT_TRUE(rig.RunScanToEnd());

    ASSERT_EQ(rig.list.Count(), 3);
    EXPECT_EQ(rig.GridRow(1),
              (std::vector<std::string>{"1", "3", "41000378", "XYZ", "2", "7", ""}));
    EXPECT_EQ(rig.GridRow(2),
              (std::vector<std::string>{"2", "7", "12345678", "ABC", "1", "4", ""}));
    EXPECT_EQ(rig.GridRow(3),
              (std::vector<std::string>{"3", "250", "99999999", "QEX", "9", "3", ""}));
    EXPECT_EQ((*rig.list.Entry(0))[0], 0x68);
    EXPECT_EQ(rig.CountTelegrams(0x7B), 250) << "the scan goes on after the collision";
    EXPECT_EQ(rig.status, "Kollision");
    EXPECT_GE(CountLogLines(rig, "Rx Puffer: CS Error"), 1);
    EXPECT_LT(rig.clock.NowMs() - start, T / 5 + 250 * T) << "answers move the scan on";
    EXPECT_TRUE(rig.decodedEntries.empty()) << "scan answers are not decoded";
}

TEST(PrimaryScan, StopEndsTheScanAfterTheCurrentWait) {
    NetworkRig rig(kEmptyBus);
    rig.scanner.Start();
    // Progress 5 means address 5 has just been asked; half a time-out more puts the stop in the
    // middle of its wait.
    ASSERT_TRUE(rig.clock.RunUntil([&]() { return rig.progress == 5; }, 100'000));
    rig.clock.RunFor(T / 2);

    // Stop only asks the worker to end. Until it does, both buttons stay disabled, so no second
    // scan can be started over the one still waiting.
    rig.scanner.Stop();
    EXPECT_FALSE(rig.scanner.Running());
    EXPECT_FALSE(rig.stopEnabled);
    EXPECT_FALSE(rig.startEnabled) << "the worker restores the buttons at its end";
    ASSERT_TRUE(rig.RunScanToEnd());
    EXPECT_EQ(rig.CountTelegrams(0x7B), 5);
    ExpectIdleAfterScan(rig);
    EXPECT_EQ(rig.searchAddress, 254);
    rig.clock.RunFor(5 * T);
    EXPECT_EQ(CountLogLines(rig, "TimeOut"), 0);
}

TEST(PrimaryScan, FailedSndNkeRestoresIdleAtOnceAndSendsNothingMore) {
    NetworkRig rig(kEmptyBus);
    // The rig's port is not among those served, so the first telegram fails within Start itself:
    // the checks right after it hold before the clock has moved.
    rig.bus->SetServedPorts({2});
    rig.scanner.Start();
    EXPECT_FALSE(rig.scanner.Running());
    EXPECT_TRUE(rig.startEnabled);
    EXPECT_EQ(rig.searchId, "00000000");
    ASSERT_TRUE(rig.RunScanToEnd());
    EXPECT_TRUE(rig.Telegrams().empty());
    EXPECT_EQ(rig.prompts.messages.front().text, "COM-Port Fehler!");
    ExpectIdleAfterScan(rig);
}

TEST(PrimaryScan, StartClearsTheListClosesTheDeviceTabsAndStopsPolling) {
    NetworkRig rig(kEmptyBus);
    rig.list.AddRow();
    rig.list.m_nActiveRow = 1;
    // Polls address 1 every 5 s. A poll request between those of the scan would disturb it, so
    // Start has to end the polling.
    rig.engine.StartPolling(5, 1);
    ASSERT_TRUE(rig.engine.IsPolling());
    rig.scanner.Start();
    EXPECT_FALSE(rig.engine.IsPolling());
    EXPECT_EQ(rig.list.Count(), 0);
    EXPECT_EQ(rig.list.m_nActiveRow, 0);
    EXPECT_EQ(rig.tabCloses, 1);
    EXPECT_FALSE(rig.scanner.Start()) << "one scan at a time";
}

// Probes of the search, as masks, for two meters ending in 78 with 3 and 6 third from last.
std::vector<std::string> ExampleMasks() {
    // The digits are fixed from the right, depth first. Both meters answer to a final 8, so the
    // second digit is tried: at 78 they collide again, and the third digit parts them at 378 and
    // 678. After all ten digits there the search goes back up for 88 and 98 and then for the last
    // digit 9: 9 + 8 + 10 + 3 = 30 probes.
    std::vector<std::string> masks;
    for (char d = '0'; d <= '8'; ++d) {
        masks.push_back(std::string("FFFFFFF") + d);
    }
    for (char d = '0'; d <= '7'; ++d) {
        masks.push_back(std::string("FFFFFF") + d + "8");
    }
    for (char d = '0'; d <= '9'; ++d) {
        masks.push_back(std::string("FFFFF") + d + "78");
    }
    masks.insert(masks.end(), {"FFFFFF88", "FFFFFF98", "FFFFFFF9"});
    return masks;
}

TEST(SecondarySearch, NarrowsTheMaskWhereMetersCollideAndListsThemInPatternOrder) {
    NetworkRig rig(
        "bus delay=20 ports=1\n"
        "water address=9 id=98765678 man=XYZ\n"
        "heat  address=4 id=12345378 man=ABC\n");
    rig.meterBus.SetAddressMode(kAddressModeSecondary);
    rig.scanner.Start();
    EXPECT_EQ(rig.progressHigh, 9);
    ASSERT_TRUE(rig.RunScanToEnd());

    auto expected = ExampleMasks();
    EXPECT_EQ(SelectedMasks(rig), expected);
    expected.push_back("00000000");
    EXPECT_EQ(rig.masks, expected);
    ASSERT_EQ(rig.list.Count(), 2);
    EXPECT_EQ(rig.grid.TextMatrix(1, kMeterColSecondary), "12345378");
    EXPECT_EQ(rig.grid.TextMatrix(2, kMeterColSecondary), "98765678");
    // A request follows an acknowledged selection, also when several meters acknowledge: the masks
    // for 8 and 78 end in collisions, those for 378 and 678 in one meter each.
    EXPECT_EQ(rig.CountTelegrams(0x7B), 4) << "masks ending in 8, 78, 378 and 678";
    for (const auto& telegram : rig.Telegrams()) {
        if (telegram.size() == 5 && telegram[1] == 0x7B) {
            EXPECT_EQ(telegram[2], 0xFD);
        }
    }
    EXPECT_EQ(rig.searchId, "00000000");
    ExpectIdleAfterScan(rig);
    EXPECT_EQ(rig.searchAddress, 254) << "the search leaves the address field alone";
    rig.clock.RunFor(5 * T);
    EXPECT_EQ(CountLogLines(rig, "TimeOut"), 0);
}

TEST(SecondarySearch, EmptyBusTakesTenProbesWithoutAnyRequest) {
    NetworkRig rig(kEmptyBus);
    rig.meterBus.SetAddressMode(kAddressModeSecondary);
    const std::int64_t start = rig.clock.NowMs();
    rig.scanner.Start();
    ASSERT_TRUE(rig.RunScanToEnd());

    std::vector<std::string> expected;
    for (char d = '0'; d <= '9'; ++d) {
        expected.push_back(std::string("FFFFFFF") + d);
    }
    EXPECT_EQ(SelectedMasks(rig), expected);
    EXPECT_EQ(rig.CountTelegrams(0x7B), 0);
    // A probe without a meter costs 200 ms after the selection and 1000 ms more for the missing
    // acknowledgement: 400 + 10 * 1200 = 12,400 ms.
    EXPECT_EQ(rig.clock.NowMs() - start, T / 5 + 10 * (T / 10 + T / 2));
    EXPECT_EQ(rig.progressHistory, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0}));
    EXPECT_EQ(rig.list.Count(), 0);
    EXPECT_EQ(rig.searchId, "00000000");
}

TEST(SecondarySearch, TwoMetersWithOneNumberCollideEvenWithAllDigitsFixedAndAreSkipped) {
    NetworkRig rig(
        "bus delay=20 ports=1\n"
        "heat  address=1 id=00000011\n"
        // The heat meter's medium and version: nothing tells the two apart.
        "water address=2 id=00000011 version=1 medium=4\n"
        "heat  address=3 id=00000021\n");
    rig.meterBus.SetAddressMode(kAddressModeSecondary);
    rig.scanner.Start();
    ASSERT_TRUE(rig.RunScanToEnd(10'000'000));
    ASSERT_EQ(rig.list.Count(), 1);
    EXPECT_EQ(rig.grid.TextMatrix(1, kMeterColSecondary), "00000021");
    const auto masks = SelectedMasks(rig);
    // The pair collides at each digit down to the full number. There the search has to give up: a
    // ninth digit does not exist, and a digit counted past 9 would show up as A in a mask.
    EXPECT_NE(std::find(masks.begin(), masks.end(), "00000011"), masks.end());
    EXPECT_EQ(std::count_if(masks.begin(), masks.end(),
                            [](const std::string& m) { return m.find('A') != std::string::npos; }),
              0);
}

TEST(SecondarySearch, StopEndsTheSearchAndKeepsTheMetersFound) {
    NetworkRig rig(
        "bus delay=20 ports=1\n"
        "heat address=1 id=00000001\n"
        "heat address=2 id=00000005\n");
    rig.meterBus.SetAddressMode(kAddressModeSecondary);
    rig.scanner.Start();
    // The first meter is found at mask FFFFFFF1. Stopped there, the search must not send FFFFFFF2,
    // so the meter ending in 5 stays unfound.
    ASSERT_TRUE(rig.clock.RunUntil([&]() { return rig.list.Count() == 1; }, 100'000));
    rig.scanner.Stop();
    ASSERT_TRUE(rig.RunScanToEnd(3 * T));
    EXPECT_EQ(rig.list.Count(), 1);
    EXPECT_EQ(SelectedMasks(rig).back(), "FFFFFFF1");
    EXPECT_EQ(rig.searchId, "00000000");
    ExpectIdleAfterScan(rig);
}

// 254 is answered by any meter, so with one meter on the bus the request finds it; the row takes
// the address 0 from the answer, not the 254 asked. The row added before is not kept beside it.
TEST(SearchCommand, PrimaryModeFindsTheOnlyMeterAtTheTestAddressWithItsRealAddress) {
    NetworkRig rig("bus delay=20 ports=1\nheat address=0 id=12345678\n");
    rig.list.AddRow();
    rig.searchAddress = 254;
    rig.scanner.Search();
    rig.clock.RunFor(T);
    EXPECT_EQ(rig.Telegrams(), std::vector<std::vector<std::uint8_t>>{BuildReqUd2(254)});
    ASSERT_EQ(rig.list.Count(), 1);
    EXPECT_EQ(rig.grid.TextMatrix(1, kMeterColPrimary), "0");
    EXPECT_FALSE(rig.scanner.Running()) << "Suchen is no scan";
}

TEST(SearchCommand, PrimaryModeWithAnUnusedAddressReportsNoAnswer) {
    NetworkRig rig("bus delay=20 ports=1\nheat address=3 id=12345678\n");
    rig.searchAddress = 99;
    rig.scanner.Search();
    rig.clock.RunFor(2 * T);
    EXPECT_EQ(rig.status, "Keine Antwort");
    EXPECT_EQ(rig.list.Count(), 0);
}

TEST(SearchCommand, SecondaryModeSelectsTheTypedNumberPaddedWithZerosAndReadsTheMeter) {
    struct Case {
        std::string searchId;
        std::string selected;
        int listed;
    };
    const Case cases[] = {
        {"FFFFFFFF", "FFFFFFFF", 1}, {"378", "00000378", 1}, {"379", "00000379", 0}};
    for (const Case& c : cases) {
        NetworkRig rig("bus delay=20 ports=1\nheat address=3 id=00000378\n");
        rig.meterBus.SetAddressMode(kAddressModeSecondary);
        rig.searchId = c.searchId;
        rig.scanner.Search();
        ASSERT_TRUE(
            rig.clock.RunUntil([&]() { return !rig.scanner.SearchWorkerRunning(); }, 10 * T));
        rig.clock.RunFor(2 * T);

        const auto telegrams = rig.Telegrams();
        ASSERT_GE(telegrams.size(), 2u) << c.searchId;
        EXPECT_EQ(telegrams[0], BuildSndNkeToAll());
        EXPECT_EQ(SelectedMasks(rig), std::vector<std::string>{c.selected});
        EXPECT_EQ(rig.list.Count(), c.listed) << c.searchId;
        // The number of meters listed doubles as the number of requests: 379 is selected as
        // 00000379, nobody acknowledges, and no request goes out.
        EXPECT_EQ(rig.CountTelegrams(0x7B), c.listed) << "no request without an acknowledgement";
        if (c.listed == 0) {
            EXPECT_EQ(rig.status, "Keine Antwort");
        }
    }
}

TEST(Activation, AktivierenInPrimaryModeReadsTheRowsAddressAndRefreshesItsRow) {
    NetworkRig rig("bus delay=20 ports=1\nheat address=7 id=12345678 man=ABC\n");
    rig.list.AddRow();
    rig.list.AddRow();
    // The cell is read up to the first character that is no digit, so 7x asks address 7; the
    // answer then overwrites it with 7.
    rig.grid.SetTextMatrix(2, kMeterColPrimary, "7x");
    rig.engine.m_bSearchActive = true;
    rig.scanner.Activate(2);
    EXPECT_EQ(rig.list.m_nActiveRow, 2);
    EXPECT_FALSE(rig.engine.m_bSearchActive);
    rig.clock.RunFor(T);
    EXPECT_EQ(rig.Telegrams(), std::vector<std::vector<std::uint8_t>>{BuildReqUd2(7)});

    // -1 stands for the answer just received; a double-click on a listed row gives the index of
    // its stored entry instead.
    EXPECT_EQ(rig.decodedEntries, std::vector<int>{-1});
    EXPECT_EQ(rig.GridRow(2),
              (std::vector<std::string>{"2", "7", "12345678", "ABC", "1", "4", ""}));
    EXPECT_EQ(rig.grid.CellForeColor(2, kMeterColPrimary), kCellColorDefault);
    EXPECT_EQ((*rig.list.Entry(1))[5], 7);
    EXPECT_EQ(rig.tabCloses, 1);
}

TEST(Activation, AktivierenInSecondaryModeSelectsFirstAndAsksAddress253AfterATenthOfT) {
    NetworkRig rig("bus delay=20 ports=1\nheat address=7 id=12345678 man=ABC\n");
    rig.list.AddRow();
    rig.grid.SetTextMatrix(1, kMeterColSecondary, "12345678");
    rig.meterBus.SetAddressMode(kAddressModeSecondary);
    rig.scanner.Activate(1);
    rig.clock.RunFor(T);

    const auto& traffic = rig.bus->Traffic();
    std::vector<const sim::BusTraffic*> telegrams;
    for (const auto& entry : traffic) {
        if (entry.kind == sim::BusTraffic::Kind::Telegram) {
            telegrams.push_back(&entry);
        }
    }
    ASSERT_EQ(telegrams.size(), 2u);
    EXPECT_EQ(telegrams[0]->bytes, BuildSelectSecondary("12345678"));
    EXPECT_EQ(telegrams[1]->bytes, BuildReqUd2(0xFD));
    // The bus notes a telegram's time at its end, so the wire time of 5 and 17 bytes is taken off
    // to compare the two starts.
    const std::int64_t sentApart = (telegrams[1]->timeMs - rig.bus->WireTimeMs(5)) -
                                   (telegrams[0]->timeMs - rig.bus->WireTimeMs(17));
    EXPECT_EQ(sentApart, T / 10);
    EXPECT_EQ(rig.decodedEntries, std::vector<int>{-1});
}

TEST(Activation, ListedTwinsAreEachSelectedAloneByTheirWholeSecondaryAddress) {
    NetworkRig rig(
        "bus delay=20 ports=1\n"
        "heat  address=1 id=77777777 man=ABC version=1 medium=4\n"
        "water address=2 id=77777777 man=ABC version=1 medium=7\n"
        "water address=3 id=12345678 man=XYZ version=2 medium=7\n");
    rig.meterBus.SetAddressMode(kAddressModeSecondary);
    rig.scanner.Start();
    ASSERT_TRUE(rig.RunScanToEnd(10'000'000));
    ASSERT_EQ(rig.list.Count(), 3);
    ASSERT_EQ(rig.grid.TextMatrix(2, kMeterColSecondary), "77777777");

    // Row 1 comes last, after its twin and the third meter have been selected, so a selection left
    // over would show as a second answer.
    for (const int row : {2, 3, 1}) {
        SCOPED_TRACE(row);
        rig.bus->ClearTraffic();
        rig.decodedEntries.clear();
        rig.scanner.Activate(row);
        rig.clock.RunFor(3 * T);
        const std::string id = rig.grid.TextMatrix(row, kMeterColSecondary);
        const auto medium =
            static_cast<std::uint8_t>(std::stoi(rig.grid.TextMatrix(row, kMeterColMedium)));
        ASSERT_GE(rig.Telegrams().size(), 1u);
        // Only the twins need the whole address; a number of its own is selected as ever.
        const Telegram expected = id == "77777777" ? BuildSelectSecondary({id, "ABC", 0x01, medium})
                                                   : BuildSelectSecondary(id);
        EXPECT_EQ(rig.Telegrams()[0], expected);
        int answers = 0;
        // Single-byte acknowledgements are left out and answer frames counted; two would mean that
        // both twins were still selected.
        for (const auto& entry : rig.bus->Traffic()) {
            answers += entry.kind == sim::BusTraffic::Kind::Answer && entry.bytes.size() > 1;
        }
        EXPECT_EQ(answers, 1) << "one meter answered alone";
        EXPECT_EQ(rig.decodedEntries, std::vector<int>{-1});
        EXPECT_EQ(rig.grid.TextMatrix(row, kMeterColMedium), std::to_string(medium));
    }
}

TEST(Activation, DoubleClickHandsTheStoredEntryToTheDecoderWithoutReading) {
    NetworkRig rig("bus delay=20 ports=1\nheat address=7 id=12345678 man=ABC\n");
    rig.scanner.Start();
    ASSERT_TRUE(rig.RunScanToEnd());
    rig.bus->ClearTraffic();

    rig.scanner.ActivateByDoubleClick(1);
    EXPECT_EQ(rig.decodedEntries, std::vector<int>{0});
    EXPECT_EQ(rig.list.m_nActiveRow, 1);
    EXPECT_EQ(rig.AddressMode(), kAddressModePrimary);
    rig.clock.RunFor(T);
    EXPECT_TRUE(rig.Telegrams().empty());

    rig.scanner.ActivateByDoubleClick(2);
    rig.scanner.ActivateByDoubleClick(0);
    EXPECT_EQ(rig.decodedEntries, std::vector<int>{0}) << "rows without a meter do nothing";
}

TEST(Activation, DoubleClickOnAHandAddedRowSwitchesToSecondaryAndSelectsItsNumber) {
    NetworkRig rig(kEmptyBus);
    rig.list.AddRow();
    rig.grid.SetTextMatrix(1, kMeterColSecondary, "00004711");
    rig.scanner.ActivateByDoubleClick(1);
    EXPECT_EQ(rig.AddressMode(), kAddressModeSecondary);
    rig.clock.RunFor(T);
    EXPECT_EQ(rig.Telegrams(),
              std::vector<std::vector<std::uint8_t>>{BuildSelectSecondary("00004711")});
    EXPECT_EQ(rig.decodedEntries, std::vector<int>{0});
}

TEST(Activation, IsIgnoredWhileAScanRuns) {
    NetworkRig rig(kEmptyBus);
    rig.list.AddRow();
    rig.scanner.Start();
    // Start has emptied the list, so a new row is added: the calls below must be ignored because
    // of the scan, not for want of a row.
    rig.list.AddRow();
    rig.clock.RunFor(T);
    const auto sent = rig.Telegrams().size();
    rig.scanner.Activate(1);
    rig.scanner.ActivateByDoubleClick(1);
    rig.scanner.Search();
    // The scan asks at 400 and 2400 ms. From 2000 to 2200 ms it sends nothing itself, so any new
    // telegram would come from the three calls.
    rig.clock.RunFor(T / 10);
    EXPECT_EQ(rig.Telegrams().size(), sent);
    EXPECT_TRUE(rig.decodedEntries.empty());
    EXPECT_EQ(rig.list.m_nActiveRow, 0);
}

}  // namespace
}  // namespace qexconf
