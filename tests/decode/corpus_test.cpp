/*
 * Runs stored meter frames through the response decoder, the two maker decoders and the log line
 * writers. Hex text becomes bytes, and these are copied into a full receive buffer, because the
 * decoders get the whole buffer and must find the end of the frame from its length field. Some
 * tests sweep all stored frames, or random bytes, for rules that hold whatever the content; the
 * others decode one named file and compare its rows with known values.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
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
    // File name and line number, printed with a failure so that the frame can be found in its
    // file.
    std::string name;
    std::vector<std::uint8_t> bytes;
};

// Splits the line at white space and reads each word two digits at a time, so both "68 0B" and
// "680B" give two bytes. An odd last digit is dropped: "68A" gives only 68. A pair that does not
// start as a number makes std::stoul throw, which is why LoadCorpus replaces other characters
// first.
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
    // directory_iterator throws when a folder does not exist, and it lists the files in no fixed
    // order, so no test may rely on the order of the frames.
    for (const char* folder : {"meters", "errors", "unsupported"}) {
        for (const auto& entry : fs::directory_iterator(kCorpus / folder)) {
            if (entry.path().extension() != ".hex") {
                continue;
            }
            std::ifstream file(entry.path());
            std::string line;
            int lineNumber = 0;
            while (std::getline(file, line)) {
                // Lines without bytes are counted too, so the number in the frame's name matches
                // the line in the file.
                ++lineNumber;
                // The files are not all hexadecimal from their first character on.
                std::string cleaned;
                for (char c : line) {
                    // Other characters become spaces instead of vanishing, so digits on either
                    // side cannot join into a false pair: "6;80" gives 80, not 68. The cast is
                    // needed because std::isxdigit is undefined for negative char values.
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

// Bytes beyond the frame hold the filler 0xFA, and a frame longer than the buffer is cut to fit.
RxBuffer InReceiveBuffer(const std::vector<std::uint8_t>& bytes) {
    RxBuffer rx;
    rx.fill(0xFA);
    std::copy_n(bytes.begin(), std::min(bytes.size(), rx.size()), rx.begin());
    return rx;
}

// Reads the first line only, and without the clean-up done in LoadCorpus, so that line must be
// plain hexadecimal. A file that cannot be opened gives an empty line and thus a buffer of nothing
// but filler.
RxBuffer CorpusFile(const std::string& path) {
    std::ifstream file(kCorpus / path);
    std::string line;
    std::getline(file, line);
    return InReceiveBuffer(ParseHexLine(line));
}

TEST(FrameCorpus, EveryFrameGoesThroughEveryDecoder) {
    const auto frames = LoadCorpus();
    // Without this lower limit the loop would pass with hardly any frames to decode.
    ASSERT_GE(frames.size(), 100u);
    std::tm time{};
    for (const auto& frame : frames) {
        const RxBuffer rx = InReceiveBuffer(frame.bytes);
        const DecodedResponse response = DecodeResponse(rx);
        // Each record takes at least a DIF and a VIF from index 19 up to L + 3.
        EXPECT_LE(response.records.size(), 120u) << frame.name;
        for (std::size_t i = 0; i < response.records.size(); ++i) {
            // Records are numbered from 1 in the order in which they are stored.
            EXPECT_EQ(response.records[i].n, static_cast<int>(i) + 1) << frame.name;
            // Even manufacturer data, whose bytes are kept in a separate field, has a single space
            // as its value.
            EXPECT_FALSE(response.records[i].value.empty()) << frame.name;
        }
        // The maker decoders read every frame, whatever its kind.
        const ByteView view(rx);
        for (auto model : {PulseCounterModel::Px40A, PulseCounterModel::Px7T}) {
            const PulseCounterData data = DecodePulseCounterData(view, model);
            // This must hold for frames of other devices as well, so the lower limit of 60 cannot
            // depend on the bytes being sensible.
            EXPECT_GE(data.storageInterval, 60) << frame.name;
            EXPECT_FALSE(PulseCounterLogLine(response.identification, data, time).empty());
        }
        const NoxaData noxa = DecodeNoxaData(view, response.identification.primaryAddress);
        EXPECT_FALSE(NoxaLogLine(response.identification, noxa, time).empty());
        // The result is not looked at: the line only has to be built without failing for every
        // stored frame.
        MeasurementLogLine(response, time);
    }
}

// Shared by the sweeps over false lengths and random bytes. No particular content can be expected
// there, so apart from the record limit the calls only have to come back normally.
void DecodeEverything(const RxBuffer& rx, const std::string& name) {
    const DecodedResponse response = DecodeResponse(rx);
    // The largest length, L = 255, puts the last data byte at index 258. Indexes 19 to 258 are 240
    // bytes, which is room for at most 120 records of two bytes.
    EXPECT_LE(response.records.size(), 120u) << name;
    const ByteView view(rx);
    DecodePulseCounterData(view, PulseCounterModel::Px40A);
    // Byte 5 is the address field of a long frame, after 68 L L 68 and the control byte; it is
    // passed on even when the buffer holds no valid frame.
    DecodeNoxaData(view, rx[5]);
}

TEST(FrameCorpus, FramesThatLieAboutTheirLengthStayInsideTheBuffer) {
    // A device entry copied over an older answer: the rest of the buffer is not filler.
    for (const auto& frame : LoadCorpus()) {
        RxBuffer rx;
        rx.fill(0xFF);
        std::copy_n(frame.bytes.begin(), std::min<std::size_t>(frame.bytes.size(), 255),
                    rx.begin());
        // Both copies of the length are set, so they agree with each other and the claim of 255
        // data bytes is not contradicted within the header.
        rx[1] = rx[2] = 0xFF;
        DecodeEverything(rx, frame.name);
    }
    // The fixed seed repeats the same buffers on each run with the same standard library, so the
    // run number in a failure message leads back to its buffer.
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

using Rows = std::vector<std::array<std::string, 3>>;

// Each expected row holds value, unit and description, in that order. The counts are compared
// first because the loop indexes both lists. A failed ASSERT only leaves this helper, and the
// calling test goes on with its next statement.
void ExpectRows(const DecodedResponse& response, const Rows& expected) {
    ASSERT_EQ(response.records.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(response.records[i].value, expected[i][0]) << "row " << i + 1;
        EXPECT_EQ(response.records[i].unit, expected[i][1]) << "row " << i + 1;
        EXPECT_EQ(response.records[i].description, expected[i][2]) << "row " << i + 1;
    }
}

const std::string kDegrees = "\u00B0C";

TEST(FrameCorpus, ExampleDataRowsMatchTheirRecords) {
    const DecodedResponse response = DecodeResponse(CorpusFile("meters/example_data_01.hex"));
    EXPECT_EQ(response.identification.secondaryAddress, "03575845");
    EXPECT_EQ(response.identification.manufacturer, "AMT");
    EXPECT_EQ(response.kind, MeterKind::Generic);
    EXPECT_FALSE(response.incomplete);
    ExpectRows(response, {
                             {"1389817000.000", "Wh", "Energy"},  // 24-bit 1389817 in kWh
                             {"504647.000", "m^3", "Volume"},
                             {"0.000", "W", "Power"},
                             {"0.000", "m^3/h", "Volume Flow"},
                             {"41.737434", kDegrees, "Flow Temperature"},   // reals keep
                             {"35.46365", kDegrees, "Return Temperature"},  // their digits
                         });
}

TEST(FrameCorpus, DatesBcdAndManufacturerDataOfAHeatMeter) {
    const DecodedResponse response = DecodeResponse(CorpusFile("meters/els_falcon.hex"));
    ExpectRows(response, {
                             {"1234.567", "m^3", "Volume"},
                             {"06.02.07 13:58", "", "Time Point"},
                             {"01.01.07", "", "Time Point (storage 1)"},
                             {"456.951", "m^3", "Volume (storage 1)"},
                             // VIF EC 7E: the next billing date
                             {"01.01.08", "", "Time Point (future value, storage 1)"},
                             {"5.945", "m^3/h", "Volume Flow (maximum)"},
                             {"01.01.08", "", "Time Point (storage 1)"},
                             {"6.137", "m^3/h", "Volume Flow"},
                             {" ", "", "Manufacturer specific data"},
                         });
    // The row itself shows only a space for manufacturer data, so the raw bytes are checked in
    // their own field.
    EXPECT_EQ(response.records.back().manufacturerBytes,
              "0E 42 20 01 01 01 00 05 08 5E 01 20 3D 12 08 3D 12 08 00");
}

TEST(FrameCorpus, IdleFillerAroundARecordIsSkipped) {
    for (const char* file : {"meters/filler.hex", "meters/wmbus-converted.hex"}) {
        const DecodedResponse response = DecodeResponse(CorpusFile(file));
        // Both files must come down to this single row, so a filler byte taken for a record would
        // already fail the row count.
        ExpectRows(response, {{"5000", "Wh", "Energy"}});  // VIFE 3B leaves the quantity
    }
}

TEST(FrameCorpus, PlainTextUnitsOfAHumiditySensorKeepTheRecordsInStep) {
    const DecodedResponse response = DecodeResponse(CorpusFile("meters/ELV-Elvaco-CMa10.hex"));
    // A unit sent as plain text brings its own length and characters, which lie between the
    // record's header and its data. Misjudging them would shift everything that follows, so the
    // temperature and fabrication rows after the humidity ones show that reading went on at the
    // right byte.
    ExpectRows(response, {
                             {"2", "", "Digital Input"},
                             {"54.100", "%RH", ""},
                             {"33.640", "%RH", "(minimum)"},
                             {"73.630", "%RH", "(maximum)"},
                             {"20.940", kDegrees, "External Temperature"},
                             {"13.720", kDegrees, "External Temperature (minimum)"},
                             {"29.780", kDegrees, "External Temperature (maximum)"},
                             {"24", "hours", "Averaging Duration"},
                             {"20.920", kDegrees, "External Temperature (storage 1)"},
                             {"20.790", kDegrees, "External Temperature (storage 2)"},
                             {"24011561", "", "Fabrication"},
                             {"262144", "", "Software version"},
                             {" ", "", "Manufacturer specific data"},
                         });
    EXPECT_FALSE(response.incomplete);
}

TEST(FrameCorpus, ElectricityMeterShowsVoltsEnergyPerTariffAndItsPhases) {
    const DecodedResponse response =
        DecodeResponse(CorpusFile("meters/EMU_EMU-Professional-375-M-Bus.hex"));
    ASSERT_GE(response.records.size(), 15u);
    const Rows expected = {
        {"00032629", "", "Fabrication"},
        {"1364", "Wh", "Energy (tariff 1)"},
        {"0", "Wh", "Energy (tariff 2)"},
        {"7854", "Wh", "Energy (tariff 1, subunit 2)"},
        {"0", "Wh", "Energy (tariff 2, subunit 2)"},
        {"-2", "W", "Power (manufacturer specific)"},  // AB FF 01: the maker's phase 1
    };
    // Only the first six rows are compared. ExpectRows does not fit here because it demands equal
    // counts, and this answer holds more records.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(response.records[i].value, expected[i][0]) << i;
        EXPECT_EQ(response.records[i].unit, expected[i][1]) << i;
        EXPECT_EQ(response.records[i].description, expected[i][2]) << i;
    }
    // 02 FD C8 FF 01 D1 08: 2257 in 0.1 V.
    EXPECT_EQ(response.records[13].value, "225.700");
    // The data bytes come low byte first: D1 08 is 0x08D1 = 2257.
    EXPECT_EQ(response.records[13].unit, "V");
    EXPECT_EQ(response.records[13].description, "Voltage (manufacturer specific)");
    // 22 FD C8 FF 01 52 07: its minimum.
    EXPECT_EQ(response.records[16].value, "187.400");
    // 52 07 is 0x0752 = 1874, again in 0.1 V. The first byte 22 differs from the 02 above in its
    // function bits, and these add "minimum" to the description.
    EXPECT_EQ(response.records[16].description, "Voltage (manufacturer specific, minimum)");
}

TEST(FrameCorpus, HeatMeterEnergyInTenthsOfAMegawattHourPerTariffAndStorage) {
    const DecodedResponse response = DecodeResponse(CorpusFile("meters/engelmann_sensostar2c.hex"));
    // An energy counted in tenths of a megawatt hour keeps MWh as its unit, so a raw 8 reads 0.800
    // MWh, whereas the kWh counter of the example data is converted to Wh. In the brackets the
    // storage number comes before the tariff.
    ExpectRows(response, {
                             {"10380010", "", "Fabrication"},
                             {"06.06.12 20:50", "", "Time Point"},
                             {"12.900", "m^3", "Volume"},
                             {"0.800", "MWh", "Energy"},
                             {"0.000", "MWh", "Energy (tariff 2)"},
                             {"0.000", "MWh", "Energy (tariff 3)"},
                             {"0.000", "m^3/h", "Volume Flow"},
                             {"0.000", "W", "Power"},
                             {"95", kDegrees, "Flow Temperature"},
                             {"43", kDegrees, "Return Temperature"},
                             {"52.580", "K", "Temperature Difference"},
                             {"506", "days", "Operation Time"},
                             {"0", "", "Error flags"},
                             {"0.100000", "m^3", "increment per input pulse on input channel 0"},
                             {"31.12.11", "", "Time Point (storage 1)"},
                             {"12.900", "m^3", "Volume (storage 1)"},
                             {"0.800", "MWh", "Energy (storage 1)"},
                             {"0.000", "MWh", "Energy (storage 1, tariff 2)"},
                             {"0.000", "MWh", "Energy (storage 1, tariff 3)"},
                             {"31.12.10", "", "Time Point (storage 2)"},
                             {"8.400", "m^3", "Volume (storage 2)"},
                             {"0.500", "MWh", "Energy (storage 2)"},
                             {"0.000", "MWh", "Energy (storage 2, tariff 2)"},
                             {"0.000", "MWh", "Energy (storage 2, tariff 3)"},
                         });
}

TEST(FrameCorpus, GasMeterStartingWithFillersHoldsSixRecords) {
    const DecodedResponse response = DecodeResponse(CorpusFile("meters/LGB_G350.hex"));
    // The time point here includes seconds; in other answers it ends with the minutes or gives
    // only the date, depending on how the meter coded it.
    ExpectRows(response, {
                             {"10834.092", "m^3", "Volume (storage 1)"},
                             {"22.07.16 08:00:00", "", "Time Point (storage 1)"},
                             {"G0017591208205814", "", "Fabrication"},
                             {"01", "", "Digital Output (subunit 1)"},
                             {"0", "", "Error flags"},
                             {"15", "", "Special supplier information"},
                         });
}

TEST(FrameCorpus, NegativeDecimalTemperatureDifference) {
    const DecodedResponse response =
        DecodeResponse(CorpusFile("meters/SLB_CF-Compact-Integral-MK-MaXX.hex"));
    // The difference agrees with the two temperatures above it: 21.8 flow less 22.0 return is
    // about -0.2, close to the -0.180 sent. Losing the sign would turn a slight reverse difference
    // into a positive one.
    ExpectRows(response, {
                             {"11817314", "", "Fabrication"},
                             {"0.000", "Wh", "Energy"},
                             {"0.020", "m^3", "Volume"},
                             {"0.000", "m^3/h", "Volume Flow"},
                             {"21.800", kDegrees, "Flow Temperature"},
                             {"22.000", kDegrees, "Return Temperature"},
                             {"-0.180", "K", "Temperature Difference"},
                             {"0", "hours", "Operation Time (error state)"},
                             {"1176", "days", "Operation Time"},
                             {"13.03.14 14:02", "", "Time Point"},
                             {"1.230", "m^3", "Volume (subunit 1)"},
                             {"3.210", "m^3", "Volume (subunit 2)"},
                             {"03", "", "Firmware version"},
                             {"18", "", "Software version"},
                             {" ", "", "Manufacturer specific data"},
                         });
    EXPECT_EQ(response.records.back().manufacturerBytes, "00 16");
}

TEST(FrameCorpus, ApplicationErrorsCarryTheirCodeAndNoIdentification) {
    const struct {
        const char* file;
        // Empty stands for an error answer without a code. That is not the same as code 0, which
        // is a real value and has a case of its own.
        std::optional<std::uint8_t> code;
    } cases[] = {
        {"errors/application_busy.hex", 8},  {"errors/buffer_too_long.hex", 2},
        {"errors/unimplemented_ci.hex", 1},  {"errors/too_many_readouts.hex", 9},
        {"errors/unspecified_error.hex", 0}, {"errors/error.hex", std::nullopt},
    };
    for (const auto& c : cases) {
        const DecodedResponse response = DecodeResponse(CorpusFile(c.file));
        // The optional is read on the next line, so the test must stop here when it is empty.
        ASSERT_TRUE(response.applicationError) << c.file;
        EXPECT_EQ(response.applicationError->code, c.code) << c.file;
        // The address comes from the frame header and is therefore known even though the answer
        // identifies no meter.
        EXPECT_EQ(response.identification.primaryAddress, 1) << c.file;
        EXPECT_EQ(response.identification.secondaryAddress, "") << c.file;
        EXPECT_EQ(response.identification.manufacturer, "") << c.file;
        EXPECT_TRUE(response.records.empty()) << c.file;
    }
}

TEST(FrameCorpus, FixedStructureGivesIdentificationMediumAndBothCounters) {
    // 73, ID 12345678, access 0A, status 00 (decimal counters, actual), units E9 7E:
    // litres, medium 3 | 1 << 2 = 7 (water), counter 2 the historic value of the same unit.
    const DecodedResponse water = DecodeResponse(CorpusFile("meters/manual_frame2.hex"));
    EXPECT_EQ(water.identification.secondaryAddress, "12345678");
    // The fixed structure has no field for a manufacturer, so the name stays empty.
    EXPECT_EQ(water.identification.manufacturer, "");
    EXPECT_EQ(water.identification.medium, 7);
    ASSERT_TRUE(water.fixedStructure);
    EXPECT_EQ(water.fixedStructure->accessNumber, 0x0A);
    EXPECT_FALSE(water.fixedStructure->countersBinary);
    // Counter 1 is 1 litre and counter 2 is 135 litres, shown as 0.001 and 0.135 m^3. The historic
    // value appears as storage 1.
    ExpectRows(water, {{"0.001", "m^3", "Volume"}, {"0.135", "m^3", "Volume (storage 1)"}});

    // Units 05 69: kWh and litres, medium 0 | 1 << 2 = 4 (heat).
    const DecodedResponse heat = DecodeResponse(CorpusFile("meters/sen_pollusonic_2.hex"));
    EXPECT_EQ(heat.identification.secondaryAddress, "90919293");
    EXPECT_EQ(heat.identification.medium, 4);
    // 6531 kWh is shown as 6531000 Wh, and 69 litres as 0.069 m^3. The unit byte 69 shares its
    // lower six bits, 29, with the E9 of the water meter; the upper two bits belong to the medium.
    ExpectRows(heat, {{"6531000.000", "Wh", "Energy"}, {"0.069", "m^3", "Volume"}});

    // L = 12h: the second counter lies behind the frame.
    const DecodedResponse cut = DecodeResponse(CorpusFile("unsupported/invalid_length2.hex"));
    // L = 18 puts the last data byte at index 21. The first counter, at 15 to 18, fits and is
    // kept, but the second would need 19 to 22 and so reach into the checksum.
    EXPECT_TRUE(cut.incomplete);
    ExpectRows(cut, {{"6531000.000", "Wh", "Energy"}});
}

TEST(FrameCorpus, RecordsCutByTheFrameEndMarkTheAnswerIncomplete) {
    for (const char* file :
         {"errors/premature_end_of_data1.hex", "errors/premature_end_of_dif2.hex",
          "errors/premature_end_of_vif1.hex", "errors/premature_end_of_var_vif1.hex"}) {
        EXPECT_TRUE(DecodeResponse(CorpusFile(file)).incomplete) << file;
    }
    // An intact frame is the counterpart: without it, a decoder that marked every answer
    // incomplete would pass.
    EXPECT_FALSE(DecodeResponse(CorpusFile("meters/manual_frame3.hex")).incomplete);
}

TEST(FrameCorpus, NoRecordIsReadFromTheChecksumOrBeyond) {
    // Bytes behind the frame changed: no row may change with them.
    for (const auto& frame : LoadCorpus()) {
        const RxBuffer rx = InReceiveBuffer(frame.bytes);
        // Four header bytes, 68 L L 68, come before the L data bytes, so these end at L + 3 and
        // the checksum lies at L + 4. For L = 18 that is index 22.
        const std::size_t end = std::size_t{rx[1]} + 4;
        // Frames without the long start byte have no such length field, and if the checksum would
        // lie outside the buffer there is nothing behind the data to change.
        if (rx[0] != 0x68 || end >= rx.size()) {
            continue;
        }
        RxBuffer other = rx;
        for (std::size_t i = end; i < other.size(); ++i) {
            // XOR with a value other than zero changes each byte, so a decoder that reads one of
            // them gets different input in the second run.
            other[i] = static_cast<std::uint8_t>(other[i] ^ 0x5A);
        }
        const DecodedResponse a = DecodeResponse(rx);
        const DecodedResponse b = DecodeResponse(other);
        // The loop indexes both lists with one counter, so unequal counts must end the test here.
        ASSERT_EQ(a.records.size(), b.records.size()) << frame.name;
        for (std::size_t i = 0; i < a.records.size(); ++i) {
            EXPECT_EQ(a.records[i].value, b.records[i].value) << frame.name;
            EXPECT_EQ(a.records[i].description, b.records[i].description) << frame.name;
        }
        EXPECT_EQ(a.incomplete, b.incomplete) << frame.name;
    }
}

}  // namespace
}  // namespace qexconf
