#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decode/decoder.h"
#include "decode/records.h"
#include "network/whole_readout.h"

namespace qexconf::fleet {

// The topics other tools rely on; prefix and bus are the configuration's.
std::string StatusTopic(const std::string& prefix);
std::string ReadingTopic(const std::string& prefix, const std::string& bus, const std::string& key);
std::string MeterStatusTopic(const std::string& prefix, const std::string& bus,
                             const std::string& key);
std::string HealthTopic(const std::string& prefix, const std::string& bus);
// What the fleet subscribes to for "read now": <prefix>/<bus>/+/read.
std::string ReadRequestFilter(const std::string& prefix, const std::string& bus);
// The meter key of a "read now" topic of that bus, nullopt for any other topic.
std::optional<std::string> ReadRequestKey(const std::string& prefix, const std::string& bus,
                                          std::string_view topic);

// A record as the payloads carry it: the value as a number in its unit where it is one, a
// date as ISO 8601, a text or bytes as the page shows them.
struct PayloadRecord {
    std::optional<double> number;
    std::string iso;
    std::string text;  // the page's shown value
    std::string unit;
    std::string description;
    std::string quantity;  // the description without its register, e.g. "Energy"
    RecordRegister where;
    bool manufacturerData = false;
    std::string manufacturerBytes;
};
PayloadRecord PayloadRecordOf(const RecordRow& row);

// One flat key per record for dashboards: quantity and unit in lower case, joined by "_",
// with the register appended where it is not the instantaneous value of storage, tariff
// and subunit 0 ("energy_wh", "flow_temperature_c", "energy_wh_storage_1"); a key that an
// earlier record took already gets "_2", "_3", ….
std::vector<std::string> FlatKeys(const std::vector<PayloadRecord>& records);

// EN 13757-3 medium in English ("Heat (outlet)", "Water", "Electricity", …).
std::string MediumText(std::uint8_t medium);

// One reading of one meter, as published on its reading topic.
struct ReadingPayload {
    std::string bus;
    Identification identification;
    std::string timestamp;  // ISO 8601 with the time zone, when the answer came
    bool complete = true;
    int parts = 1;
    std::vector<PayloadRecord> records;
};
// The reading as one JSON object on one line; flatKeys as FlatKeys gives them.
std::string ReadingJson(const ReadingPayload& reading, const std::vector<std::string>& flatKeys);

// What the status topic says after each attempt.
enum class ReadStatus { Ok, NoAnswer, Garbled, Incomplete };
// "ok", "no answer", "garbled", "incomplete: <reason>".
std::string StatusText(ReadStatus status, const std::string& reason = {});
// Why a readout of `parts` telegrams ended early: "part 3 missing" and the like.
std::string IncompleteReason(const Readout& readout);

// What the health topic says after each cycle of a bus.
struct CycleHealth {
    int meters = 0;
    int answered = 0;
    int noAnswer = 0;
    int garbled = 0;
    int incomplete = 0;
    double cycleSeconds = 0;
    int intervalSeconds = 0;
    bool overrun = false;
    std::string started;
    std::string ended;
    int dropped = 0;  // readings the broker queue let go since the last health message
};
std::string HealthJson(const CycleHealth& health);

// A JSON number with the shortest digits that read back as the same double.
std::string JsonNumber(double value);

}  // namespace qexconf::fleet
