#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "broker/mqtt_client.h"
#include "link/telegrams.h"

namespace qexconf::fleet {

// A row of a bus's meter list as the fleet reads it.
struct ListedMeter {
    int row = 0;  // 1, 2, … in the list
    std::uint8_t address = 0;
    // The whole secondary address, when the row names identification and manufacturer.
    std::optional<SecondaryAddress> whole;
    // "IIIIIIII.MAN.VV.MM" (version and medium in hexadecimal), or "p<address>".
    std::string key;
    // The row's info field, or the key when it is empty.
    std::string name;
};

enum class Addressing { Primary, Secondary };

// One [bus/NAME] section with its meter list read.
struct BusConfig {
    std::string name;
    std::string port;  // COMn, a device path or tcp://HOST:PORT
    int baud = 2400;
    std::string list;  // the list file's path, made absolute
    int intervalSeconds = 900;
    Addressing addressing = Addressing::Primary;
    bool fast = false;
    std::vector<ListedMeter> meters;
};

struct FleetConfig {
    std::string path;
    MqttSettings mqtt;
    std::vector<BusConfig> buses;
};

// The configuration, or the one line that says what is wrong: "FILE:LINE: what".
struct ConfigReading {
    std::optional<FleetConfig> config;
    std::string error;
};

// The device that the port named COMn (n from 1) opens, as the port selector numbers the
// converters present now; empty when there is none.
using ComDeviceOf = std::function<std::string(int port)>;

// Reads and checks the INI file and every bus's meter list; nothing is opened but files.
// With comDeviceOf, a COMn and a device path that name one device are one port; without
// it COMn is told apart by its name only.
ConfigReading ReadConfig(const std::string& path, const ComDeviceOf& comDeviceOf = {});

// What --check prints: the broker and, bus by bus, the meters that would be read. The
// password file is named, its content never read.
std::string CheckText(const FleetConfig& config);

// The meter key of a list row: the whole secondary address, or "p<address>".
std::string MeterKey(std::uint8_t address, const std::optional<SecondaryAddress>& whole);

}  // namespace qexconf::fleet
