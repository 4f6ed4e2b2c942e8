/*
 * Checks what is derived from a meter's records for MQTT discovery: the classes of a sensor, the
 * retained config of each record, and whether a config found on the broker belongs to a given bus.
 * The classes depend on unit, register and medium and return in the JSON payload of the config.
 * The state_topic in that payload is also what ties a config to its bus later on.
 */
#include "discovery.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace qexconf::fleet {
namespace {

// Builds the smallest record that has a number. A test passes a register only where storage,
// tariff or function matters.
PayloadRecord Numbered(std::string unit, RecordRegister where = {}) {
    PayloadRecord record;
    record.number = 1;
    record.unit = std::move(unit);
    record.where = where;
    return record;
}

TEST(FleetDiscovery, ClassesFollowUnitRegisterAndMedium) {
    struct Case {
        PayloadRecord record;
        std::uint8_t medium;
        std::string deviceClass;
        std::string stateClass;
    };
    // Has a time but neither number nor unit, so both classes must stay empty.
    PayloadRecord date;
    date.iso = "2026-12-15";
    // A tariff register still counts as total_increasing, but storage 1 or a maximum loses the
    // state class and keeps the device class. For m^3 the medium decides: 0x07 and 0x16 give
    // water, 0x03 gas and 0x04 volume. A unit without a class, such as bar, gives two empty
    // strings. The degree sign and its C are separate literals because C is a hex digit and would
    // be read as part of the escape.
    const std::vector<Case> cases = {
        {Numbered("Wh"), 0x04, "energy", "total_increasing"},
        {Numbered("Wh", {.storage = 1}), 0x04, "energy", ""},
        {Numbered("Wh", {.tariff = 2}), 0x04, "energy", "total_increasing"},
        {Numbered("Wh", {.function = RecordFunction::Maximum}), 0x04, "energy", ""},
        {Numbered("m^3"), 0x07, "water", "total_increasing"},
        {Numbered("m^3"), 0x16, "water", "total_increasing"},
        {Numbered("m^3"), 0x03, "gas", "total_increasing"},
        {Numbered("m^3"), 0x04, "volume", "total_increasing"},
        {Numbered("W"), 0x02, "power", "measurement"},
        {Numbered("m^3/h"), 0x04, "volume_flow_rate", "measurement"},
        {Numbered("\xC2\xB0"
                  "C"),
         0x04, "temperature", "measurement"},
        {Numbered("K"), 0x04, "temperature", "measurement"},
        {Numbered("V"), 0x02, "voltage", "measurement"},
        {Numbered("A"), 0x02, "current", "measurement"},
        {Numbered("bar"), 0x04, "", ""},
        {date, 0x04, "", ""},
    };
    for (const Case& c : cases) {
        const SensorClass sensor = SensorClassOf(c.record, c.medium);
        EXPECT_EQ(sensor.deviceClass, c.deviceClass) << c.record.unit;
        EXPECT_EQ(sensor.stateClass, c.stateClass) << c.record.unit;
    }
}

TEST(FleetDiscovery, OneRetainedConfigPerRecordTheMeterReturned) {
    MqttSettings mqtt;
    mqtt.prefix = "haus";
    const std::string bus = "keller-a";
    ListedMeter meter;
    meter.key = "12345678.ABC.01.07";
    meter.name = "Wasser Keller";
    const Identification id{1, "12345678", "ABC", 1, 7};
    PayloadRecord volume = Numbered("m^3");
    volume.quantity = volume.description = "Volume";
    PayloadRecord date;
    date.iso = "2026-12-15";
    date.quantity = date.description = "Time Point";
    const std::vector<PayloadRecord> records = {volume, date};
    // FlatKeys names the records, volume_m3 for Volume in m^3. That key comes back in the topic,
    // the unique_id and the value_template, so the three must agree.
    const auto configs = DiscoveryConfigs({mqtt, bus, meter, id}, records, FlatKeys(records));

    ASSERT_EQ(configs.size(), 2U);
    // Dots of the meter key become underscores in the topic, where discovery allows none in a node
    // name; the unique_id below keeps them.
    EXPECT_EQ(configs[0].topic, "homeassistant/sensor/qexconf_12345678_ABC_01_07/volume_m3/config");
    const QJsonObject first =
        QJsonDocument::fromJson(QByteArray::fromStdString(configs[0].payload)).object();
    EXPECT_EQ(first["unique_id"].toString().toStdString(), "qexconf_12345678.ABC.01.07_volume_m3");
    EXPECT_EQ(first["state_topic"].toString().toStdString(), "haus/keller-a/12345678.ABC.01.07");
    EXPECT_EQ(first["value_template"].toString().toStdString(), "{{ value_json.volume_m3 }}");
    // The unit is published as a cubic metre sign in UTF-8, not as the m^3 of the record.
    EXPECT_EQ(first["unit_of_measurement"].toString().toStdString(), "m\xC2\xB3");
    // Medium 7 makes this water and also gives the model name below; with medium 4 the same record
    // would be volume.
    EXPECT_EQ(first["device_class"].toString().toStdString(), "water");
    EXPECT_EQ(first["state_class"].toString().toStdString(), "total_increasing");
    EXPECT_EQ(first["availability_topic"].toString().toStdString(), "haus/status");
    const QJsonObject device = first["device"].toObject();
    EXPECT_EQ(device["identifiers"].toArray()[0].toString().toStdString(),
              "qexconf_12345678.ABC.01.07");
    EXPECT_EQ(device["manufacturer"].toString().toStdString(), "ABC");
    EXPECT_EQ(device["model"].toString().toStdString(), "Water");
    EXPECT_EQ(device["sw_version"].toString().toStdString(), "1");
    EXPECT_EQ(device["name"].toString().toStdString(), "Wasser Keller");
    EXPECT_EQ(first["origin"].toObject()["name"].toString().toStdString(), "qexconf-fleet");

    const QJsonObject second =
        QJsonDocument::fromJson(QByteArray::fromStdString(configs[1].payload)).object();
    // A record without unit and classes leaves these keys out altogether instead of sending empty
    // strings.
    EXPECT_FALSE(second.contains("unit_of_measurement"));
    EXPECT_FALSE(second.contains("device_class"));
    EXPECT_FALSE(second.contains("state_class"));
}

TEST(FleetDiscovery, OnlyConfigsOfTheBusItselfAreItsOwn) {
    MqttSettings mqtt;
    const std::string topic = "homeassistant/sensor/qexconf_p5/energy_wh/config";
    // A match returns the node part of the topic, anything else an empty optional. Both the
    // discovery prefix of the topic and the prefix and bus in state_topic have to fit. Bus "ab" is
    // tried because "qexconf/ab/p5" also begins with "qexconf/a": the bus name must match as a
    // whole topic level.
    EXPECT_EQ(OwnConfigNode(mqtt, "a", topic, R"({"state_topic":"qexconf/a/p5"})"), "qexconf_p5");
    EXPECT_FALSE(OwnConfigNode(mqtt, "a", topic, R"({"state_topic":"qexconf/ab/p5"})"));
    EXPECT_FALSE(OwnConfigNode(mqtt, "a", topic, R"({"state_topic":"other/a/p5"})"));
    EXPECT_FALSE(OwnConfigNode(mqtt, "a", "elsewhere/sensor/qexconf_p5/x/config",
                               R"({"state_topic":"qexconf/a/p5"})"));
}

}  // namespace
}  // namespace qexconf::fleet
