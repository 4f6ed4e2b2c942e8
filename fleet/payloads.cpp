/*
 * Builds the MQTT topics and the JSON texts for readings, statuses and cycle health, keeping no
 * state between calls. Decoded rows become payload records, and FlatKeys gives each a name made
 * from its quantity, unit and place. ReadingJson then writes each record in full into the
 * "records" array and its bare value once more at the top level under that name. It pairs names
 * and records by index, so both lists must have the same order.
 */
#include "payloads.h"

#include <charconv>
#include <cmath>
#include <map>

#include "decode_format.h"

namespace qexconf::fleet {

using cli::JsonString;

std::string StatusTopic(const std::string& prefix) {
    return prefix + "/status";
}

std::string ReadingTopic(const std::string& prefix, const std::string& bus,
                         const std::string& key) {
    return prefix + "/" + bus + "/" + key;
}

// One level below the reading: "fleet", "hall" and "m1" give "fleet/hall/m1/status".
std::string MeterStatusTopic(const std::string& prefix, const std::string& bus,
                             const std::string& key) {
    return ReadingTopic(prefix, bus, key) + "/status";
}

std::string HealthTopic(const std::string& prefix, const std::string& bus) {
    return prefix + "/" + bus + "/health";
}

// In an MQTT filter "+" stands for exactly one level, here the meter key.
std::string ReadRequestFilter(const std::string& prefix, const std::string& bus) {
    return prefix + "/" + bus + "/+/read";
}

// The reverse of ReadRequestFilter: with "fleet" and "hall", the topic "fleet/hall/m1/read" gives
// "m1".
std::optional<std::string> ReadRequestKey(const std::string& prefix, const std::string& bus,
                                          std::string_view topic) {
    const std::string head = prefix + "/" + bus + "/";
    constexpr std::string_view kTail = "/read";
    // The length is checked first because head and tail can share a slash. "fleet/hall/read" has
    // 15 characters and passes both other tests, but head and tail need 11 + 5 = 16, and the key
    // length below would wrap around. An empty key is refused as well.
    if (topic.size() <= head.size() + kTail.size() || !topic.starts_with(head) ||
        !topic.ends_with(kTail)) {
        return std::nullopt;
    }
    const std::string_view key =
        topic.substr(head.size(), topic.size() - head.size() - kTail.size());
    // A key is a single topic level, so "m1/x" is no meter.
    if (key.find('/') != std::string_view::npos) {
        return std::nullopt;
    }
    return std::string(key);
}

PayloadRecord PayloadRecordOf(const RecordRow& row) {
    PayloadRecord record;
    record.number = row.number;
    record.iso = row.iso;
    record.quantity = row.quantity;
    record.text = row.value;
    record.unit = row.unit;
    record.description = row.description;
    record.where = row.where;
    record.manufacturerData = row.manufacturerData;
    record.manufacturerBytes = row.manufacturerBytes;
    return record;
}

namespace {

// Lower case letters and digits, every other run of characters one "_": "m^3/h" -> "m3_h",
// "°C" -> "c". The superscripts and the degree sign of the units are UTF-8.
std::string KeyWord(std::string_view text) {
    std::string word;
    bool gap = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // isalnum and tolower are undefined for negative values, which the bytes of UTF-8 text can
        // be in a signed char.
        const auto c = static_cast<unsigned char>(text[i]);
        std::string piece;
        if (std::isalnum(c) != 0) {
            piece = static_cast<char>(std::tolower(c));
        } else if (text.substr(i, 2) == "\xC2\xB3" || text.substr(i, 2) == "\xC2\xB2") {
            // The second byte tells the superscripts apart: B3 is a three, B2 a two. Both bytes
            // are used up here, so "m³" and "m^3" both give "m3".
            piece = text[i + 1] == '\xB3' ? "3" : "2";
            ++i;
        } else if (c == '^') {
            continue;  // "m^3" is m3, not m_3
        } else if (text.substr(i, 2) == "\xC2\xB0") {
            ++i;  // the degree sign says nothing the letter after it does not
            continue;
        } else {
            gap = true;
            continue;
        }
        // The "_" is written only once a further piece comes, so none stands at the start or the
        // end: "Flow temp. (max)" gives "flow_temp_max".
        if (gap && !word.empty()) {
            word += '_';
        }
        gap = false;
        word += piece;
    }
    return word;
}

// Storage, tariff and subunit 0 and the instantaneous function are left out, so that plain current
// values have short names. A "Volume" in "m^3" gives "volume_m3", and with storage 1
// "volume_m3_storage_1".
std::string FlatKeyStem(const PayloadRecord& record) {
    if (record.manufacturerData) {
        return "manufacturer_data";
    }
    std::string key = KeyWord(record.quantity);
    const std::string unit = KeyWord(record.unit);
    // Stands in when the quantity has no letter or digit to make a name from.
    key = key.empty() ? "record" : key;
    key += unit.empty() ? "" : "_" + unit;
    if (record.where.storage != 0) {
        key += "_storage_" + std::to_string(record.where.storage);
    }
    if (record.where.tariff != 0) {
        key += "_tariff_" + std::to_string(record.where.tariff);
    }
    if (record.where.subunit != 0) {
        key += "_subunit_" + std::to_string(record.where.subunit);
    }
    if (record.where.function != RecordFunction::Instantaneous) {
        key += "_" + KeyWord(RecordFunctionName(record.where.function));
    }
    return key;
}

}  // namespace

std::vector<std::string> FlatKeys(const std::vector<PayloadRecord>& records) {
    std::vector<std::string> keys;
    std::map<std::string, int> taken;
    for (const PayloadRecord& record : records) {
        const std::string stem = FlatKeyStem(record);
        // Counts the uses of a stem: three records with "energy_kwh" become "energy_kwh",
        // "energy_kwh_2" and "energy_kwh_3". The numbers follow the order of the records, so a
        // changed order moves the names to other records.
        const int n = ++taken[stem];
        keys.push_back(n == 1 ? stem : stem + "_" + std::to_string(n));
    }
    return keys;
}

std::string MediumText(std::uint8_t medium) {
    // The medium code is the index, so the order matters: 6 is "Warm water", and an entry put in
    // between would shift those after it.
    static const char* const kMedia[] = {
        "Other",
        "Oil",
        "Electricity",
        "Gas",
        "Heat (outlet)",
        "Steam",
        "Warm water",
        "Water",
        "Heat cost allocator",
        "Compressed air",
        "Cooling (outlet)",
        "Cooling (inlet)",
        "Heat (inlet)",
        "Heat / cooling",
        "Bus / system",
        "Unknown",
    };
    if (medium < std::size(kMedia)) {
        return kMedia[medium];
    }
    switch (medium) {
        case 0x15:
            return "Hot water";
        case 0x16:
            return "Cold water";
        case 0x17:
            return "Dual register water";
        case 0x18:
            return "Pressure";
        case 0x19:
            return "A/D converter";
        // Reached by 0x10 to 0x14 and by the codes above 0x19.
        default:
            return "Reserved";
    }
}

std::string JsonNumber(double value) {
    // JSON has no form for NaN or infinity.
    if (!std::isfinite(value)) {
        return "null";
    }
    // A count stays a plain integer ("100000000", not "1e+08") as far as a double holds it.
    if (std::trunc(value) == value && std::fabs(value) < 1e15) {
        // The bound of 1e15 also keeps the cast within the range of long long.
        return std::to_string(static_cast<long long>(value));
    }
    char digits[32];
    // Without a precision, to_chars writes the shortest digits that read back as the same double,
    // independent of the locale. That is at most 24 characters, so the buffer suffices. No zero is
    // appended; result.ptr marks the end.
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    return std::string(digits, result.ptr);
}

namespace {

// The value as dashboards want it: a number, a date in ISO 8601, or the page's text.
std::string ValueJson(const PayloadRecord& record) {
    // A number that is not finite is passed over here, so the date or the text is given instead of
    // null.
    if (record.number && std::isfinite(*record.number)) {
        return JsonNumber(*record.number);
    }
    if (!record.iso.empty()) {
        return JsonString(record.iso);
    }
    return JsonString(record.manufacturerData ? record.manufacturerBytes : record.text);
}

std::string RecordJson(const PayloadRecord& record) {
    return "{\"value\":" + ValueJson(record) + ",\"unit\":" + JsonString(record.unit) +
           ",\"description\":" + JsonString(record.description) +
           ",\"storage\":" + std::to_string(record.where.storage) +
           ",\"tariff\":" + std::to_string(record.where.tariff) +
           ",\"subunit\":" + std::to_string(record.where.subunit) +
           ",\"function\":" + JsonString(RecordFunctionName(record.where.function)) +
           ",\"text\":" + JsonString(record.text) + "}";
}

}  // namespace

std::string ReadingJson(const ReadingPayload& reading, const std::vector<std::string>& flatKeys) {
    const Identification& id = reading.identification;
    std::string json =
        "{\"id\":" + JsonString(id.secondaryAddress) +
        ",\"manufacturer\":" + JsonString(id.manufacturer) +
        ",\"version\":" + std::to_string(id.version) + ",\"medium\":" + std::to_string(id.medium) +
        ",\"mediumText\":" + JsonString(MediumText(id.medium)) +
        ",\"address\":" + std::to_string(id.primaryAddress) +
        ",\"bus\":" + JsonString(reading.bus) + ",\"timestamp\":" + JsonString(reading.timestamp) +
        ",\"complete\":" + (reading.complete ? "true" : "false") +
        ",\"parts\":" + std::to_string(reading.parts) + ",\"records\":[";
    for (std::size_t i = 0; i < reading.records.size(); ++i) {
        json += (i == 0 ? "" : ",") + RecordJson(reading.records[i]);
    }
    json += "]";
    // A volume of 12.5 with the key "volume_m3" adds "volume_m3":12.5 beside "id" and "records".
    // Ends with the shorter list, so a missing key drops only the top-level value.
    for (std::size_t i = 0; i < reading.records.size() && i < flatKeys.size(); ++i) {
        json += "," + JsonString(flatKeys[i]) + ":" + ValueJson(reading.records[i]);
    }
    return json + "}";
}

// The reason is used for Incomplete alone, as in "incomplete: part 3 missing"; callers may pass it
// with any status.
std::string StatusText(ReadStatus status, const std::string& reason) {
    switch (status) {
        case ReadStatus::Ok:
            return "ok";
        case ReadStatus::NoAnswer:
            return "no answer";
        case ReadStatus::Garbled:
            return "garbled";
        case ReadStatus::Incomplete:
            break;
    }
    return "incomplete: " + reason;
}

std::string IncompleteReason(const Readout& readout) {
    // The parts held are those that came, so the trouble lies with the one after: with 2 parts the
    // text is "part 3 missing", or "part 3 repeats part 2".
    const std::string next = "part " + std::to_string(readout.parts.size() + 1);
    switch (readout.end) {
        case ReadoutEnd::Whole:
            return {};
        case ReadoutEnd::NoAnswer:
            return next + " missing";
        case ReadoutEnd::Garbled:
            return next + " garbled";
        case ReadoutEnd::OtherMeter:
            return next + " from another meter";
        case ReadoutEnd::Repeated:
            return next + " repeats part " + std::to_string(readout.parts.size());
        case ReadoutEnd::TooManyParts:
            return "more than " + std::to_string(kMaxReadoutParts) + " telegrams";
        case ReadoutEnd::Interrupted:
            return "interrupted after part " + std::to_string(readout.parts.size());
    }
    return {};
}

// For a finished cycle answered, noAnswer, garbled and incomplete add up to meters, as FleetBus
// counts each cycle read once. The duration is rounded to milliseconds: 12.3456 is written as
// 12.346.
std::string HealthJson(const CycleHealth& health) {
    return "{\"meters\":" + std::to_string(health.meters) +
           ",\"answered\":" + std::to_string(health.answered) +
           ",\"noAnswer\":" + std::to_string(health.noAnswer) +
           ",\"garbled\":" + std::to_string(health.garbled) +
           ",\"incomplete\":" + std::to_string(health.incomplete) +
           ",\"cycleSeconds\":" + JsonNumber(std::round(health.cycleSeconds * 1000) / 1000) +
           ",\"intervalSeconds\":" + std::to_string(health.intervalSeconds) +
           ",\"overrun\":" + (health.overrun ? "true" : "false") +
           ",\"started\":" + JsonString(health.started) + ",\"ended\":" + JsonString(health.ended) +
           ",\"dropped\":" + std::to_string(health.dropped) + "}";
}

}  // namespace qexconf::fleet
