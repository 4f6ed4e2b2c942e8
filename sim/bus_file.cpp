/*
 * Builds a SimBus with its meters from text, where a line holds a kind followed by key=value
 * words. LoadBus hands each line to ReadLine, which collects the pairs in a Fields object and lets
 * the reader for that kind take them out, with range checks and defaults. A bad value is noted in
 * Fields and reading goes on; keys no reader asked for are refused at the end. The first bad line
 * ends the load and drops the whole bus, so the caller gets either a complete bus or an error with
 * its line number.
 */
#include "bus_file.h"

#include <charconv>
#include <map>
#include <set>
#include <stdexcept>
#include <vector>

#include "default_bus_text.h"
#include "link/serial_line.h"
#include "meters.h"
#include "parted_meter.h"

namespace qexconf::sim {

namespace {

// The words are views into line and live only as long as its text. A carriage return separates
// too, so files with CRLF line ends read the same.
std::vector<std::string_view> SplitWhitespace(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t pos = 0;
    while (pos < line.size()) {
        const std::size_t start = line.find_first_not_of(" \t\r", pos);
        if (start == std::string_view::npos) {
            break;
        }
        std::size_t end = line.find_first_of(" \t\r", start);
        if (end == std::string_view::npos) {
            end = line.size();
        }
        words.push_back(line.substr(start, end - start));
        pos = end;
    }
    return words;
}

// Reads decimal or, after 0x, hexadecimal: "0x10" gives 16. The whole text has to be a number, so
// "12a", "+5", a bare "0x" and a value too large for long give nullopt.
std::optional<long> ParseNumber(std::string_view text) {
    int base = 10;
    if (text.starts_with("0x") || text.starts_with("0X")) {
        text.remove_prefix(2);
        base = 16;
    }
    long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// "0C13,02FD" gives two records of two bytes. An empty record is an error, which rules out an
// empty text, a double comma and a comma at the end.
std::optional<std::vector<RecordBytes>> ParseRecords(std::string_view text) {
    std::vector<RecordBytes> records;
    while (true) {
        const std::size_t comma = text.find(',');
        const std::string_view hex = text.substr(0, comma);
        if (hex.empty() || hex.size() % 2 != 0) {
            return std::nullopt;
        }
        RecordBytes record;
        for (std::size_t i = 0; i < hex.size(); i += 2) {
            std::uint8_t byte = 0;
            const auto [end, ec] = std::from_chars(hex.data() + i, hex.data() + i + 2, byte, 16);
            // from_chars stops at the first character that is no digit without reporting an error,
            // so the fault in "1G" shows only in end.
            if (ec != std::errc{} || end != hex.data() + i + 2) {
                return std::nullopt;
            }
            record.push_back(byte);
        }
        records.push_back(std::move(record));
        if (comma == std::string_view::npos) {
            return records;
        }
        text.remove_prefix(comma + 1);
    }
}

// The key=value pairs of one line. The getters check each value; the first problem is
// kept in error and every later getter returns its default.
class Fields {
public:
    std::map<std::string, std::string, std::less<>> values;
    // Keys a reader has asked for, whether or not the line has them.
    std::set<std::string, std::less<>> used;
    std::string error;

    // Does not mark the key as used: a reader that asks Has must fetch the value too, or
    // RejectUnused refuses the line.
    bool Has(std::string_view key) const { return values.contains(key); }

    // Both limits are allowed values. A bad value is noted in error and replaced by the fallback
    // so that the reader can go on; what was read counts only while error is empty.
    long Number(std::string_view key, long low, long high, long fallback) {
        const auto it = Find(key);
        if (it == values.end()) {
            return fallback;
        }
        const auto value = ParseNumber(it->second);
        if (!value || *value < low || *value > high) {
            Fail(std::string(key) + " must be a number from " + std::to_string(low) + " to " +
                 std::to_string(high) + ", not '" + it->second + "'");
            return fallback;
        }
        return *value;
    }

    std::string Text(std::string_view key, const std::string& fallback) {
        const auto it = Find(key);
        return it == values.end() ? fallback : it->second;
    }

    void Fail(std::string message) {
        // The first message wins, since later ones may only follow from it: a noxa line without an
        // address also fails the base address check, with the fallback 0.
        if (error.empty()) {
            error = std::move(message);
        }
    }

    // Keys nobody asked for are typing errors in the file.
    void RejectUnused(std::string_view kind) {
        // Has to run after the readers, which mark their keys. Its message shows only if none of
        // them failed.
        for (const auto& [key, value] : values) {
            if (!used.contains(key)) {
                Fail("unknown key '" + key + "' for " + std::string(kind));
            }
        }
    }

private:
    std::map<std::string, std::string, std::less<>>::const_iterator Find(std::string_view key) {
        used.insert(std::string(key));
        return values.find(key);
    }
};

struct ModelDefaults {
    const char* kind;
    const char* manufacturer;
    int version;
    int medium;
};

// The default versions lie in the ranges ReadPulseCounter and ReadNoxa accept, so a line without a
// version passes. A kind added here without its own branch in ReadLine is built by ReadGeneric.
constexpr ModelDefaults kModels[] = {
    {"heat", "ABC", 1, 0x04},    {"water", "ABC", 1, 0x07},  {"generic", "ABC", 1, 0x00},
    {"px40a", "QEX", 120, 0x00}, {"px7t", "QEX", 205, 0x00}, {"noxa", "QEX", 110, 0x02},
};

const ModelDefaults* FindModel(std::string_view kind) {
    for (const auto& model : kModels) {
        if (kind == model.kind) {
            return &model;
        }
    }
    return nullptr;
}

MeterIdentity ReadIdentity(Fields& fields, const ModelDefaults& model) {
    MeterIdentity identity;
    if (!fields.Has("address")) {
        fields.Fail("address is missing");
    }
    identity.primaryAddress = static_cast<std::uint8_t>(fields.Number("address", 0, 250, 0));
    const std::string id = fields.Text("id", "");
    if (const auto parsed = ParseIdentification(id)) {
        identity.identification = *parsed;
    } else {
        fields.Fail("id must be 1 to 8 decimal digits, not '" + id + "'");
    }
    const std::string manufacturer = fields.Text("man", model.manufacturer);
    if (const auto code = ManufacturerTextToCode(manufacturer)) {
        identity.manufacturer = *code;
    } else {
        fields.Fail("man must be three letters A to Z, not '" + manufacturer + "'");
    }
    identity.version = static_cast<std::uint8_t>(fields.Number("version", 0, 255, model.version));
    identity.medium = static_cast<std::uint8_t>(fields.Number("medium", 0, 255, model.medium));
    identity.status = static_cast<std::uint8_t>(fields.Number("status", 0, 255, 0));
    identity.accessNumber = static_cast<std::uint8_t>(fields.Number("access", 0, 255, 0));
    identity.baud = static_cast<int>(fields.Number("baud", 300, 38400, 2400));
    // The range check in Number still lets 1000 through; this lookup refuses rates that are not in
    // the table.
    if (BaudIndexOf(identity.baud) < 0) {
        fields.Fail("baud must be one of 300, 600, 1200, 2400, 4800, 9600, 19200, 38400");
    }
    return identity;
}

// The records of each telegram of a meter: parts separated by '/', records by ','.
std::optional<std::vector<std::vector<RecordBytes>>> ParseRecordParts(std::string_view text) {
    // "AA,BB/CC" gives two telegrams, the first with two records and the second with one. An empty
    // telegram is refused by ParseRecords.
    std::vector<std::vector<RecordBytes>> parts;
    while (true) {
        const std::size_t slash = text.find('/');
        auto records = ParseRecords(text.substr(0, slash));
        if (!records) {
            return std::nullopt;
        }
        parts.push_back(std::move(*records));
        if (slash == std::string_view::npos) {
            return parts;
        }
        text.remove_prefix(slash + 1);
    }
}

std::unique_ptr<SimMeter> ReadGeneric(Fields& fields, const std::string& kind,
                                      const MeterIdentity& identity) {
    // Starts as one telegram for each kind, without records for generic; a records key replaces it
    // as a whole.
    std::vector<std::vector<RecordBytes>> parts = {kind == "heat"    ? DefaultHeatRecords()
                                                   : kind == "water" ? DefaultWaterRecords()
                                                                     : std::vector<RecordBytes>{}};
    if (fields.Has("records")) {
        const std::string text = fields.Text("records", "");
        if (auto parsed = ParseRecordParts(text)) {
            parts = std::move(*parsed);
        } else {
            fields.Fail(
                "records must be hexadecimal byte pairs, records separated by ',', telegrams "
                "by '/'");
        }
    }
    // Checked for a single telegram too, though the choice only reaches PartedMeter.
    const std::string fcb = fields.Text("fcb", "honour");
    if (fcb != "honour" && fcb != "ignore") {
        fields.Fail("fcb must be 'honour' or 'ignore', not '" + fcb + "'");
    }
    if (parts.size() == 1) {
        return std::make_unique<GenericMeter>(kind, identity, std::move(parts.front()));
    }
    return std::make_unique<PartedMeter>(
        kind, identity, std::move(parts),
        fcb == "ignore" ? FcbHandling::Ignore : FcbHandling::Honour);
}

// The identity is a copy, because write protection is added to its status before the meter is
// built from it. protected=1 adds its bits to those of a status key and does not replace them.
std::unique_ptr<SimMeter> ReadPulseCounter(Fields& fields, const std::string& kind,
                                           MeterIdentity identity) {
    const bool seven = kind == "px7t";
    const bool versionFits = seven ? (identity.version >= 200 && identity.version <= 209)
                                   : (identity.version >= 113 && identity.version <= 130);
    if (!versionFits) {
        fields.Fail(kind + " needs a version from " + (seven ? "200 to 209" : "113 to 130"));
    }
    if (fields.Number("protected", 0, 1, 0) == 1) {
        identity.status |= PulseCounterMeter::kWriteProtectBits;
    }
    auto meter = std::make_unique<PulseCounterMeter>(identity);
    meter->SetStorageInterval(
        static_cast<std::uint32_t>(fields.Number("interval", 0, 0xFFFFFF, 900)));
    return meter;
}

std::unique_ptr<SimMeter> ReadNoxa(Fields& fields, MeterIdentity identity) {
    if (!NoxaMeter::IsNoxaVersion(identity.version)) {
        fields.Fail("noxa needs version 67 or a version from 100 to 112");
    }
    // Base addresses are 1 plus a multiple of 4: 5 gives 8 % 4 = 0 and passes, while 6 gives 1 and
    // 0 gives 3, and both fail.
    if ((identity.primaryAddress + 3) % 4 != 0) {
        fields.Fail("noxa address must be a base address 1, 5, 9, ... 249");
    }
    if (fields.Number("protected", 0, 1, 0) == 1) {
        identity.status |= NoxaMeter::kWriteProtectBit;
    }
    auto meter = std::make_unique<NoxaMeter>(identity);
    meter->SetTransformerRatio(
        static_cast<std::int16_t>(fields.Number("ratio", -32768, 32767, 100)));
    meter->SetS0Config(static_cast<std::uint16_t>(fields.Number("s0", 0, 4, 0)));
    return meter;
}

// A USB converter that hands the answers on in chunks.
void ReadChunkedDelivery(Fields& fields, SimBus& bus) {
    // Either key is enough: gap=50 alone sends single bytes at least 50 ms apart, and chunk=8
    // alone sends groups of up to 8 without an added gap.
    if (fields.Has("chunk") || fields.Has("gap")) {
        bus.SetChunkedDelivery(static_cast<int>(fields.Number("chunk", 1, 512, 1)),
                               static_cast<int>(fields.Number("gap", 0, 10000, 0)));
    }
}

// The latency timer of a USB serial chip: received bytes go on in bursts.
void ReadBurstDelivery(Fields& fields, SimBus& bus) {
    bus.SetBurstDelivery(static_cast<int>(fields.Number("burst", 0, 1000, 0)));
}

// Settings go to the bus at once. On a second bus line a missing delay keeps its value, a missing
// echo or burst switches that off, and settings with none of their keys given stay as they were.
void ReadBusLine(Fields& fields, SimBus& bus) {
    bus.SetAnswerDelayMs(static_cast<int>(fields.Number("delay", 0, 10000, bus.AnswerDelayMs())));
    bus.SetEcho(fields.Number("echo", 0, 1, 0) == 1);
    if (fields.Has("collisions")) {
        const std::string collisions = fields.Text("collisions", "and");
        if (collisions != "and" && collisions != "framing") {
            fields.Fail("collisions must be 'and' or 'framing', not '" + collisions + "'");
        }
        bus.SetCollisionsAsFramingErrors(collisions == "framing");
    }
    ReadChunkedDelivery(fields, bus);
    ReadBurstDelivery(fields, bus);
    if (fields.Has("noise")) {
        const auto noise = ParseRecords(fields.Text("noise", ""));
        // Noise is a single record, so a comma in it is an error although ParseRecords would split
        // there.
        if (!noise || noise->size() != 1 || noise->front().size() > 64) {
            fields.Fail("noise must be 1 to 64 hexadecimal byte pairs");
        } else {
            bus.SetNoise(noise->front());
        }
    }
    if (fields.Has("ports")) {
        std::set<int> ports;
        std::string_view text = fields.values.find("ports")->second;
        // The value is read past the getters, so the key is marked by hand; otherwise RejectUnused
        // would refuse it.
        fields.used.insert("ports");
        // "1,3" serves ports 1 and 3. An empty value skips the loop and leaves no port served, so
        // Open fails for any number.
        for (std::string_view rest = text; !rest.empty();) {
            const std::size_t comma = rest.find(',');
            const auto port = ParseNumber(rest.substr(0, comma));
            if (!port || *port < 1 || *port > kPortCount) {
                fields.Fail("ports must be port numbers 1 to 19 separated by ','");
                break;
            }
            ports.insert(static_cast<int>(*port));
            rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
        }
        bus.SetServedPorts(ports);
    }
}

// The keys every meter takes besides its identity: its pace and the faults of its answers.
void ReadPaceAndFaults(Fields& fields, SimMeter& meter) {
    // A meter of its own pace, late or early against the bus's delay.
    if (fields.Has("delay")) {
        // Set only on request, since 0 is a real delay; SimBus falls back on the bus's delay when
        // the meter's is negative.
        meter.SetAnswerDelayMs(static_cast<int>(fields.Number("delay", 0, 10000, 0)));
    }
    if (fields.Has("readdelay")) {
        meter.SetReadDelayMs(static_cast<int>(fields.Number("readdelay", 0, 10000, 0)));
    }
    meter.SetStopByte(static_cast<std::uint8_t>(fields.Number("stop", 0, 255, kStopByte)));
    meter.SetAnswerLength(static_cast<std::size_t>(fields.Number("length", 0, 261, 0)));
}

// One line of the file into the bus; returns the error text, empty when the line is fine.
std::string ReadLine(std::string_view line, SimBus& bus) {
    // A '#' ends the line wherever it stands, even within a value. A line left empty by this is
    // fine and adds nothing.
    const auto words = SplitWhitespace(line.substr(0, line.find('#')));
    if (words.empty()) {
        return {};
    }
    const std::string kind(words[0]);
    Fields fields;
    for (std::size_t i = 1; i < words.size(); ++i) {
        // The first '=' divides the word: "a=b=c" has the value "b=c" and "a=" an empty one, while
        // "=b" is refused.
        const std::size_t equals = words[i].find('=');
        if (equals == std::string_view::npos || equals == 0) {
            return "expected key=value, not '" + std::string(words[i]) + "'";
        }
        const std::string key(words[i].substr(0, equals));
        // emplace leaves an existing key alone and reports it, so a repeated key becomes an error
        // instead of one value silently winning.
        if (!fields.values.emplace(key, std::string(words[i].substr(equals + 1))).second) {
            return "key '" + key + "' given twice";
        }
    }
    if (kind == "bus") {
        ReadBusLine(fields, bus);
    } else if (const ModelDefaults* model = FindModel(kind)) {
        const MeterIdentity identity = ReadIdentity(fields, *model);
        std::unique_ptr<SimMeter> meter;
        if (kind == "px40a" || kind == "px7t") {
            meter = ReadPulseCounter(fields, kind, identity);
        } else if (kind == "noxa") {
            meter = ReadNoxa(fields, identity);
        } else {
            meter = ReadGeneric(fields, kind, identity);
        }
        ReadPaceAndFaults(fields, *meter);
        // Unknown keys are looked for only afterwards, so a meter with one is already on the bus
        // here; the returned error makes LoadBus drop that bus.
        if (fields.error.empty()) {
            bus.AddMeter(std::move(meter));
        }
    } else {
        return "unknown kind '" + kind +
               "' (bus, heat, water, generic, px40a, px7t or noxa expected)";
    }
    fields.RejectUnused(kind);
    return fields.error;
}

}  // namespace

// The clock has to outlive the bus, which keeps a reference to it. An empty text gives a bus
// without meters.
BusLoadResult LoadBus(std::string_view text, IClock& clock) {
    auto bus = std::make_unique<SimBus>(clock);
    int lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (std::string error = ReadLine(line, *bus); !error.empty()) {
            return {nullptr, "line " + std::to_string(lineNumber) + ": " + error};
        }
    }
    return {std::move(bus), {}};
}

std::string_view DefaultBusText() {
    return kDefaultBusText;
}

std::unique_ptr<SimBus> MakeDefaultBus(IClock& clock) {
    BusLoadResult result = LoadBus(DefaultBusText(), clock);
    if (!result.bus) {
        // The default text is part of the program: an error in it is a programming error.
        throw std::logic_error("default bus: " + result.error);
    }
    // bus is a member of result, not a local variable, so returning it needs the explicit move.
    return std::move(result.bus);
}

}  // namespace qexconf::sim
