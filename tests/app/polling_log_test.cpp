// Polling in the window on the simulated bus: one measurement-log line for every request
// that went out, whatever came back, and the status field when polling runs slower than set.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "link/telegrams.h"
#include "operator/operator_texts.h"
#include "operator/prompts.h"
#include "pages/dialog_data.h"
#include "pages/dialog_device.h"
#include "sim/bus_file.h"

namespace qexconf {
namespace {

namespace fs = std::filesystem;

enum class LineKind { Values, DateAndTime };

// The defaults describe the plain case: the meter at address 11 is polled every second in primary
// mode, answers with values and leaves the status empty. An entry therefore names only what
// differs, and must name it in the order of the fields, as designated initializers require.
struct Case {
    const char* name;
    const char* bus;
    int addressMode = kAddressModePrimary;
    std::uint8_t polledAddress = 11;
    // Secondary mode: the meter the generic page shows, and the one really selected.
    const char* shownId = "";
    // When empty, no selection telegram is sent. When it differs from shownId, the answer comes
    // from a meter other than the one on the page.
    const char* selectedId = "";
    int intervalS = 1;
    LineKind lines = LineKind::Values;
    std::string status = {};  // while polling
};

// The window on its own simulated bus, polling from the generic page into a measurement log.
class PollingRig {
public:
    // Selects the meter if the case asks for one, fills the generic page, then opens the log, so
    // the caller can start polling at once. The folder name is fixed, so two rigs must not exist
    // at the same time.
    explicit PollingRig(const Case& c)
        : bus(sim::LoadBus(c.bus, clock).bus),
          dlg(clock, *bus, prompts),
          folder(fs::temp_directory_path() / "qexconf_polling_log") {
        fs::remove_all(folder);
        fs::create_directories(folder);
        path = (folder / "zlog.csv").string();
        dlg.Bus().SetAddressMode(c.addressMode);
        if (*c.selectedId != '\0') {
            // The selection goes out before polling and gets a second of simulated time to be sent
            // and acknowledged. ClearTraffic below then leaves only polling traffic in the record.
            dlg.Engine().SendTelegram(BuildSelectSecondary(c.selectedId));
            clock.RunFor(1000);
        }
        dlg.m_pPageData->m_nPrimaryAddress = c.polledAddress;
        dlg.m_pPageData->m_strSecondaryAddress = c.shownId;
        bus->ClearTraffic();
        // The log has to be open before the first request, or that request would have no line to
        // match it.
        EXPECT_EQ(dlg.MeasurementLog().Start(path), LogFileResult::Written);
    }
    ~PollingRig() { fs::remove_all(folder); }

    // Counts the REQ_UD2 short frames on the bus. The mask 0xDF drops the frame count bit 0x20, so
    // 5B and 7B both count: 7B & DF = 5B. The size is tested first, which keeps bytes[1] within
    // the entry.
    long Requests() const {
        return std::count_if(bus->Traffic().begin(), bus->Traffic().end(), [](const auto& entry) {
            return entry.kind == sim::BusTraffic::Kind::Telegram && entry.bytes.size() == 5 &&
                   (entry.bytes[1] & 0xDF) == 0x5B;
        });
    }
    // Returns the lines after the header; a file that cannot be opened gives an empty list, which
    // then fails against the request count.
    std::vector<std::string> LogLines() const {
        std::ifstream in(path, std::ios::binary);
        std::vector<std::string> lines;
        std::string line;
        std::getline(in, line);  // header
        while (std::getline(in, line)) {
            lines.push_back(line);
        }
        return lines;
    }
    // Counts lines equal to the whole text, so a longer line that merely contains it is not
    // counted.
    long CommLogCount(const std::string& text) {
        const auto& lines = dlg.CommLog().Lines();
        return std::count(lines.begin(), lines.end(), text);
    }

    // The order of these fields matters: the bus is built on the clock, and the window on clock,
    // bus and prompts. Destruction runs the other way, so the window goes before what it refers
    // to.
    VirtualClock clock;
    std::unique_ptr<sim::SimBus> bus;
    CScriptedPrompts prompts;
    CQEXConfDlg dlg;
    fs::path folder;
    std::string path;
};

TEST(PollingLog, EveryRequestSentWritesExactlyOneLineOfWhatCameBack) {
    const Case cases[] = {
        {.name = "answered", .bus = "px7t address=11 id=30000011"},
        {.name = "no answer",
         .bus = "px7t address=11 id=30000011",
         .polledAddress = 12,
         .lines = LineKind::DateAndTime,
         .status = text::kNoAnswer},
        // Two meters collide; a third sharing the address answers late, after the garbled
        // buffer was evaluated once, and it is evaluated again.
        {.name = "garbled",
         .bus = "px7t address=11 id=30000011\npx40a address=11 id=30000012\n"
                "px7t address=11 id=30000013 delay=1500",
         .intervalS = 3,
         .lines = LineKind::DateAndTime,
         .status = text::kCollision},
        {.name = "the selected meter answers",
         .bus = "px7t address=11 id=30000011\npx7t address=12 id=30000012",
         .addressMode = kAddressModeSecondary,
         .shownId = "30000011",
         .selectedId = "30000011"},
        {.name = "another meter answers",
         .bus = "px7t address=11 id=30000011\npx7t address=12 id=30000012",
         .addressMode = kAddressModeSecondary,
         .shownId = "30000011",
         .selectedId = "30000012",
         .lines = LineKind::DateAndTime,
         .status = text::kOtherMeterAnswer},
        {.name = "answer after the time-out",
         .bus = "px7t address=11 id=30000011 delay=2500",
         .intervalS = 5,
         .lines = LineKind::DateAndTime,
         .status = text::kNoAnswer},
        // 227 bytes take 1.3 s at 2400 baud: every tick waits for the answer before it.
        {.name = "slow answer",
         .bus = "px40a address=10 id=30000010",
         .polledAddress = 10,
         .status = "Pollen alle 1,3 s (eingestellt 1 s)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each case starts with an empty log, an empty traffic record and its own
        // clock at the start.
        PollingRig rig(c);
        rig.dlg.StartPolling(c.intervalS);
        // In 20 s the longest interval used here, 5 s, leaves room for about four requests, which
        // is the lower bound checked below.
        rig.clock.RunFor(20000);
        // The status is compared before StopPolling because the expected text is the one shown
        // while polling runs.
        EXPECT_EQ(rig.dlg.m_pPageDevice->m_strStatus, c.status);
        rig.dlg.StopPolling();
        // Lets a request that is still open end by its answer or time-out, so that its line is in
        // the file before lines and requests are compared.
        rig.clock.RunFor(5000);

        const long requests = rig.Requests();
        EXPECT_GE(requests, 4);
        const std::vector<std::string> lines = rig.LogLines();
        EXPECT_EQ(static_cast<long>(lines.size()), requests);
        for (const std::string& line : lines) {
            // One comma separates date from time, so a line with exactly one carries no values.
            const bool dateAndTimeOnly = std::count(line.begin(), line.end(), ',') == 1;
            EXPECT_EQ(dateAndTimeOnly, c.lines == LineKind::DateAndTime) << line;
        }
        if (c.lines == LineKind::DateAndTime && c.status == text::kCollision) {
            // Evaluating the same garbled buffer again adds an error line without a new request.
            // More errors than requests therefore proves that it happened, while the equal counts
            // above prove that it wrote no second log line.
            EXPECT_GT(rig.CommLogCount("Rx Puffer: CS Error"), requests)
                << "some garbled answers were evaluated twice";
        }
        if (c.status == text::kOtherMeterAnswer) {
            EXPECT_EQ(rig.dlg.m_pPageData->m_strSecondaryAddress, c.shownId)
                << "the other meter's answer is not shown on the polled meter's page";
        }
    }
}

}  // namespace
}  // namespace qexconf
