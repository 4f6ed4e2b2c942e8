/*
 * Checks the text that readings, health reports and read requests turn into: flat keys, JSON
 * objects, number formatting, topics and status strings. The tests fill plain structs by hand and
 * pass them straight to the functions under test, so neither a bus nor a broker is involved. JSON
 * results are parsed back with Qt and compared field by field, which leaves key order and spacing
 * open. FlatKeys comes before ReadingJson, which takes its result alongside the same records.
 */
#include "payloads.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <limits>

namespace qexconf::fleet {
namespace {

// The number is preset to 1, so a test that needs a record without a numeric value has to reset
// it. The description is copied from the record's own field, because the parameter has already
// been moved from by then.
PayloadRecord Record(std::string quantity, std::string unit, RecordRegister where = {}) {
    PayloadRecord record;
    record.quantity = std::move(quantity);
    record.description = record.quantity;
    record.unit = std::move(unit);
    record.where = where;
    record.number = 1;
    return record;
}

// A parse error is reported together with the text but does not end the test. The object returned
// is then empty, so later lookups see missing values.
QJsonObject Parse(const std::string& json) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(json), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << json;
    return document.object();
}

TEST(FleetPayloads, FlatKeysNameQuantityUnitAndRegister) {
    // The degree sign stands in a literal of its own because a hex escape takes in every hex digit
    // that follows: "\xB0C" would be read as one escape. The last entry has neither quantity nor
    // unit and is expected to fall back to the key "record".
    const std::vector<PayloadRecord> records = {
        Record("Energy", "Wh"),
        Record("Volume", "m^3"),
        Record("Flow Temperature",
               "\xC2\xB0"
               "C"),
        Record("Energy", "Wh", {.storage = 1}),
        Record("Power", "W", {.tariff = 2}),
        Record("Volume", "m^3", {.subunit = 1}),
        Record("Flow Temperature",
               "\xC2\xB0"
               "C",
               {.function = RecordFunction::Maximum}),
        Record("Volume Flow", "m^3/h"),
        Record("Fabrication", ""),
        Record("Fabrication", ""),
        Record("Fabrication", ""),
        Record("", ""),
    };
    // Only the flag is set here, and the key is still expected to be "manufacturer_data" rather
    // than the fallback "record" of the unnamed entry before it.
    PayloadRecord maker;
    maker.manufacturerData = true;
    std::vector<PayloadRecord> all = records;
    all.push_back(maker);
    // One key per record, in the same order. A repeated key is numbered from its second use, so
    // three equal records give fabrication, fabrication_2 and fabrication_3, while records that
    // differ in their register are told apart by a suffix such as _storage_1.
    EXPECT_EQ(FlatKeys(all), (std::vector<std::string>{
                                 "energy_wh", "volume_m3", "flow_temperature_c",
                                 "energy_wh_storage_1", "power_w_tariff_2", "volume_m3_subunit_1",
                                 "flow_temperature_c_maximum", "volume_flow_m3_h", "fabrication",
                                 "fabrication_2", "fabrication_3", "record", "manufacturer_data"}));
}

TEST(FleetPayloads, ReadingCarriesValuesWithTheirFullPrecision) {
    ReadingPayload reading;
    reading.bus = "keller-a";
    reading.identification = {5, "12345678", "ABC", 0x21, 0x07};
    reading.timestamp = "2026-12-15T10:00:00.000+01:00";
    reading.complete = false;
    reading.parts = 2;
    PayloadRecord real = Record("Volume", "m^3");
    // As a double this sum is 0.30000000000000004, while the text says 0.300. The exact
    // comparisons below therefore hold only if the value is taken from the number and keeps all
    // its digits.
    real.number = 0.1 + 0.2;
    real.text = "0.300";
    PayloadRecord big = Record("Energy", "Wh");
    big.number = 1e8;
    PayloadRecord date = Record("Time Point", "");
    // With no number, the flat value has to come from a string. Here both iso and text are set and
    // iso is expected to win; the customer record below has only its text.
    date.number.reset();
    date.iso = "2026-12-15T10:00";
    date.text = "15.12.26 10:00";
    PayloadRecord text = Record("Customer", "");
    text.number.reset();
    text.text = "Haus \"3\"";
    PayloadRecord nan = Record("Power", "W", {.storage = 1});
    // JSON has no way to write NaN as a number, so the flat value is expected to be the display
    // text "----".
    nan.number = std::numeric_limits<double>::quiet_NaN();
    nan.text = "----";
    reading.records = {real, big, date, text, nan};

    const QJsonObject json = Parse(ReadingJson(reading, FlatKeys(reading.records)));
    EXPECT_EQ(json["id"].toString().toStdString(), "12345678");
    EXPECT_EQ(json["manufacturer"].toString().toStdString(), "ABC");
    EXPECT_EQ(json["version"].toInt(), 0x21);
    EXPECT_EQ(json["medium"].toInt(), 7);
    EXPECT_EQ(json["mediumText"].toString().toStdString(), "Water");
    EXPECT_EQ(json["address"].toInt(), 5);
    EXPECT_EQ(json["bus"].toString().toStdString(), "keller-a");
    EXPECT_EQ(json["timestamp"].toString().toStdString(), "2026-12-15T10:00:00.000+01:00");
    EXPECT_FALSE(json["complete"].toBool());
    EXPECT_EQ(json["parts"].toInt(), 2);
    EXPECT_EQ(json["volume_m3"].toDouble(), 0.1 + 0.2);
    EXPECT_EQ(json["energy_wh"].toDouble(), 1e8);
    EXPECT_EQ(json["time_point"].toString().toStdString(), "2026-12-15T10:00");
    EXPECT_EQ(json["customer"].toString().toStdString(), "Haus \"3\"");
    EXPECT_EQ(json["power_w_storage_1"].toString().toStdString(), "----");
    const QJsonArray records = json["records"].toArray();
    // Ends the test on a wrong count, since the checks below pick records by position.
    ASSERT_EQ(records.size(), 5);
    const QJsonObject first = records[0].toObject();
    EXPECT_EQ(first["value"].toDouble(), 0.1 + 0.2);
    EXPECT_EQ(first["unit"].toString().toStdString(), "m^3");
    EXPECT_EQ(first["text"].toString().toStdString(), "0.300");
    EXPECT_EQ(first["function"].toString().toStdString(), "instantaneous");
    EXPECT_EQ(records[4].toObject()["storage"].toInt(), 1);
}

TEST(FleetPayloads, NumbersKeepTheirDigitsAndCountsStayIntegers) {
    // This value needs all 17 significant digits to survive being read back, whereas 543.21 on the
    // next line must not gain any. One fixed number of digits would not serve both.
    EXPECT_EQ(JsonNumber(0.1 + 0.2), "0.30000000000000004");
    EXPECT_EQ(JsonNumber(543.21), "543.21");
    EXPECT_EQ(JsonNumber(100000000), "100000000");
    EXPECT_EQ(JsonNumber(-12), "-12");
    EXPECT_EQ(JsonNumber(1.5e300), "1.5e+300");
    EXPECT_EQ(JsonNumber(std::nan("")), "null");
}

TEST(FleetPayloads, ReadRequestsAreTakenOnlyFromTheirBus) {
    // The + is MQTT's wildcard for exactly one topic level. ReadRequestKey does the reverse and
    // returns what stood at that level.
    EXPECT_EQ(ReadRequestFilter("q", "a"), "q/a/+/read");
    EXPECT_EQ(ReadRequestKey("q", "a", "q/a/12345678.ABC.01.07/read"), "12345678.ABC.01.07");
    EXPECT_EQ(ReadRequestKey("q", "a", "q/a/p5/read"), "p5");
    // Each topic differs in one respect: another bus, no key level, an empty key, a level too
    // many, another ending, another prefix. The empty key needs its own check because + also
    // matches an empty level.
    for (const char* topic : {"q/b/p5/read", "q/a/read", "q/a//read", "q/a/p5/x/read",
                              "q/a/p5/status", "x/a/p5/read"}) {
        EXPECT_FALSE(ReadRequestKey("q", "a", topic)) << topic;
    }
}

TEST(FleetPayloads, StatusSaysWhyAReadoutEndedEarly) {
    Readout readout;
    // Two parts are held, so the one that ended the readout would have been part 3. The expected
    // reasons name that number, or 2 for the last part that arrived.
    readout.parts = {{0x68}, {0x68}};
    const std::vector<std::pair<ReadoutEnd, std::string>> cases = {
        {ReadoutEnd::Whole, ""},
        {ReadoutEnd::NoAnswer, "part 3 missing"},
        {ReadoutEnd::Garbled, "part 3 garbled"},
        {ReadoutEnd::OtherMeter, "part 3 from another meter"},
        {ReadoutEnd::Repeated, "part 3 repeats part 2"},
        {ReadoutEnd::TooManyParts, "more than 16 telegrams"},
        {ReadoutEnd::Interrupted, "interrupted after part 2"},
    };
    for (const auto& [end, reason] : cases) {
        readout.end = end;
        EXPECT_EQ(IncompleteReason(readout), reason);
    }
    EXPECT_EQ(StatusText(ReadStatus::Ok), "ok");
    EXPECT_EQ(StatusText(ReadStatus::NoAnswer), "no answer");
    EXPECT_EQ(StatusText(ReadStatus::Garbled), "garbled");
    EXPECT_EQ(StatusText(ReadStatus::Incomplete, "part 3 missing"), "incomplete: part 3 missing");
}

TEST(FleetPayloads, HealthIsOneJsonObject) {
    // The four outcomes add up to the meters: 2 + 1 + 0 + 1 = 4.
    const CycleHealth health{.meters = 4,
                             .answered = 2,
                             .noAnswer = 1,
                             .garbled = 0,
                             .incomplete = 1,
                             .cycleSeconds = 12.3456,
                             .intervalSeconds = 900,
                             .overrun = true,
                             .started = "s",
                             .ended = "e",
                             .dropped = 3};
    const QJsonObject json = Parse(HealthJson(health));
    EXPECT_EQ(json["meters"].toInt(), 4);
    EXPECT_EQ(json["answered"].toInt(), 2);
    EXPECT_EQ(json["noAnswer"].toInt(), 1);
    EXPECT_EQ(json["incomplete"].toInt(), 1);
    // 12.3456 is expected to be rounded to three decimals, not cut off, which would give 12.345.
    EXPECT_EQ(json["cycleSeconds"].toDouble(), 12.346);
    EXPECT_EQ(json["intervalSeconds"].toInt(), 900);
    EXPECT_TRUE(json["overrun"].toBool());
    EXPECT_EQ(json["dropped"].toInt(), 3);
}

}  // namespace
}  // namespace qexconf::fleet
