/*
 * Reads the fleet's INI file into a FleetConfig, or gives the first problem found as "file:line:
 * reason". MapIni scans the text for line numbers, QSettings supplies the values, and ConfigReader
 * joins the two by "section/key" names. Read checks the layout first, then [mqtt], then each bus
 * with its port, schedule and meter list, and at last that no two buses share a port. The helpers
 * record an error through Fail and return false or nullopt, so the reading stops soon after.
 * CheckText prints a finished configuration for an operator.
 */
#include "config.h"

#include <QSettings>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "link/serial_line.h"
#include "network/meter_grid.h"
#include "network/meter_list.h"
#include "quiet_prompts.h"

namespace qexconf::fleet {

namespace {

namespace fs = std::filesystem;

// CheckLayout refuses a key that is not listed here, so a new setting needs its name in this set
// as well as a line in ReadMqtt.
const std::set<std::string> kMqttKeys = {"host",          "port",      "prefix",
                                         "discovery",     "client_id", "username",
                                         "password_file", "cafile",    "queue"};
const std::set<std::string> kBusKeys = {"port", "baud", "list", "interval", "addressing", "timing"};

// Where each section and key stands in the file: QSettings gives the values but not their
// lines, and an operator wants to be pointed at the line to mend.
struct IniMap {
    // A heading that appears twice stands here twice, while sectionLines keeps its first line. A
    // bus section given twice is thus read twice, and CheckPortsApart refuses the second for using
    // the same port.
    std::vector<std::string> sections;               // in file order
    std::map<std::string, int> sectionLines;         // "bus/keller-a" -> line
    std::map<std::string, int> keyLines;             // "bus/keller-a/port" -> line
    std::vector<std::pair<int, std::string>> stray;  // lines that are no section, key or comment
    std::vector<std::pair<int, std::string>> keysInOrder;  // line, "section/key"
};

// Spaces, tabs and the carriage return that getline leaves at the end of a CRLF line are cut; text
// of nothing else becomes empty.
std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// Sorts one line into the map. section is the caller's variable and carries the current heading
// from line to line.
void MapLine(IniMap& map, std::string& section, int number, const std::string& raw) {
    const std::string line = Trimmed(raw);
    if (line.empty() || line[0] == ';' || line[0] == '#') {
        return;
    }
    if (line.front() == '[') {
        const auto end = line.find(']');
        section = end == std::string::npos ? line.substr(1) : line.substr(1, end - 1);
        map.sections.push_back(section);
        map.sectionLines.emplace(section, number);
        return;
    }
    const auto equals = line.find('=');
    // A key above the first heading belongs to no section and is stray too, just like a line
    // without an equals sign.
    if (equals == std::string::npos || section.empty()) {
        map.stray.emplace_back(number, line);
        return;
    }
    // Under [bus/a] the line "port = COM1" gives "bus/a/port", the same name QSettings uses for
    // the value.
    const std::string key = section + "/" + Trimmed(line.substr(0, equals));
    // emplace keeps the first line of a repeated key, whereas keysInOrder records each of them.
    map.keyLines.emplace(key, number);
    map.keysInOrder.emplace_back(number, key);
}

std::optional<IniMap> MapIni(const std::string& path) {
    std::ifstream in(fs::path(path), std::ios::binary);
    // On Linux a directory can be opened as a stream without an error, so it is ruled out
    // separately.
    if (!in.is_open() || fs::is_directory(path)) {
        return std::nullopt;
    }
    IniMap map;
    std::string section;
    std::string raw;
    for (int number = 1; std::getline(in, raw); ++number) {
        MapLine(map, section, number, raw);
    }
    return map;
}

// Collects the values of one file and the first thing wrong with them.
class ConfigReader {
public:
    ConfigReader(const std::string& path, const IniMap& map, ComDeviceOf comDeviceOf)
        : m_Path(path),
          m_Map(map),
          m_Settings(QString::fromStdString(path), QSettings::IniFormat),
          m_ComDeviceOf(std::move(comDeviceOf)) {}

    std::optional<FleetConfig> Read();
    const std::string& Error() const { return m_Error; }

private:
    // Always returns false, so a check can end with "return Fail(...)".
    bool Fail(int line, const std::string& what);
    bool CheckLayout();
    bool ReadMqtt(MqttSettings& mqtt);
    bool ReadBus(const std::string& section, BusConfig& bus);
    bool ReadBusLine(const std::string& section, BusConfig& bus);
    bool ReadBusSchedule(const std::string& section, BusConfig& bus);
    bool ReadList(const std::string& section, BusConfig& bus);
    std::string DeviceOfPort(const std::string& name) const;
    bool CheckPortsApart(const std::vector<BusConfig>& buses);
    bool CheckReadable(const std::string& key, const std::string& file);
    std::optional<std::string> Value(const std::string& key) const;
    // Empty both for a missing key and for a wrong value; only the wrong one leaves an error
    // behind.
    std::optional<int> Number(const std::string& key, int low, int high, const std::string& what);
    int Line(const std::string& key) const;
    std::string Relative(const std::string& file) const;

    std::string m_Path;
    // A reference: the map must outlive the reader, as the local one in ReadConfig does.
    const IniMap& m_Map;
    QSettings m_Settings;
    ComDeviceOf m_ComDeviceOf;
    std::string m_Error;
};

bool ConfigReader::Fail(int line, const std::string& what) {
    // The first error stands. Checks may therefore go on after a failure, and a later, more
    // general message cannot replace the precise one.
    if (m_Error.empty()) {
        m_Error = m_Path + ":" + std::to_string(line) + ": " + what;
    }
    return false;
}

int ConfigReader::Line(const std::string& key) const {
    if (const auto it = m_Map.keyLines.find(key); it != m_Map.keyLines.end()) {
        return it->second;
    }
    // Cut at the last slash, since a bus section contains one itself: "bus/a/port" gives "bus/a".
    const std::string section = key.substr(0, key.rfind('/'));
    const auto it = m_Map.sectionLines.find(section);
    return it == m_Map.sectionLines.end() ? 1 : it->second;
}

std::optional<std::string> ConfigReader::Value(const std::string& key) const {
    // A missing key gives nullopt and leaves the default alone, while "key=" gives an empty text
    // that replaces it. An empty discovery, for one, is how that feature shows as "none" in
    // CheckText.
    if (!m_Map.keyLines.contains(key)) {
        return std::nullopt;
    }
    // A value with commas comes back from QSettings as a list; the file held one text.
    const QVariant value = m_Settings.value(QString::fromStdString(key));
    const QString text = value.typeId() == QMetaType::QStringList
                             ? value.toStringList().join(QLatin1Char(','))
                             : value.toString();
    return text.trimmed().toStdString();
}

std::optional<int> ConfigReader::Number(const std::string& key, int low, int high,
                                        const std::string& what) {
    const auto text = Value(key);
    if (!text) {
        return std::nullopt;
    }
    // At most nine digits, so std::stoi cannot overflow an int. A sign, a blank or a letter makes
    // the text no number.
    const bool digits = !text->empty() && text->size() <= 9 &&
                        std::all_of(text->begin(), text->end(),
                                    [](unsigned char c) { return std::isdigit(c) != 0; });
    // -1 stands for "no number" and fails the range test as long as low is 0 or more, which
    // callers have to keep to.
    const int number = digits ? std::stoi(*text) : -1;
    if (number < low || number > high) {
        Fail(Line(key), what);
        return std::nullopt;
    }
    return number;
}

// Goes through the lines in file order, so the topmost unknown key is reported; stray lines come
// before all of them. A section without any key does not show up here and is left to Read.
bool ConfigReader::CheckLayout() {
    if (!m_Map.stray.empty()) {
        return Fail(m_Map.stray.front().first,
                    "'" + m_Map.stray.front().second + "' is no [section] and no key=value");
    }
    for (const auto& [line, key] : m_Map.keysInOrder) {
        const std::string section = key.substr(0, key.rfind('/'));
        const std::string name = key.substr(key.rfind('/') + 1);
        const bool bus = section.rfind("bus/", 0) == 0;
        if (section != "mqtt" && !bus) {
            return Fail(m_Map.sectionLines.at(section),
                        "unknown section [" + section + "]: [mqtt] or [bus/NAME]");
        }
        if (!(bus ? kBusKeys : kMqttKeys).contains(name)) {
            return Fail(line, "unknown key '" + name + "' in [" + section + "]");
        }
    }
    return true;
}

// A relative path counts from the directory of the configuration file, not from the working
// directory: with /etc/fleet/main.ini, "../a.csv" becomes "/etc/a.csv".
std::string ConfigReader::Relative(const std::string& file) const {
    const fs::path path(file);
    return path.is_absolute()
               ? path.string()
               : (fs::absolute(m_Path).parent_path() / path).lexically_normal().string();
}

// Opens the file to find out, and reports a failure at the line of the key that names it, not in
// the file itself.
bool ConfigReader::CheckReadable(const std::string& key, const std::string& file) {
    std::ifstream in(fs::path(file), std::ios::binary);
    if (!in.is_open() || fs::is_directory(file)) {
        return Fail(Line(key), key.substr(key.rfind('/') + 1) + " '" + file + "' cannot be read");
    }
    return true;
}

// Fields whose key is missing keep the defaults of MqttSettings, so a file without [mqtt] is
// accepted as well.
bool ConfigReader::ReadMqtt(MqttSettings& mqtt) {
    const auto text = [this](const char* key, std::string& field) {
        if (const auto value = Value(std::string("mqtt/") + key)) {
            field = *value;
        }
    };
    text("host", mqtt.host);
    text("prefix", mqtt.prefix);
    text("discovery", mqtt.discovery);
    text("client_id", mqtt.clientId);
    text("username", mqtt.username);
    text("password_file", mqtt.passwordFile);
    text("cafile", mqtt.cafile);
    if (mqtt.host.empty() || mqtt.prefix.empty() || mqtt.clientId.empty()) {
        // One message for all three fields; it points at the host line, or at the heading when
        // host is not given.
        return Fail(Line("mqtt/host"), "host, prefix and client_id must not be empty");
    }
    // Both characters are MQTT wildcards, which a topic to publish under may not contain.
    if (mqtt.prefix.find_first_of("+#") != std::string::npos) {
        return Fail(Line("mqtt/prefix"), "prefix: no + or # in a topic");
    }
    const auto port = Number("mqtt/port", 1, 65535, "port: a number 1 ... 65535");
    const auto queue = Number("mqtt/queue", 1, 10'000'000, "queue: a number 1 ... 10000000");
    // After a wrong number the default is filled in as well, but the recorded error makes the
    // function return false at its end.
    mqtt.port = port.value_or(mqtt.port);
    mqtt.queue = queue.value_or(mqtt.queue);
    if (!mqtt.passwordFile.empty()) {
        mqtt.passwordFile = Relative(mqtt.passwordFile);
        // The result needs no test here, because the return below looks at m_Error.
        CheckReadable("mqtt/password_file", mqtt.passwordFile);
    }
    if (!mqtt.cafile.empty()) {
        mqtt.cafile = Relative(mqtt.cafile);
        CheckReadable("mqtt/cafile", mqtt.cafile);
    }
    return m_Error.empty();
}

bool ValidPort(const std::string& port) {
    if (port.rfind("COM", 0) == 0) {
        const std::string digits = port.substr(3);
        // The length is tested before std::stoi runs, so the conversion sees one or two digits
        // only.
        return !digits.empty() && digits.size() <= 2 &&
               std::all_of(digits.begin(), digits.end(),
                           [](unsigned char c) { return std::isdigit(c) != 0; }) &&
               std::stoi(digits) >= 1 && std::stoi(digits) <= kPortCount;
    }
    if (port.rfind("tcp://", 0) == 0) {
        const std::string rest = port.substr(6);
        // The last colon separates the port, so colons inside the host part stay with the host.
        const auto colon = rest.rfind(':');
        if (colon == std::string::npos || colon == 0 || colon + 1 >= rest.size() ||
            rest.size() - colon - 1 > 5) {
            return false;
        }
        const std::string number = rest.substr(colon + 1);
        return std::all_of(number.begin(), number.end(),
                           [](unsigned char c) { return std::isdigit(c) != 0; }) &&
               std::stoi(number) >= 1 && std::stoi(number) <= 65535;
    }
    return port.front() == '/';
}

bool ConfigReader::ReadBusLine(const std::string& section, BusConfig& bus) {
    const auto port = Value(section + "/port");
    if (!port || port->empty()) {
        return Fail(Line(section + "/port"), "[" + section + "] needs port=");
    }
    if (!ValidPort(*port)) {
        return Fail(Line(section + "/port"),
                    "port: COM1 ... COM19, a device path or tcp://HOST:PORT, not '" + *port + "'");
    }
    bus.port = *port;
    if (const auto baud = Value(section + "/baud")) {
        // The digits are tested first because std::stoi would throw on other text; six of them are
        // enough for the largest rate in the list.
        const bool digits = !baud->empty() && baud->size() <= 6 &&
                            std::all_of(baud->begin(), baud->end(),
                                        [](unsigned char c) { return std::isdigit(c) != 0; });
        if (!digits || BaudIndexOf(std::stoi(*baud)) < 0) {
            return Fail(Line(section + "/baud"),
                        "baud: one of 300, 600, 1200, 2400, 4800, 9600, 19200, 38400");
        }
        bus.baud = std::stoi(*baud);
    }
    return true;
}

// All three keys are optional, and a missing one leaves the field of BusConfig as it was.
bool ConfigReader::ReadBusSchedule(const std::string& section, BusConfig& bus) {
    if (const auto interval =
            Number(section + "/interval", 1, 2'000'000, "interval: seconds, 1 or more")) {
        bus.intervalSeconds = *interval;
    }
    if (const auto addressing = Value(section + "/addressing")) {
        if (*addressing != "primary" && *addressing != "secondary") {
            return Fail(Line(section + "/addressing"), "addressing: primary or secondary");
        }
        bus.addressing = *addressing == "secondary" ? Addressing::Secondary : Addressing::Primary;
    }
    if (const auto timing = Value(section + "/timing")) {
        if (*timing != "standard" && *timing != "fast") {
            return Fail(Line(section + "/timing"), "timing: standard or fast");
        }
        bus.fast = *timing == "fast";
    }
    // Catches a wrong interval, which Number has recorded but which did not end the function
    // above.
    return m_Error.empty();
}

bool ConfigReader::ReadBus(const std::string& section, BusConfig& bus) {
    // Cuts the four characters of "bus/"; both callers' checks ensure that the section starts with
    // them.
    bus.name = section.substr(4);
    // A slash would split the name into two topic levels, and + or # would be a wildcard, so
    // neither passes.
    const bool nameValid =
        !bus.name.empty() && std::all_of(bus.name.begin(), bus.name.end(), [](unsigned char c) {
            return std::isalnum(c) != 0 || c == '-' || c == '_' || c == '.';
        });
    if (!nameValid) {
        return Fail(
            m_Map.sectionLines.at(section),
            "bus name '" + bus.name + "': letters, digits, - _ . only (it is a topic level)");
    }
    // The order matters: ReadList judges each row by bus.addressing, which ReadBusSchedule sets.
    return ReadBusLine(section, bus) && ReadBusSchedule(section, bus) && ReadList(section, bus);
}

}  // namespace

namespace {

// The list reader wants a window around it; a fleet has none.
class NoListHost final : public IDeviceListHost {};

// Up to three digits and not above high: "007" gives 7, while "256" with a high of 255, "" and
// "-1" give nullopt.
std::optional<int> SmallNumber(const std::string& text, int high) {
    if (text.empty() || text.size() > 3 ||
        !std::all_of(text.begin(), text.end(),
                     [](unsigned char c) { return std::isdigit(c) != 0; })) {
        return std::nullopt;
    }
    const int number = std::stoi(text);
    return number <= high ? std::optional<int>(number) : std::nullopt;
}

// The whole secondary address the row names, when identification, manufacturer, version
// and medium are all there.
std::optional<SecondaryAddress> WholeAddress(const std::vector<std::string>& cells) {
    std::string id = cells[kMeterColSecondary];
    const bool hex =
        !id.empty() && id.size() <= 8 &&
        std::all_of(id.begin(), id.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
    const auto version = SmallNumber(cells[kMeterColVersion], 255);
    const auto medium = SmallNumber(cells[kMeterColMedium], 255);
    if (!hex || !ManufacturerCode(cells[kMeterColManufacturer]) || !version || !medium) {
        return std::nullopt;
    }
    // Leading zeros lost in the list are put back: "1234" gets 8 - 4 = 4 zeros and becomes
    // "00001234".
    id.insert(0, 8 - id.size(), '0');
    return SecondaryAddress{id, cells[kMeterColManufacturer], static_cast<std::uint8_t>(*version),
                            static_cast<std::uint8_t>(*medium)};
}

}  // namespace

// The key names the meter in its topic and must be unique on its bus. It depends on what the row
// holds, not on the bus's addressing: a row with a whole address gets the long form even when it
// is read by primary address.
std::string MeterKey(std::uint8_t address, const std::optional<SecondaryAddress>& whole) {
    if (!whole) {
        return "p" + std::to_string(address);
    }
    char tail[16];
    // Two hexadecimal digits each, so version 1 and medium 26 give ".01.1A".
    std::snprintf(tail, sizeof tail, ".%02X.%02X", whole->version, whole->medium);
    return whole->identification + "." + whole->manufacturer + tail;
}

namespace {

// One row of the list, or the reason it cannot be read in the bus's addressing.
std::optional<ListedMeter> ListRow(const CPlainMeterGrid& grid, int row, Addressing addressing,
                                   std::string& problem) {
    std::vector<std::string> cells;
    for (int col = 0; col < kMeterGridColumns; ++col) {
        cells.push_back(Trimmed(grid.TextMatrix(row, col)));
    }
    ListedMeter meter;
    meter.row = row;
    meter.whole = WholeAddress(cells);
    const auto address = SmallNumber(cells[kMeterColPrimary], 255);
    if (addressing == Addressing::Primary && !address) {
        problem = "primary address '" + cells[kMeterColPrimary] + "' is not 0 ... 255";
        return std::nullopt;
    }
    if (addressing == Addressing::Secondary && !meter.whole) {
        problem =
            "no whole secondary address (identification, manufacturer, version, medium),"
            " which secondary addressing needs";
        return std::nullopt;
    }
    // In secondary addressing the primary cell may be empty or invalid; the address is then 0.
    meter.address = static_cast<std::uint8_t>(address.value_or(0));
    meter.key = MeterKey(meter.address, meter.whole);
    meter.name = cells[kMeterColInfo].empty() ? meter.key : cells[kMeterColInfo];
    return meter;
}

// Column 0 is not looked at, so a row with text only there still counts as blank and is skipped.
bool BlankRow(const CPlainMeterGrid& grid, int row) {
    for (int col = 1; col < kMeterGridColumns; ++col) {
        if (!Trimmed(grid.TextMatrix(row, col)).empty()) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool ConfigReader::ReadList(const std::string& section, BusConfig& bus) {
    const std::string key = section + "/list";
    const auto list = Value(key);
    if (!list || list->empty()) {
        return Fail(Line(key), "[" + section + "] needs list= (the meter list file)");
    }
    bus.list = Relative(*list);
    QuietPrompts prompts;
    NoListHost host;
    CPlainMeterGrid grid;
    CDeviceList devices(grid, prompts, host);
    // CheckReadable comes first, so a missing file never reaches the list loader.
    if (!CheckReadable(key, bus.list) || devices.LoadFromFile(bus.list) != ListFileOutcome::Done) {
        return Fail(Line(key), "list '" + bus.list + "' cannot be read");
    }
    // Kept per bus: the same meter key may appear on two buses, since the bus name is part of the
    // topic.
    std::set<std::string> keys;
    for (int row = 1; row <= devices.Count(); ++row) {
        if (BlankRow(grid, row)) {
            continue;
        }
        std::string problem;
        auto meter = ListRow(grid, row, bus.addressing, problem);
        // A row that failed has already set problem and has no key to compare; insert reports
        // false when the key is in the set.
        if (meter && !keys.insert(meter->key).second) {
            problem = "meter " + meter->key + " is listed twice";
        }
        if (!problem.empty()) {
            // The header is the file's first line: row n stands on line n + 1.
            m_Error = bus.list + ":" + std::to_string(row + 1) + ": " + problem;
            return false;
        }
        bus.meters.push_back(std::move(*meter));
    }
    return true;
}

// Two sections naming one port would have two engines fight over one line: a device by any
// of its names (a link in /dev/serial/by-id, COMn), a gateway in any case.
std::string ConfigReader::DeviceOfPort(const std::string& name) const {
    std::string port = name;
    // The number can be converted without a further test because ValidPort has passed the name. A
    // COM port for which the callback gives no device keeps its own name.
    if (port.rfind("COM", 0) == 0 && m_ComDeviceOf) {
        const std::string device = m_ComDeviceOf(std::stoi(port.substr(3)));
        port = device.empty() ? port : device;
    }
    // Not an else of the COM case: a device path that came out of it is resolved here as well.
    // weakly_canonical follows links, so two links to one device end in the same path.
    if (port.front() == '/') {
        std::error_code ignored;
        const fs::path canonical = fs::weakly_canonical(port, ignored);
        // An empty result means the path could not be resolved; the name as given is compared
        // then.
        port = canonical.empty() ? port : canonical.string();
    } else if (port.rfind("tcp://", 0) == 0) {
        std::transform(port.begin(), port.end(), port.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    }
    return port;
}

bool ConfigReader::CheckPortsApart(const std::vector<BusConfig>& buses) {
    std::map<std::string, std::string> owners;
    for (const BusConfig& bus : buses) {
        const std::string device = DeviceOfPort(bus.port);
        // emplace leaves an existing entry alone, so when nothing was added, it points to the bus
        // that named the device first.
        const auto [it, added] = owners.emplace(device, bus.name);
        if (!added) {
            // The resolved device is added only if it differs from what the operator wrote, to
            // show why two unlike names collide.
            const std::string named = device == bus.port ? "" : " (" + device + ")";
            return Fail(Line("bus/" + bus.name + "/port"),
                        "port " + bus.port + named + " is bus '" + it->second + "''s port already");
        }
    }
    return true;
}

// Each return of nullopt comes with an error recorded, and a returned configuration with none.
std::optional<FleetConfig> ConfigReader::Read() {
    if (m_Settings.status() != QSettings::NoError) {
        Fail(1, "not an INI file QSettings can read");
        return std::nullopt;
    }
    FleetConfig config;
    config.path = m_Path;
    if (!CheckLayout() || !ReadMqtt(config.mqtt)) {
        return std::nullopt;
    }
    for (const std::string& section : m_Map.sections) {
        if (section == "mqtt") {
            continue;
        }
        // CheckLayout finds unknown sections by their keys; this catches one that has a heading
        // and nothing below it.
        if (section.rfind("bus/", 0) != 0) {
            Fail(m_Map.sectionLines.at(section),
                 "unknown section [" + section + "]: [mqtt] or [bus/NAME]");
            return std::nullopt;
        }
        BusConfig bus;
        if (!ReadBus(section, bus)) {
            return std::nullopt;
        }
        config.buses.push_back(std::move(bus));
    }
    if (config.buses.empty()) {
        Fail(1, "no [bus/NAME] section: nothing to read");
        return std::nullopt;
    }
    // Only possible now, because it compares the ports of all buses with each other.
    if (!CheckPortsApart(config.buses)) {
        return std::nullopt;
    }
    return config;
}

// comDeviceOf may be empty; COM names are then compared as they are. On return either config is
// set or error holds the reason.
ConfigReading ReadConfig(const std::string& path, const ComDeviceOf& comDeviceOf) {
    const auto map = MapIni(path);
    if (!map) {
        return {std::nullopt, path + ":1: cannot be read"};
    }
    ConfigReader reader(path, *map, comDeviceOf);
    ConfigReading reading;
    reading.config = reader.Read();
    reading.error = reader.Error();
    return reading;
}

// Names the password file but never opens it. Each meter's line starts with the topic built from
// prefix, bus name and meter key.
std::string CheckText(const FleetConfig& config) {
    const MqttSettings& mqtt = config.mqtt;
    std::ostringstream out;
    out << "broker " << mqtt.host << ":" << mqtt.port << (mqtt.cafile.empty() ? "" : " (TLS)")
        << ", client " << mqtt.clientId << ", topics under " << mqtt.prefix << "/"
        << ", discovery " << (mqtt.discovery.empty() ? "none" : mqtt.discovery + "/") << ", queue "
        << mqtt.queue << '\n';
    if (!mqtt.username.empty()) {
        out << "user " << mqtt.username << ", password from "
            << (mqtt.passwordFile.empty() ? "nowhere" : mqtt.passwordFile) << '\n';
    }
    for (const BusConfig& bus : config.buses) {
        out << "bus " << bus.name << ": " << bus.port << ", " << bus.baud << " baud, "
            << (bus.addressing == Addressing::Secondary ? "secondary" : "primary") << ", "
            << (bus.fast ? "fast" : "standard") << ", every " << bus.intervalSeconds << " s, "
            << bus.meters.size() << " meters from " << bus.list << '\n';
        for (const ListedMeter& meter : bus.meters) {
            // The cast below prints the address as a number; a std::uint8_t would go out as a
            // character.
            out << "  " << mqtt.prefix << "/" << bus.name << "/" << meter.key << "  address "
                << static_cast<int>(meter.address) << "  " << meter.name << '\n';
        }
    }
    return out.str();
}

}  // namespace qexconf::fleet
