#include "decode/measurement_log.h"

namespace qexconf {

namespace {

constexpr int kLoggedCounters = 10;

std::string TwoDigits(int value) {
    std::string text = std::to_string(value);
    if (text.size() < 2) {
        text.insert(text.begin(), '0');
    }
    return text;
}

// "%d.%m.%y,%H:%M:%S"
std::string DateAndTime(const std::tm& time) {
    const int year = ((time.tm_year + 1900) % 100 + 100) % 100;
    return TwoDigits(time.tm_mday) + "." + TwoDigits(time.tm_mon + 1) + "." + TwoDigits(year) +
           "," + TwoDigits(time.tm_hour) + ":" + TwoDigits(time.tm_min) + ":" +
           TwoDigits(time.tm_sec);
}

// The five fields every line of a maker's meter starts with, each followed by ",".
std::string CommonStart(const Identification& identification, const std::tm& time) {
    return DateAndTime(time) + "," + std::to_string(identification.primaryAddress) + "," +
           identification.secondaryAddress + "," + identification.manufacturer + ",";
}

}  // namespace

std::string MeasurementLogHeader() {
    std::string header = "Datum,Zeit,Prim\u00E4r,Sekund\u00E4r,Hersteller,";
    for (int i = 1; i <= kLoggedCounters; ++i) {
        const std::string n = std::to_string(i);
        header += "Z\u00E4hlerstand" + n + ",Momentanwert" + n + ",Impulskonstante" + n + ",";
    }
    return header + "Speicherintervall\n";
}

std::string PulseCounterLogLine(const Identification& identification, const PulseCounterData& data,
                                const std::tm& time) {
    std::string line = CommonStart(identification, time);
    for (int k = 0; k < data.countersRead; ++k) {
        const CounterRow& row = data.rows[static_cast<std::size_t>(k)];
        line += row.meterReading + "," + row.momentaryValue + "," + row.pulseConstant + ",";
    }
    return line + std::to_string(data.storageInterval) + "\n";
}

std::string NoxaLogLine(const Identification& identification, const NoxaData& data,
                        const std::tm& time) {
    std::string line = CommonStart(identification, time);
    for (const auto& phase : data.phases) {
        for (const std::string& value : phase) {
            line += value + ",";
        }
    }
    return line + "\n";
}

std::string TimeoutLogLine(const std::tm& time) {
    return DateAndTime(time) + "\n";
}

std::optional<std::string> MeasurementLogLine(const DecodedResponse& response,
                                              const std::tm& time) {
    if (response.pulseCounter) {
        return PulseCounterLogLine(response.identification, *response.pulseCounter, time);
    }
    if (response.noxa) {
        return NoxaLogLine(response.identification, *response.noxa, time);
    }
    return std::nullopt;
}

}  // namespace qexconf
