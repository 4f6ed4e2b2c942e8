#pragma once

#include <ctime>
#include <optional>
#include <string>

#include "decode/decoder.h"

namespace qexconf {

// Lines of the measurement log file in UTF-8, each ending in "\n"; the file writer turns
// them into ISO 8859-1 and CR LF. Date and time come from the caller (the local clock),
// formatted "%d.%m.%y,%H:%M:%S".

// The header: always ten counters, 36 columns.
std::string MeasurementLogHeader();

// The line of a pulse-counter answer: date, time, primary address, identification,
// manufacturer, then per counter read its reading, momentary value and pulse constant,
// then the storage interval (36 fields for a PX-40A, 15 for a PX-7T).
std::string PulseCounterLogLine(const Identification& identification, const PulseCounterData& data,
                                const std::tm& time);

// The line of a NOXA answer: date, time, primary address, identification, manufacturer,
// then the six values of phases 1, 2, 3, each followed by ",".
std::string NoxaLogLine(const Identification& identification, const NoxaData& data,
                        const std::tm& time);

// A request without answer: date and time only.
std::string TimeoutLogLine(const std::tm& time);

// The line an answer adds to the log: one for the maker's meters, none for generic ones.
std::optional<std::string> MeasurementLogLine(const DecodedResponse& response, const std::tm& time);

}  // namespace qexconf
