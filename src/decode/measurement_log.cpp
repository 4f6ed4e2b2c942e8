/*
 * Builds the comma-separated lines of the measurement log and writes them to its file. Lines stay
 * UTF-8 with LF until FileBytes converts them just before writing. Whether logging is on rests on
 * the stored path alone: Start sets it once the header is written, and appending does nothing
 * while it is empty. When the file can't be opened or written for an append, the error callback
 * runs and the log switches itself off until the next Start.
 */
#include "decode/measurement_log.h"

#include <cstdio>

#include "decode/latin1.h"

namespace qexconf {

namespace {

constexpr int kLoggedCounters = 10;

// LF becomes CR LF; a CR LF already there stays one.
std::string FileBytes(const std::string& utf8) {
    const std::string latin1 = Utf8ToLatin1(utf8);
    std::string bytes;
    bytes.reserve(latin1.size() + 2);
    for (std::size_t i = 0; i < latin1.size(); ++i) {
        if (latin1[i] == '\n' && (i == 0 || latin1[i - 1] != '\r')) {
            bytes.push_back('\r');
        }
        bytes.push_back(latin1[i]);
    }
    return bytes;
}

// Writes the bytes and closes the file; false when any step failed.
bool WriteAndClose(std::FILE* file, const std::string& bytes) {
    // Buffered data may fail only at the flush or the close, so all three results count.
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    ok = std::fflush(file) == 0 && ok;
    // fclose stands left of &&, so the file is closed even after a failed write; the other way
    // round its handle would leak.
    return std::fclose(file) == 0 && ok;
}

std::string TwoDigits(int value) {
    std::string text = std::to_string(value);
    if (text.size() < 2) {
        text.insert(text.begin(), '0');
    }
    return text;
}

// "%d.%m.%y,%H:%M:%S"
std::string DateAndTime(const std::tm& time) {
    // tm_year 116 gives 2016 and so "16"; adding 100 before the second modulo keeps a negative
    // remainder out of the text.
    const int year = ((time.tm_year + 1900) % 100 + 100) % 100;
    return TwoDigits(time.tm_mday) + "." + TwoDigits(time.tm_mon + 1) + "." + TwoDigits(year) +
           "," + TwoDigits(time.tm_hour) + ":" + TwoDigits(time.tm_min) + ":" +
           TwoDigits(time.tm_sec);
}

// The five fields every line of a maker's meter starts with, each followed by ",".
std::string CommonStart(const Identification& identification, const std::tm& time) {
    // DateAndTime brings a comma of its own, so these four parts make five fields.
    return DateAndTime(time) + "," + std::to_string(identification.primaryAddress) + "," +
           identification.secondaryAddress + "," + identification.manufacturer + ",";
}

}  // namespace

std::string MeasurementLogHeader() {
    std::string header = "Datum,Zeit,Prim\u00E4r,Sekund\u00E4r,Hersteller,";
    // Ten groups whatever the meter: 5 + 10 * 3 + 1 = 36 columns.
    for (int i = 1; i <= kLoggedCounters; ++i) {
        const std::string n = std::to_string(i);
        header += "Z\u00E4hlerstand" + n + ",Momentanwert" + n + ",Impulskonstante" + n + ",";
    }
    return header + "Speicherintervall\n";
}

std::string PulseCounterLogLine(const Identification& identification, const PulseCounterData& data,
                                const std::tm& time) {
    std::string line = CommonStart(identification, time);
    // The line is not filled up to ten counters: three give 5 + 3 * 3 + 1 = 15 fields, with the
    // interval right behind the last counter.
    for (const CounterValues& counter : data.counters) {
        line +=
            counter.meterReading + "," + counter.momentaryValue + "," + counter.pulseConstant + ",";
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

LogFileResult MeasurementLogFile::Start(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    // Returns before the path is touched, so a log already running goes on.
    if (file == nullptr) {
        return LogFileResult::NotOpened;
    }
    if (!WriteAndClose(file, FileBytes(MeasurementLogHeader()))) {
        return Reported(LogFileResult::WriteError);
    }
    m_strLogFile = path;
    return LogFileResult::Written;
}

LogFileResult MeasurementLogFile::AppendAnswer(const DecodedResponse& response,
                                               const std::tm& time) {
    if (!IsOn()) {
        return LogFileResult::NotSet;
    }
    // A generic meter has no line, so NotSet can come back while logging is on.
    const auto line = MeasurementLogLine(response, time);
    return line ? AppendLine(*line) : LogFileResult::NotSet;
}

LogFileResult MeasurementLogFile::AppendMissingAnswer(const std::tm& time) {
    return AppendLine(TimeoutLogLine(time));
}

LogFileResult MeasurementLogFile::AppendLine(const std::string& utf8Line) {
    if (!IsOn()) {
        return LogFileResult::NotSet;
    }
    // "r+b" opens for writing without creating the file.
    std::FILE* file = std::fopen(m_strLogFile.c_str(), "r+b");
    if (file == nullptr) {
        // Deleted or made read-only since "Loggen": every later line would be lost unseen
        // while the operator trusts the log, so the log ends with one message.
        if (m_OnWriteError) {
            m_OnWriteError();
        }
        // Comes after the callback, which can therefore still read the path.
        Stop();
        return LogFileResult::NotOpened;
    }
    // "r+b" starts at the beginning of the file; without the seek the line would overwrite the
    // header.
    if (std::fseek(file, 0, SEEK_END) != 0) {
        // WriteAndClose is not reached on this path, so the file is closed here.
        std::fclose(file);
        return Reported(LogFileResult::WriteError);
    }
    return Reported(WriteAndClose(file, FileBytes(utf8Line)) ? LogFileResult::Written
                                                             : LogFileResult::WriteError);
}

LogFileResult MeasurementLogFile::Reported(LogFileResult result) {
    if (result == LogFileResult::WriteError) {
        // The constructor's default is an empty std::function, which throws when called.
        if (m_OnWriteError) {
            m_OnWriteError();
        }
        // Later appends return NotSet, so a failure is reported once and not again at every line.
        Stop();
    }
    return result;
}

}  // namespace qexconf
