/*
 * Turns the records a meter answered with into retained Home Assistant sensor configs, and
 * recognises such configs when the broker hands them back. DiscoveryConfigs builds the device
 * object once and joins it with a record, its flat key and the classes chosen from unit, register
 * and medium. OwnConfigNode reads what that path writes, so the topic shape and the spelling of
 * the state topic must stay the same on both sides. No state is kept between calls.
 */
#include "discovery.h"

#include <algorithm>
#include <set>

#include "decode_format.h"

namespace qexconf::fleet {

using cli::JsonString;

namespace {

bool OneOf(const std::string& unit, std::initializer_list<const char*> units) {
    return std::any_of(units.begin(), units.end(), [&](const char* u) { return unit == u; });
}

bool WaterMedium(std::uint8_t medium) {
    return medium == 0x06 || medium == 0x07 || medium == 0x15 || medium == 0x16 || medium == 0x17;
}

}  // namespace

std::string HomeAssistantUnit(const std::string& unit) {
    // The decoder writes powers the way a plain-text grid can show them.
    std::string shown = unit;
    // "m^3/h" has "^3" at index 1; those two characters give way to the two UTF-8 bytes of the
    // superscript, and the "/h" behind them stays.
    for (const auto& [plain, superscript] :
         {std::pair{"^3", "\xC2\xB3"}, std::pair{"^2", "\xC2\xB2"}}) {
        if (const auto at = shown.find(plain); at != std::string::npos) {
            shown.replace(at, 2, superscript);
        }
    }
    return shown;
}

SensorClass SensorClassOf(const PayloadRecord& record, std::uint8_t medium) {
    // Both strings stay empty here, and ConfigJson then leaves out both class fields.
    if (!record.number || record.manufacturerData) {
        return {};
    }
    const std::string unit = HomeAssistantUnit(record.unit);
    // A meter reading counts up for ever in storage 0; stored values of a due date and the
    // maxima jump back, and Home Assistant would take each jump for a new meter.
    const bool reading =
        record.where.storage == 0 && record.where.function == RecordFunction::Instantaneous;
    // An empty total drops only the state class: a kWh record of storage 1 is still "energy", but
    // is not counted as a running total.
    const std::string total = reading ? "total_increasing" : "";
    if (OneOf(unit, {"Wh", "kWh", "MWh", "GWh", "J", "kJ", "MJ", "GJ"})) {
        return {"energy", total};
    }
    if (OneOf(unit, {"m³", "l", "L"})) {
        // The medium decides what a volume is: with "m³", 0x03 gives "gas", 0x07 gives "water" and
        // 0x04 falls through to "volume".
        return {medium == 0x03 ? "gas" : WaterMedium(medium) ? "water" : "volume", total};
    }
    if (OneOf(unit, {"W", "kW", "MW"})) {
        return {"power", "measurement"};
    }
    if (OneOf(unit, {"m³/h", "l/h", "L/h", "l/min", "L/min"})) {
        return {"volume_flow_rate", "measurement"};
    }
    if (OneOf(unit, {"°C", "K", "°F"})) {
        return {"temperature", "measurement"};
    }
    if (unit == "V") {
        return {"voltage", "measurement"};
    }
    if (unit == "A") {
        return {"current", "measurement"};
    }
    // A unit outside the lists still gets its sensor, only without classes.
    return {};
}

std::string DiscoveryNode(const std::string& meterKey) {
    std::string node = "qexconf_" + meterKey;
    // The key's dots have no place in a discovery node: "12345678.ABC.07.03" becomes
    // "qexconf_12345678_ABC_07_03". The unique id and the device identifier keep the dots.
    std::replace(node.begin(), node.end(), '.', '_');
    return node;
}

std::string DiscoveryFilter(const MqttSettings& mqtt) {
    // The two wildcards stand for node and flat key, so sensors of other programs come back as
    // well; OwnConfigNode sorts them out.
    return mqtt.discovery + "/sensor/+/+/config";
}

namespace {

std::string DeviceJson(const DiscoveredMeter& discovered) {
    const Identification& id = discovered.identification;
    // The identifier is the same for each record of a meter, which makes Home Assistant group the
    // sensors under one device.
    return "{\"identifiers\":[" + JsonString("qexconf_" + discovered.meter.key) +
           "],\"manufacturer\":" + JsonString(id.manufacturer) +
           ",\"model\":" + JsonString(MediumText(id.medium)) +
           ",\"sw_version\":" + JsonString(std::to_string(id.version)) +
           ",\"name\":" + JsonString(discovered.meter.name) + "}";
}

// The device argument is finished JSON and goes in unquoted; the other strings pass through
// JsonString.
std::string ConfigJson(const DiscoveredMeter& discovered, const PayloadRecord& record,
                       const std::string& flatKey, const std::string& device) {
    const MqttSettings& mqtt = discovered.mqtt;
    const std::string& key = discovered.meter.key;
    std::string json =
        "{\"name\":" + JsonString(record.description.empty() ? flatKey : record.description) +
        ",\"unique_id\":" + JsonString("qexconf_" + key + "_" + flatKey) +
        ",\"state_topic\":" + JsonString(ReadingTopic(mqtt.prefix, discovered.bus, key)) +
        ",\"value_template\":" + JsonString("{{ value_json." + flatKey + " }}");
    if (record.number && !record.unit.empty()) {
        json += ",\"unit_of_measurement\":" + JsonString(HomeAssistantUnit(record.unit));
    }
    const SensorClass sensor = SensorClassOf(record, discovered.identification.medium);
    if (!sensor.deviceClass.empty()) {
        json += ",\"device_class\":" + JsonString(sensor.deviceClass);
    }
    if (!sensor.stateClass.empty()) {
        json += ",\"state_class\":" + JsonString(sensor.stateClass);
    }
    return json + ",\"availability_topic\":" + JsonString(StatusTopic(mqtt.prefix)) +
           ",\"device\":" + device + ",\"origin\":{\"name\":\"qexconf-fleet\"}}";
}

}  // namespace

std::vector<RetainedMessage> DiscoveryConfigs(const DiscoveredMeter& discovered,
                                              const std::vector<PayloadRecord>& records,
                                              const std::vector<std::string>& flatKeys) {
    std::vector<RetainedMessage> configs;
    const std::string device = DeviceJson(discovered);
    const std::string node = DiscoveryNode(discovered.meter.key);
    // Record and flat key belong together by index; if the lists differ in length, the surplus is
    // left out.
    for (std::size_t i = 0; i < records.size() && i < flatKeys.size(); ++i) {
        configs.push_back(
            {discovered.mqtt.discovery + "/sensor/" + node + "/" + flatKeys[i] + "/config",
             ConfigJson(discovered, records[i], flatKeys[i], device)});
    }
    return configs;
}

std::optional<std::string> OwnConfigNode(const MqttSettings& mqtt, const std::string& bus,
                                         std::string_view topic, std::string_view payload) {
    const std::string head = mqtt.discovery + "/sensor/";
    if (!topic.starts_with(head) || !topic.ends_with("/config")) {
        return std::nullopt;
    }
    // The quoted state topic without its closing quote: any meter of the bus matches.
    std::string stateTopic = "\"state_topic\":" + JsonString(mqtt.prefix + "/" + bus + "/");
    // The slash before the cut stays, so bus "heat" does not claim a topic of bus "heat2".
    stateTopic.pop_back();
    if (payload.find(stateTopic) == std::string_view::npos) {
        return std::nullopt;
    }
    // What follows the head, such as "qexconf_p5/flow/config", is cut at its first slash, leaving
    // "qexconf_p5", the form DiscoveryNode builds.
    const std::string_view rest = topic.substr(head.size());
    return std::string(rest.substr(0, rest.find('/')));
}

}  // namespace qexconf::fleet
