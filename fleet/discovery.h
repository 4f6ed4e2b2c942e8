#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config.h"
#include "decode/decoder.h"
#include "payloads.h"

namespace qexconf::fleet {

// Home Assistant's device and state class of a record, taken from its unit, its register
// and the meter's medium; empty where none fits (dates, texts, units it does not know).
struct SensorClass {
    std::string deviceClass;
    std::string stateClass;
};
SensorClass SensorClassOf(const PayloadRecord& record, std::uint8_t medium);

// The unit as Home Assistant spells it: "m^3" -> "m³", "m^3/h" -> "m³/h".
std::string HomeAssistantUnit(const std::string& unit);

// "qexconf_<meter key with dots as _>": the discovery topic's node of a meter.
std::string DiscoveryNode(const std::string& meterKey);

struct RetainedMessage {
    std::string topic;
    std::string payload;
};

// Everything a discovery config is built from: the broker's prefixes, the bus, the list
// row and what the meter answered.
struct DiscoveredMeter {
    const MqttSettings& mqtt;
    const std::string& bus;
    const ListedMeter& meter;
    const Identification& identification;
};

// One retained config per record the meter really returned, under
// <discovery>/sensor/<node>/<flat key>/config.
std::vector<RetainedMessage> DiscoveryConfigs(const DiscoveredMeter& discovered,
                                              const std::vector<PayloadRecord>& records,
                                              const std::vector<std::string>& flatKeys);

// Of a retained config found on the broker: the node it belongs to, when it is a config
// of this fleet's bus (its state topic lies under <prefix>/<bus>/), else nullopt. Configs
// of other fleet readers sharing the broker are never touched.
std::optional<std::string> OwnConfigNode(const MqttSettings& mqtt, const std::string& bus,
                                         std::string_view topic, std::string_view payload);

// The filter under which the retained configs of earlier runs come back.
std::string DiscoveryFilter(const MqttSettings& mqtt);

}  // namespace qexconf::fleet
