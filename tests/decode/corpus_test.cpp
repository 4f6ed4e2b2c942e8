#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "decode/decoder.h"
#include "decode/measurement_log.h"

namespace qexconf {
namespace {

namespace fs = std::filesystem;

const fs::path kCorpus = fs::path(QEXCONF_SOURCE_DIR) / "tests" / "decode" / "frames";

struct CorpusFrame {
    std::string name;
    std::vector<std::uint8_t> bytes;
};

std::vector<std::uint8_t> ParseHexLine(const std::string& line) {
    std::vector<std::uint8_t> bytes;
    std::istringstream words(line);
    std::string word;
    while (words >> word) {
        for (std::size_t i = 0; i + 1 < word.size(); i += 2) {
            bytes.push_back(static_cast<std::uint8_t>(std::stoul(word.substr(i, 2), nullptr, 16)));
        }
    }
    return bytes;
}

// Every line of every .hex file: one frame each (a file may hold several).
std::vector<CorpusFrame> LoadCorpus() {
    std::vector<CorpusFrame> frames;
    for (const char* folder : {"meters", "errors", "unsupported"}) {
        for (const auto& entry : fs::directory_iterator(kCorpus / folder)) {
            if (entry.path().extension() != ".hex") {
                continue;
            }
            std::ifstream file(entry.path());
            std::string line;
            int lineNumber = 0;
            while (std::getline(file, line)) {
                ++lineNumber;
                // The files are not all hexadecimal from their first character on.
                std::string cleaned;
                for (char c : line) {
                    cleaned += std::isxdigit(static_cast<unsigned char>(c)) ? c : ' ';
                }
                auto bytes = ParseHexLine(cleaned);
                if (!bytes.empty()) {
                    frames.push_back(
                        {entry.path().filename().string() + ":" + std::to_string(lineNumber),
                         std::move(bytes)});
                }
            }
        }
    }
    return frames;
}

RxBuffer InReceiveBuffer(const std::vector<std::uint8_t>& bytes) {
    RxBuffer rx;
    rx.fill(0xFA);
    std::copy_n(bytes.begin(), std::min(bytes.size(), rx.size()), rx.begin());
    return rx;
}

RxBuffer CorpusFile(const std::string& path) {
    std::ifstream file(kCorpus / path);
    std::string line;
    std::getline(file, line);
    return InReceiveBuffer(ParseHexLine(line));
}

TEST(FrameCorpus, EveryFrameGoesThroughEveryDecoder) {
    const auto frames = LoadCorpus();
    ASSERT_GE(frames.size(), 100u);
    std::tm time{};
    for (const auto& frame : frames) {
        const RxBuffer rx = InReceiveBuffer(frame.bytes);
        const DecodedResponse response = DecodeResponse(rx);
        // Each record takes at least a DIF and a VIF from index 19 up to L + 3.
        EXPECT_LE(response.records.size(), 120u) << frame.name;
        for (std::size_t i = 0; i < response.records.size(); ++i) {
            EXPECT_EQ(response.records[i].n, static_cast<int>(i) + 1) << frame.name;
            EXPECT_FALSE(response.records[i].value.empty()) << frame.name;
        }
        // The maker decoders read every frame, whatever its kind.
        const ByteView view(rx);
        for (auto model : {PulseCounterModel::Px40A, PulseCounterModel::Px7T}) {
            const PulseCounterData data = DecodePulseCounterData(view, model);
            EXPECT_GE(data.storageInterval, 60) << frame.name;
            EXPECT_FALSE(PulseCounterLogLine(response.identification, data, time).empty());
        }
        const NoxaData noxa = DecodeNoxaData(view, response.identification.primaryAddress);
        EXPECT_FALSE(NoxaLogLine(response.identification, noxa, time).empty());
        MeasurementLogLine(response, time);
    }
}

void DecodeEverything(const RxBuffer& rx, const std::string& name) {
    const DecodedResponse response = DecodeResponse(rx);
    EXPECT_LE(response.records.size(), 120u) << name;
    const ByteView view(rx);
    DecodePulseCounterData(view, PulseCounterModel::Px40A);
    DecodeNoxaData(view, rx[5]);
}

TEST(FrameCorpus, FramesThatLieAboutTheirLengthStayInsideTheBuffer) {
    // A device entry copied over an older answer: the rest of the buffer is not filler.
    for (const auto& frame : LoadCorpus()) {
        RxBuffer rx;
        rx.fill(0xFF);
        std::copy_n(frame.bytes.begin(), std::min<std::size_t>(frame.bytes.size(), 255),
                    rx.begin());
        rx[1] = rx[2] = 0xFF;
        DecodeEverything(rx, frame.name);
    }
    std::mt19937 random(20200305);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int run = 0; run < 3000; ++run) {
        RxBuffer rx;
        for (auto& b : rx) {
            b = static_cast<std::uint8_t>(byte(random));
        }
        DecodeEverything(rx, "random " + std::to_string(run));
    }
}

TEST(FrameCorpus, ExampleDataRowsMatchTheirRecords) {
    const DecodedResponse response = DecodeResponse(CorpusFile("meters/example_data_01.hex"));
    EXPECT_EQ(response.identification.secondaryAddress, "03575845");
    EXPECT_EQ(response.identification.manufacturer, "AMT");
    EXPECT_EQ(response.kind, MeterKind::Generic);
    const std::vector<std::array<std::string, 3>> expected = {
        {"1389816960.000", "Wh", "Energy"},
        {"504647.000", "m^3", "Volume"},
        {"0.000", "W", "Power"},
        {"0.000", "m^3/h", "Volume Flow"},
        {"41.737", "\u00B0C", "Flow Temperature"},
        {"35.464", "\u00B0C", "Return Temperature"},
    };
    ASSERT_EQ(response.records.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(response.records[i].value, expected[i][0]) << i;
        EXPECT_EQ(response.records[i].unit, expected[i][1]) << i;
        EXPECT_EQ(response.records[i].description, expected[i][2]) << i;
    }
}

TEST(FrameCorpus, DatesBcdAndManufacturerDataOfAHeatMeter) {
    const DecodedResponse response = DecodeResponse(CorpusFile("meters/els_falcon.hex"));
    const std::vector<std::array<std::string, 3>> expected = {
        {"1234.567", "m^3", "Volume"},     {"06.02.07 13:58", "", "Time Point"},
        {"01.01.07", "", "Time Point"},    {"456.951", "m^3", "Volume"},
        {"4353", "", "Time Point"},  // VIF EC is not exactly 6C: a plain number
        {"5.945", "m^3/h", "Volume Flow"}, {"01.01.08", "", "Time Point"},
        {"6.137", "m^3/h", "Volume Flow"}, {" ", "", "Manufacturer specific data"},
    };
    ASSERT_EQ(response.records.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(response.records[i].value, expected[i][0]) << i;
        EXPECT_EQ(response.records[i].unit, expected[i][1]) << i;
        EXPECT_EQ(response.records[i].description, expected[i][2]) << i;
    }
}

TEST(FrameCorpus, IdleFillerFirstGivesOnlyTheMarkerRow) {
    const DecodedResponse response = DecodeResponse(CorpusFile("meters/filler.hex"));
    ASSERT_EQ(response.records.size(), 1u);
    EXPECT_EQ(response.records[0].value, " ");
    EXPECT_EQ(response.records[0].description, "Manufacturer specific data");
}

}  // namespace
}  // namespace qexconf
