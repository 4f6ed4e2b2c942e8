#pragma once

#include <ctime>
#include <functional>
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

enum class LogFileResult { NotSet, NotOpened, Written, WriteError };

// The measurement log file: on from Start (file emptied, header written) until Stop. Each
// line is written by its own open, write and close, so other programs can read the file
// between two polls. The file is a Windows text file: ISO 8859-1, every line ending in CR LF.
class MeasurementLogFile {
public:
    // onWriteError is called for every header or line that could not be written; the
    // window shows "CFileException" then.
    explicit MeasurementLogFile(std::function<void()> onWriteError = {})
        : m_OnWriteError(std::move(onWriteError)) {}

    // Creates the file (an existing one is emptied) and writes the header. Only a written
    // header switches logging on; otherwise the earlier state stays.
    LogFileResult Start(const std::string& path);
    void Stop() { m_strLogFile.clear(); }
    bool IsOn() const { return !m_strLogFile.empty(); }

    // The line of an answer of the maker's meters (none for other meters).
    LogFileResult AppendAnswer(const DecodedResponse& response, const std::tm& time);
    // The line of a request that got no answer: date and time only.
    LogFileResult AppendMissingAnswer(const std::tm& time);
    // Appends one line while logging is on. A file that has gone missing stays missing:
    // only Start creates it (NotOpened, nothing reported).
    LogFileResult AppendLine(const std::string& utf8Line);

    // The file lines go to; empty while logging is off.
    std::string m_strLogFile;

private:
    LogFileResult Reported(LogFileResult result);

    std::function<void()> m_OnWriteError;
};

}  // namespace qexconf
