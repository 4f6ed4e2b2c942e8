/*
 * Writes configuration and meter list files into a folder of the test's own, has ReadConfig parse
 * them and compares the resulting FleetConfig or the exact error text. A ConfigReading holds a
 * config on success and otherwise one error line of path, line number and message. Faults in a
 * list row name the list file, all others here the ini file. File names in the ini are taken
 * relative to its folder, which is why the lists are written beside it.
 */
#include "config.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "fleet_files.h"

namespace qexconf::fleet {
namespace {

using testing::FleetFiles;

const std::string kTwoMeters = FleetFiles::List(
    "1,\"12345678\",\"ABC\",1,4,\"Keller links\"\r\n"
    "2,\"41000378\",\"ABC\",2,7,\"\"\r\n");

TEST(FleetConfig, ReadsEveryKeyAndTheListBesideTheFile) {
    FleetFiles files;
    files.Write("keller-a.csv", kTwoMeters);
    files.Write("secret", "not printed");
    const std::string ini = files.Write("fleet.ini",
                                        "[mqtt]\n"
                                        "host=broker.local   ; the house's broker\n"
                                        "port=8883\n"
                                        "prefix=haus\n"
                                        "discovery=\n"
                                        "client_id=fleet-1\n"
                                        "username=reader\n"
                                        "password_file=secret\n"
                                        "queue=50\n"
                                        "[bus/keller-a]\n"
                                        "port=tcp://10.0.0.5:10001\n"
                                        "baud=9600\n"
                                        "list=keller-a.csv\n"
                                        "interval=60\n"
                                        "addressing=secondary\n"
                                        "timing=fast\n");
    const ConfigReading reading = ReadConfig(ini);
    ASSERT_TRUE(reading.config) << reading.error;
    const FleetConfig& config = *reading.config;
    // The blanks and the text from the semicolon on are no part of the value.
    EXPECT_EQ(config.mqtt.host, "broker.local");
    EXPECT_EQ(config.mqtt.port, 8883);
    EXPECT_EQ(config.mqtt.prefix, "haus");
    // A key with nothing after it sets an empty string; only leaving the key out gives the
    // default, homeassistant.
    EXPECT_EQ(config.mqtt.discovery, "");
    EXPECT_EQ(config.mqtt.clientId, "fleet-1");
    EXPECT_EQ(config.mqtt.username, "reader");
    // The setting holds the path of the file, resolved against the ini's folder, and not what the
    // file contains.
    EXPECT_EQ(config.mqtt.passwordFile, files.Path("secret"));
    EXPECT_EQ(config.mqtt.queue, 50);
    ASSERT_EQ(config.buses.size(), 1U);
    const BusConfig& bus = config.buses[0];
    EXPECT_EQ(bus.name, "keller-a");
    EXPECT_EQ(bus.port, "tcp://10.0.0.5:10001");
    EXPECT_EQ(bus.baud, 9600);
    EXPECT_EQ(bus.list, files.Path("keller-a.csv"));
    EXPECT_EQ(bus.intervalSeconds, 60);
    EXPECT_EQ(bus.addressing, Addressing::Secondary);
    EXPECT_TRUE(bus.fast);
    ASSERT_EQ(bus.meters.size(), 2U);
    // The key joins identification, manufacturer, version and medium with dots, the last two
    // padded to two digits: 1 and 4 become 01 and 04.
    EXPECT_EQ(bus.meters[0].key, "12345678.ABC.01.04");
    EXPECT_EQ(bus.meters[0].name, "Keller links");
    EXPECT_EQ(bus.meters[0].row, 1);
    EXPECT_EQ(bus.meters[1].key, "41000378.ABC.02.07");
    EXPECT_EQ(bus.meters[1].name, "41000378.ABC.02.07");

    const std::string check = CheckText(config);
    EXPECT_NE(check.find("haus/keller-a/12345678.ABC.01.04"), std::string::npos) << check;
    EXPECT_NE(check.find("password from " + files.Path("secret")), std::string::npos);
    // The check text may say where the password comes from but must not show it, so the content of
    // the file is searched for here.
    EXPECT_EQ(check.find("not printed"), std::string::npos);
}

TEST(FleetConfig, DefaultsFillWhatTheFileLeavesOut) {
    FleetFiles files;
    // Only the primary address is filled in, so the key cannot be made of the secondary one and
    // becomes "p" and the address: p7.
    files.Write("a.csv", FleetFiles::List("7,\"\",\"\",\"\",\"\",\"\"\r\n"));
    const ConfigReading reading =
        ReadConfig(files.Write("fleet.ini", "[bus/a]\nport=/dev/ttyUSB0\nlist=a.csv\n"));
    ASSERT_TRUE(reading.config) << reading.error;
    // The ini has no [mqtt] section at all, so the settings must equal those of a
    // default-constructed MqttSettings.
    const MqttSettings defaults;
    EXPECT_EQ(reading.config->mqtt.host, defaults.host);
    EXPECT_EQ(reading.config->mqtt.discovery, "homeassistant");
    const BusConfig& bus = reading.config->buses[0];
    EXPECT_EQ(bus.baud, 2400);
    EXPECT_EQ(bus.intervalSeconds, 900);
    EXPECT_EQ(bus.addressing, Addressing::Primary);
    EXPECT_FALSE(bus.fast);
    ASSERT_EQ(bus.meters.size(), 1U);
    EXPECT_EQ(bus.meters[0].key, "p7");
}

// One faulty ini file and the error it must give. The text of error starts with the line number,
// and <dir> in it stands for the test's folder without a slash at its end.
struct BadConfig {
    const char* what;
    std::string ini;
    std::string error;  // after "<path>:"
};

TEST(FleetConfig, EachFaultIsOneLineNamingFileAndLine) {
    const std::string bus = "[bus/a]\nport=COM3\nlist=a.csv\n";
    const std::vector<BadConfig> cases = {
        {"unknown key", "[mqtt]\nhots=x\n" + bus, "2: unknown key 'hots' in [mqtt]"},
        {"unknown bus key", bus + "speed=2400\n", "4: unknown key 'speed' in [bus/a]"},
        {"unknown section", bus + "[busses/b]\nport=COM4\n",
         "4: unknown section [busses/b]: [mqtt] or [bus/NAME]"},
        {"stray line", "[mqtt]\nhost\n" + bus, "2: 'host' is no [section] and no key=value"},
        {"no bus", "[mqtt]\nhost=x\n", "1: no [bus/NAME] section: nothing to read"},
        {"missing list", "[bus/a]\nport=COM3\nlist=nowhere.csv\n",
         "3: list '<dir>/nowhere.csv' cannot be read"},
        {"list a folder", "[bus/a]\nport=COM3\nlist=.\n", "3: list '<dir>/' cannot be read"},
        {"no list", "[bus/a]\nport=COM3\n", "1: [bus/a] needs list= (the meter list file)"},
        {"no port", "[bus/a]\nlist=a.csv\n", "1: [bus/a] needs port="},
        {"bad port", "[bus/a]\nport=COM20\nlist=a.csv\n",
         "2: port: COM1 ... COM19, a device path or tcp://HOST:PORT, not 'COM20'"},
        {"bad gateway", "[bus/a]\nport=tcp://host\nlist=a.csv\n",
         "2: port: COM1 ... COM19, a device path or tcp://HOST:PORT, not 'tcp://host'"},
        {"bad baud", bus + "baud=2500\n",
         "4: baud: one of 300, 600, 1200, 2400, 4800, 9600, 19200, 38400"},
        {"bad interval", bus + "interval=0\n", "4: interval: seconds, 1 or more"},
        {"bad addressing", bus + "addressing=tertiary\n", "4: addressing: primary or secondary"},
        {"bad timing", bus + "timing=slow\n", "4: timing: standard or fast"},
        {"bad broker port", "[mqtt]\nport=70000\n" + bus, "2: port: a number 1 ... 65535"},
        {"bad queue", "[mqtt]\nqueue=-5\n" + bus, "2: queue: a number 1 ... 10000000"},
        {"unreadable password", "[mqtt]\npassword_file=gone\n" + bus,
         "2: password_file '<dir>/gone' cannot be read"},
        {"two buses one port", bus + "[bus/b]\nport=COM3\nlist=a.csv\n",
         "5: port COM3 is bus 'a''s port already"},
        {"two gateways one port",
         "[bus/a]\nport=tcp://GW:1\nlist=a.csv\n[bus/b]\nport=tcp://gw:1\nlist=a.csv\n",
         "5: port tcp://gw:1 is bus 'a''s port already"},
        {"bus name not a topic level", "[bus/a+b]\nport=COM3\nlist=a.csv\n",
         "1: bus name 'a+b': letters, digits, - _ . only (it is a topic level)"},
    };
    for (const BadConfig& bad : cases) {
        // The folder is emptied and made anew for each case, so no file of the case before is left
        // in it.
        FleetFiles files;
        files.Write("a.csv", kTwoMeters);
        const std::string path = files.Write("fleet.ini", bad.ini);
        std::string expected = path + ":" + bad.error;
        // Joining an empty name leaves a slash at the end of the path. It is cut off below, since
        // the expected texts bring their own slash after <dir>.
        const std::string dir = files.Path("");
        // One replacement is enough, as no error in this table holds <dir> more than once; 5 is
        // the length of the mark.
        if (const auto at = expected.find("<dir>"); at != std::string::npos) {
            expected.replace(at, 5, dir.substr(0, dir.size() - 1));
        }
        const ConfigReading reading = ReadConfig(path);
        EXPECT_FALSE(reading.config) << bad.what;
        EXPECT_EQ(reading.error, expected) << bad.what;
        EXPECT_EQ(reading.error.find('\n'), std::string::npos) << bad.what;
    }
}

TEST(FleetConfig, ListRowsThatCannotBeReadNameTheListLine) {
    struct Case {
        const char* what;
        const char* addressing;
        std::string rows;
        std::string error;
    };
    // A repeated meter is reported at its second row. The addressing decides what a row must have:
    // the primary case fails on an address that is no number, the secondary one on an empty
    // manufacturer although its primary address is good.
    const std::vector<Case> cases = {
        {"twice", "primary",
         "1,\"12345678\",\"ABC\",1,4,\"\"\r\n1,\"12345678\",\"ABC\",1,4,\"\"\r\n",
         "3: meter 12345678.ABC.01.04 is listed twice"},
        {"no address", "primary", "x,\"\",\"\",\"\",\"\",\"\"\r\n",
         "2: primary address 'x' is not 0 ... 255"},
        {"secondary without manufacturer", "secondary", "1,\"12345678\",\"\",1,4,\"\"\r\n",
         "2: no whole secondary address (identification, manufacturer, version, medium), which "
         "secondary addressing needs"},
    };
    for (const Case& c : cases) {
        FleetFiles files;
        const std::string list = files.Write("a.csv", FleetFiles::List(c.rows));
        const ConfigReading reading = ReadConfig(files.Write(
            "fleet.ini",
            std::string("[bus/a]\nport=COM1\nlist=a.csv\naddressing=") + c.addressing + "\n"));
        EXPECT_FALSE(reading.config) << c.what;
        // The error starts with the path of the list and not with that of the ini, because the
        // fault is in a row.
        EXPECT_EQ(reading.error, list + ":" + c.error) << c.what;
    }
}

// COM1 and COM2 stand for converters present now; a link of /dev/serial/by-id names one too.
TEST(FleetConfig, OneDeviceByTwoNamesIsOnePort) {
    struct Case {
        const char* what;
        std::string secondPort;  // <dir> for the test's folder
        std::string error;       // empty: the buses are apart
    };
    const std::vector<Case> cases = {
        {"COMn and its device", "<dir>/ttyUSB0", "5: port <dir>/ttyUSB0 is bus 'a''s port already"},
        {"COMn and a link to its device", "<dir>/by-id/usb-converter",
         "5: port <dir>/by-id/usb-converter (<dir>/ttyUSB0) is bus 'a''s port already"},
        {"another COMn of the same device", "COM3",
         "5: port COM3 (<dir>/ttyUSB0) is bus 'a''s port already"},
        {"the other converter", "COM2", ""},
        {"a COMn with nothing behind it", "COM4", ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        FleetFiles files;
        files.Write("a.csv", kTwoMeters);
        // A file name of its own: QSettings keeps what it read of a path.
        const std::string ini = "fleet" + std::to_string(++n) + ".ini";
        const std::string dir = files.Path("").substr(0, files.Path("").size() - 1);
        // Replaces each <dir>, since the expected error for the link holds two: the link as
        // written and the device it leads to.
        const auto withDir = [&dir](std::string text) {
            for (auto at = text.find("<dir>"); at != std::string::npos; at = text.find("<dir>")) {
                text.replace(at, 5, dir);
            }
            return text;
        };
        // Empty plain files play the devices, so the test needs no converter plugged in.
        files.Write("ttyUSB0", "");
        files.Write("ttyUSB1", "");
        std::filesystem::create_directory(dir + "/by-id");
        // The folder has to exist before the link can be made in it. Following the link gives
        // ttyUSB0, the same device that COM1 has.
        std::filesystem::create_symlink(dir + "/ttyUSB0", dir + "/by-id/usb-converter");
        // Takes the place of the machine's own COM assignment: 1 and 3 share ttyUSB0, 2 has
        // ttyUSB1, and any other number gives an empty string for no device. COM4 therefore has no
        // device that could clash with bus a.
        const ComDeviceOf devices = [&dir](int port) -> std::string {
            return port == 1 || port == 3 ? dir + "/ttyUSB0" : port == 2 ? dir + "/ttyUSB1" : "";
        };
        const std::string path = files.Write(
            ini, withDir("[bus/a]\nport=COM1\nlist=a.csv\n[bus/b]\nport=" + c.secondPort +
                         "\nlist=a.csv\n"));
        const ConfigReading reading = ReadConfig(path, devices);
        if (c.error.empty()) {
            EXPECT_TRUE(reading.config) << c.what << ": " << reading.error;
        } else {
            EXPECT_FALSE(reading.config) << c.what;
            EXPECT_EQ(reading.error, path + ":" + withDir(c.error)) << c.what;
        }
    }
}

TEST(FleetConfig, AMissingFileIsOneLineToo) {
    const ConfigReading reading = ReadConfig("/nonexistent/fleet.ini");
    EXPECT_FALSE(reading.config);
    EXPECT_EQ(reading.error, "/nonexistent/fleet.ini:1: cannot be read");
}

}  // namespace
}  // namespace qexconf::fleet
