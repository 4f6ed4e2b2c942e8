/*
 * Prints a decoded answer as text tables or as one line of JSON, and prepares typed hexadecimal
 * bytes for decoding. The PrintDecoded overloads feed one another: a raw buffer is decoded first,
 * a missing time is taken from the local clock, and the last one chooses between PrintText and
 * PrintJson. PrintRead uses the same two printers and adds how complete the readout was. Groups
 * the answer lacks are left out of the text but appear as null in the JSON. The time is only
 * passed through to the log lines, and no state is kept between calls.
 */
#include "decode_format.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ostream>

#include "commands/answer_display.h"
#include "decode/decoder.h"
#include "decode/measurement_log.h"
#include "link/frame.h"

namespace qexconf::cli {

namespace {

// Gives 0 to 15, or -1 for any other character, which ParseHexBytes uses as its test. Both cases
// work: 'b' and 'B' give 11.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    // tolower is undefined for negative values, which a plain char above 0x7F may be, hence the
    // cast.
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower >= 'a' && lower <= 'f') {
        return lower - 'a' + 10;
    }
    return -1;
}

// Characters, not bytes: the texts hold ° and ä.
std::size_t DisplayWidth(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        // In UTF-8 each byte after the first of a character has the form 10xxxxxx, which the mask
        // turns into 0x80. Skipping those counts "°C", three bytes, as 2.
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

std::string Padded(std::string_view text, std::size_t width) {
    std::string padded(text);
    // The comparison guards the unsigned subtraction, which would wrap to a huge count for a text
    // wider than the column. Such a text is left uncut.
    padded.append(width > DisplayWidth(text) ? width - DisplayWidth(text) : 0, ' ');
    return padded;
}

// Prints rows of cells as columns two blanks apart, trailing blanks removed.
void PrintTable(std::ostream& out, const std::vector<std::vector<std::string>>& rows,
                const std::string& indent = "  ") {
    std::vector<std::size_t> widths;
    for (const auto& row : rows) {
        // Rows may differ in length, so the list of widths grows to the longest row and never
        // shrinks.
        widths.resize(std::max(widths.size(), row.size()));
        for (std::size_t column = 0; column < row.size(); ++column) {
            widths[column] = std::max(widths[column], DisplayWidth(row[column]));
        }
    }
    for (const auto& row : rows) {
        std::string line = indent;
        for (std::size_t column = 0; column < row.size(); ++column) {
            // A column whose widest cell has 5 characters is filled to 7. The last cell of a row
            // gets width 0 and so no filling.
            line += Padded(row[column], column + 1 < row.size() ? widths[column] + 2 : 0);
        }
        // Needed for rows that end in empty cells. If the line holds nothing but blanks, npos + 1
        // is 0 and the whole line is erased.
        line.erase(line.find_last_not_of(' ') + 1);
        out << line << '\n';
    }
}

const char* EnabledText(bool enabled) {
    return enabled ? "enabled" : "disabled";
}

// Takes off one line end at most, so that the text output can set its own and the JSON string does
// not end in an escaped one.
std::string WithoutLineEnd(std::string line) {
    if (!line.empty() && line.back() == '\n') {
        line.pop_back();
    }
    return line;
}

// The position is the link to the data: name k labels row k of each phase, so the order must
// follow that of data.phases. A name too few would leave a null pointer at the end.
constexpr std::array<const char*, kNoxaPhaseValues> kPhaseJsonNames = {
    "energy", "activePower", "reactivePower", "voltage", "current", "phaseAngle"};
// Tied by position to the result of NoxaManufacturerRowValues in the same way.
constexpr std::array<const char*, kNoxaManufacturerRows> kManufacturerJsonNames = {
    "costCentre",  "softwareVersion", "bootloaderVersion", "rvmHardwareVersion",
    "temperature", "writeProtection", "hardwareVersion"};

void PrintPulseCounterText(std::ostream& out, const DecodedResponse& response,
                           const std::tm& time) {
    // Callers test the optional first; here it is taken as present.
    const PulseCounterData& data = *response.pulseCounter;
    out << "Pulse counter: " << PulseCounterCaption(data.model) << " ("
        << PulseCounterGroupTitle(data.model) << ")\n";
    out << "Write protection: " << data.writeProtected << " (write controls "
        << EnabledText(PulseCounterWritesOpen(data)) << ")\n";
    std::vector<std::vector<std::string>> rows = {
        {"", kCounterColumnTexts[0], kCounterColumnTexts[1], kCounterColumnTexts[2]}};
    for (std::size_t k = 0; k < data.counters.size(); ++k) {
        const CounterValues& counter = data.counters[k];
        rows.push_back({std::to_string(k + 1), counter.meterReading, counter.momentaryValue,
                        counter.pulseConstant});
    }
    // An answer without counters gets a sentence instead of a table that has only its heading.
    if (data.counters.empty()) {
        out << "Counters: none (the first record is not a 48-bit meter reading)\n";
    } else {
        PrintTable(out, rows);
    }
    out << "Storage interval: " << data.storageInterval << " s\n";
    out << "Log line: " << WithoutLineEnd(PulseCounterLogLine(response.identification, data, time))
        << '\n';
}

void PrintNoxaText(std::ostream& out, const DecodedResponse& response, const std::tm& time) {
    const NoxaData& data = *response.noxa;
    // A byte needs five characters here, "0xFF" and the terminator.
    char status[8];
    std::snprintf(status, sizeof status, "0x%02X", data.statusByte);
    out << "NOXA status byte: " << status << '\n';
    out << "Address " << std::to_string(response.identification.primaryAddress)
        << (data.isBaseAddress ? ": base address (S0, address, baud rate and restart enabled)\n"
                               : ": not a base address (S0, address, baud rate and restart "
                                 "disabled)\n");
    std::vector<std::vector<std::string>> phases = {{"", "Phase 1", "Phase 2", "Phase 3"}};
    // The data is stored by phase and printed by quantity, so each table row gathers the same
    // index from all three phases.
    for (std::size_t row = 0; row < kNoxaPhaseValueTexts.size(); ++row) {
        phases.push_back({kNoxaPhaseValueTexts[row], data.phases[0][row], data.phases[1][row],
                          data.phases[2][row]});
    }
    PrintTable(out, phases);
    out << "Herstellerdaten:\n";
    std::vector<std::vector<std::string>> manufacturer;
    const auto values = NoxaManufacturerRowValues(data);
    for (std::size_t row = 0; row < values.size(); ++row) {
        manufacturer.push_back({kNoxaManufacturerRowTexts[row], values[row]});
    }
    PrintTable(out, manufacturer);
    // Both branches are made strings because the conditional needs one common type. The JSON says
    // null where this says "none (0)".
    out << "Transformer ratio: "
        << (data.hasTransformerRatio ? std::to_string(data.transformerRatio)
                                     : std::string("none (0)"))
        << '\n';
    out << "Log line: " << WithoutLineEnd(NoxaLogLine(response.identification, data, time)) << '\n';
}

// notAnAnswer holds the control byte of a frame that is no meter's answer; when it is empty the
// frame was a regular RSP_UD.
std::string FrameFunction(const DecodedResponse& response) {
    return response.notAnAnswer ? LongFrameFunctionName(*response.notAnAnswer) : "RSP_UD";
}

void PrintText(std::ostream& out, const DecodedResponse& response, const std::tm& time) {
    const Identification& id = response.identification;
    // Ends here because nothing but the address would be meaningful below. The JSON has no such
    // exit: it prints the full object and tells the case by its "frame" member.
    if (response.notAnAnswer) {
        char control[8];
        std::snprintf(control, sizeof control, "%02X", *response.notAnAnswer);
        out << "Not a meter's answer: " << FrameFunction(response) << " (C = " << control
            << ") to address " << std::to_string(id.primaryAddress) << ", nothing decoded\n";
        return;
    }
    PrintTable(out,
               {{"Address:", std::to_string(id.primaryAddress)},
                {"Identification:", id.secondaryAddress},
                {"Manufacturer:", id.manufacturer},
                {"Version:", std::to_string(id.version)},
                {"Medium:", std::to_string(id.medium)},
                {"Kind:", MeterKindName(response.kind)}},
               "");
    if (response.records.empty()) {
        out << "Records: none\n";
    } else {
        std::vector<std::vector<std::string>> rows = {
            {"n", kRecordColumnTexts[0], kRecordColumnTexts[1], kRecordColumnTexts[2]}};
        for (const RecordRow& row : response.records) {
            rows.push_back({std::to_string(row.n), row.value, row.unit, row.description});
        }
        PrintTable(out, rows);
    }
    for (const std::string& note : AnswerNotes(response)) {
        out << note << '\n';
    }
    if (response.pulseCounter) {
        PrintPulseCounterText(out, response, time);
    }
    if (response.noxa) {
        PrintNoxaText(out, response, time);
    }
}

std::string JsonBool(bool value) {
    return value ? "true" : "false";
}

// Readings, momentary values and constants stay strings, exactly as the decoder wrote them.
// "writeProtected" is a number here but a boolean in NoxaJson, so a reader of the JSON cannot
// treat the two alike.
std::string PulseCounterJson(const DecodedResponse& response, const std::tm& time) {
    const PulseCounterData& data = *response.pulseCounter;
    std::string json = "{\"model\":" + JsonString(PulseCounterModelName(data.model)) +
                       ",\"caption\":" + JsonString(PulseCounterCaption(data.model)) +
                       ",\"groupTitle\":" + JsonString(PulseCounterGroupTitle(data.model)) +
                       ",\"writeProtected\":" + std::to_string(data.writeProtected) +
                       ",\"writeControlsEnabled\":" + JsonBool(PulseCounterWritesOpen(data)) +
                       ",\"counters\":[";
    for (std::size_t k = 0; k < data.counters.size(); ++k) {
        const CounterValues& counter = data.counters[k];
        // The comma goes before each element but the first, which leaves none at the end. The
        // std::string starts the chain, because two literals cannot be joined with +.
        json += std::string(k > 0 ? "," : "") +
                "{\"counter\":" + JsonString(std::to_string(k + 1)) +
                ",\"meterReading\":" + JsonString(counter.meterReading) +
                ",\"momentaryValue\":" + JsonString(counter.momentaryValue) +
                ",\"pulseConstant\":" + JsonString(counter.pulseConstant) + "}";
    }
    json += "],\"storageInterval\":" + std::to_string(data.storageInterval) + ",\"logLine\":" +
            JsonString(WithoutLineEnd(PulseCounterLogLine(response.identification, data, time))) +
            "}";
    return json;
}

std::string NoxaJson(const DecodedResponse& response, const std::tm& time) {
    const NoxaData& data = *response.noxa;
    std::string json = "{\"statusByte\":" + std::to_string(data.statusByte) +
                       ",\"writeProtected\":" + JsonBool(data.writeProtected) + ",\"address\":" +
                       JsonString(std::to_string(response.identification.primaryAddress)) +
                       ",\"baseAddress\":" + JsonBool(data.isBaseAddress) + ",\"phases\":[";
    // Phases are objects in an array without a number of their own; their place tells which phase
    // they are.
    for (std::size_t phase = 0; phase < data.phases.size(); ++phase) {
        json += phase > 0 ? ",{" : "{";
        for (std::size_t row = 0; row < kPhaseJsonNames.size(); ++row) {
            json += std::string(row > 0 ? "," : "") + JsonString(kPhaseJsonNames[row]) + ":" +
                    JsonString(data.phases[phase][row]);
        }
        json += "}";
    }
    json += "],\"manufacturerData\":{";
    const auto values = NoxaManufacturerRowValues(data);
    for (std::size_t row = 0; row < kManufacturerJsonNames.size(); ++row) {
        json += std::string(row > 0 ? "," : "") + JsonString(kManufacturerJsonNames[row]) + ":" +
                JsonString(values[row]);
    }
    json += "},\"transformerRatio\":" +
            (data.hasTransformerRatio ? std::to_string(data.transformerRatio) : "null");
    // Derived from the same data as the members above: which of the device's commands are open in
    // its present state.
    const NoxaCommandStates open = NoxaCommandStates::Of(data);
    json += ",\"enabled\":{\"writeProtectButton\":" + JsonBool(open.writeProtect) +
            ",\"resetCounters\":" + JsonBool(open.resetCounters) +
            ",\"s0Controls\":" + JsonBool(open.s0) +
            ",\"addressControls\":" + JsonBool(open.addressAndRestart) +
            ",\"ratioControls\":" + JsonBool(open.ratio) + "}";
    json += ",\"logLine\":" +
            JsonString(WithoutLineEnd(NoxaLogLine(response.identification, data, time))) + "}";
    return json;
}

// Shortest text that reads back as the same double; never NaN or infinity, which JSON lacks.
std::string JsonNumber(const std::optional<double>& number) {
    // Covers a record without a number as well as a value JSON cannot express.
    if (!number || !std::isfinite(*number)) {
        return "null";
    }
    // The longest shortest form of a double has 24 characters, so the conversion cannot run out of
    // room and its error code needs no test. to_chars writes no terminator, hence the end pointer
    // below. It picks the shorter notation: 100000 becomes 1e+05, which is valid JSON.
    char buffer[32];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, *number);
    return std::string(buffer, written.ptr);
}

// Returns a fragment with a leading comma, to be placed after another member. "number" is present
// for each record, "iso" only when the record has such a text.
std::string NumberJson(const RecordRow& row) {
    std::string json = ",\"number\":" + JsonNumber(row.number);
    if (!row.iso.empty()) {
        json += ",\"iso\":" + JsonString(row.iso);
    }
    return json;
}

// Also a fragment that starts with a comma. "manufacturerData" is null unless the record is marked
// as such, so an empty string there means marked but without bytes.
std::string RegisterJson(const RecordRow& row) {
    return ",\"storage\":" + std::to_string(row.where.storage) +
           ",\"tariff\":" + std::to_string(row.where.tariff) +
           ",\"subunit\":" + std::to_string(row.where.subunit) +
           ",\"function\":" + JsonString(RecordFunctionName(row.where.function)) +
           ",\"exponent\":" + std::to_string(row.exponent) + ",\"manufacturerData\":" +
           (row.manufacturerData ? JsonString(row.manufacturerBytes) : std::string("null"));
}

std::string ApplicationErrorJson(const DecodedResponse& response) {
    if (!response.applicationError) {
        return "null";
    }
    const ApplicationError& error = *response.applicationError;
    // Two kinds of null are possible: the whole member when no error was reported, and "code"
    // alone when an error came without one.
    return "{\"code\":" + (error.code ? std::to_string(*error.code) : std::string("null")) +
           ",\"text\":" + JsonString(ApplicationErrorText(error)) + "}";
}

std::string FixedStructureJson(const DecodedResponse& response) {
    if (!response.fixedStructure) {
        return "null";
    }
    const FixedStructure& fixed = *response.fixedStructure;
    return "{\"accessNumber\":" + std::to_string(fixed.accessNumber) +
           ",\"status\":" + std::to_string(fixed.status) +
           ",\"countersBinary\":" + JsonBool(fixed.countersBinary) +
           ",\"countersHistoric\":" + JsonBool(fixed.countersHistoric) + "}";
}

void PrintJson(std::ostream& out, const DecodedResponse& response, const std::tm& time,
               const std::string& more = {}) {
    const Identification& id = response.identification;
    std::string json = "{\"address\":" + std::to_string(id.primaryAddress) +
                       ",\"identification\":" + JsonString(id.secondaryAddress) +
                       ",\"manufacturer\":" + JsonString(id.manufacturer) +
                       ",\"version\":" + std::to_string(id.version) +
                       ",\"medium\":" + std::to_string(id.medium) +
                       ",\"kind\":" + JsonString(MeterKindName(response.kind)) +
                       ",\"frame\":" + JsonString(FrameFunction(response)) + ",\"records\":[";
    for (const RecordRow& row : response.records) {
        // The comma depends on the record's own number and not on the loop, so the array is only
        // well formed if the records are numbered from 1 upwards.
        json += std::string(row.n > 1 ? "," : "") + "{\"n\":" + std::to_string(row.n) +
                ",\"value\":" + JsonString(row.value) + NumberJson(row) +
                ",\"unit\":" + JsonString(row.unit) +
                ",\"description\":" + JsonString(row.description) + RegisterJson(row) + "}";
    }
    json += "],\"incomplete\":" + JsonBool(response.incomplete);
    json += ",\"applicationError\":" + ApplicationErrorJson(response);
    json += ",\"fixedStructure\":" + FixedStructureJson(response);
    json += ",\"pulseCounter\":" +
            (response.pulseCounter ? PulseCounterJson(response, time) : std::string("null"));
    // "more" holds finished members, each with its leading comma, and goes in just before the
    // closing brace.
    json += ",\"noxa\":" + (response.noxa ? NoxaJson(response, time) : std::string("null")) + more +
            "}";
    out << json << '\n';
}

}  // namespace

// Blanks separate words, and each word must hold whole bytes: "6803" gives two, while "6 8" fails
// because neither digit is joined to the next word. An empty text succeeds with no bytes. After a
// failure the vector still holds the words before the bad one, so it must not be used.
bool ParseHexBytes(std::string_view text, std::vector<std::uint8_t>& bytes, std::string& error) {
    bytes.clear();
    std::size_t i = 0;
    while (i < text.size()) {
        if (std::isspace(static_cast<unsigned char>(text[i]))) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) {
            ++i;
        }
        const std::string_view word = text.substr(start, i - start);
        for (char c : word) {
            // The whole word is tested before any of it is converted, so the -1 of HexDigit cannot
            // get into the sum below.
            if (HexDigit(c) < 0) {
                error = "not hexadecimal: '" + std::string(word) + "'";
                return false;
            }
        }
        if (word.size() % 2 != 0) {
            error = "odd number of hexadecimal digits in '" + std::string(word) + "'";
            return false;
        }
        for (std::size_t pair = 0; pair < word.size(); pair += 2) {
            // "E5" gives 14 * 16 + 5 = 229.
            bytes.push_back(
                static_cast<std::uint8_t>(HexDigit(word[pair]) * 16 + HexDigit(word[pair + 1])));
        }
    }
    return true;
}

RxBuffer ToReceiveBuffer(const std::vector<std::uint8_t>& bytes) {
    RxBuffer rx;
    // Fills the whole buffer first, so the bytes after a short input have a defined value. The
    // buffer does not tell where the input ended; whoever needs that must keep the length.
    rx.fill(0xFA);
    // Input beyond the size of the buffer is cut, which is why LongFrameProblem tests the length
    // before it calls this.
    std::copy_n(bytes.begin(), std::min(bytes.size(), rx.size()), rx.begin());
    return rx;
}

// Returns an empty text for a good frame, otherwise the first thing wrong with it. The tests run
// from the front of the frame to its end, and each relies on those before it, so their order
// decides which reason is given.
std::string LongFrameProblem(const std::vector<std::uint8_t>& bytes) {
    if (bytes.empty()) {
        return "no bytes";
    }
    if (bytes.size() > kRxBufferSize) {
        return "longer than " + std::to_string(kRxBufferSize) + " bytes";
    }
    const RxBuffer rx = ToReceiveBuffer(bytes);
    if (rx[0] == kAcknowledgement) {
        return "acknowledgement E5, not a long frame";
    }
    // The decoder's own classification has the say on what is good; the tests after it only look
    // for the cause.
    if (ClassifyAnswer(rx) == AnswerKind::LongFrame) {
        return {};
    }
    if (rx[0] != kLongFrameStart) {
        return "first byte is not 68";
    }
    // Must come before the fourth byte is compared: with "68 03 03" that byte would be filling,
    // and the message would blame a byte nobody typed.
    if (bytes.size() < 4) {
        return "shorter than the frame header 68 L L 68";
    }
    if (rx[3] != kLongFrameStart) {
        return "fourth byte is not 68";
    }
    if (rx[1] != rx[2]) {
        return "length bytes differ";
    }
    // Four header bytes, L bytes of content and the checksum make L + 5. With L = 3 the input
    // needs 8 bytes to reach its checksum and a ninth for the stop byte.
    if (bytes.size() < std::size_t{rx[1]} + 5) {
        return "frame ends before its checksum byte (L = " + std::to_string(rx[1]) + ")";
    }
    if (!IsRxChecksumValid(rx)) {
        return "checksum wrong";
    }
    // The checksum is right, so only the last byte can make the frame no answer.
    if (bytes.size() < std::size_t{rx[1]} + 6) {
        return "frame ends before its stop byte 16";
    }
    return "stop byte is not 16";
}

void PrintDecoded(std::ostream& out, const RxBuffer& rx, bool json, const std::tm& time) {
    PrintDecoded(out, DecodeResponse(rx), json, time);
}

void PrintDecoded(std::ostream& out, const DecodedResponse& response, bool json,
                  const std::tm& time) {
    if (json) {
        PrintJson(out, response, time);
    } else {
        PrintText(out, response, time);
    }
}

void PrintRead(std::ostream& out, const DecodedResponse& response, const ReadSummary& summary,
               bool json, const std::tm& time) {
    if (json) {
        // These two members are in the JSON even for a complete single part, unlike the "Parts"
        // line of the text.
        PrintJson(out, response, time,
                  ",\"parts\":" + std::to_string(summary.parts) +
                      ",\"complete\":" + JsonBool(summary.complete));
        return;
    }
    PrintText(out, response, time);
    // A complete readout of one part prints nothing more, so its text is the same as that of
    // PrintDecoded.
    if (summary.parts > 1 || !summary.complete) {
        out << "Parts: " << summary.parts;
        if (!summary.incomplete.empty()) {
            out << " (" << summary.incomplete << ")";
        }
        out << '\n';
    }
}

void PrintDecoded(std::ostream& out, const RxBuffer& rx, bool json) {
    PrintDecoded(out, DecodeResponse(rx), json);
}

void PrintDecoded(std::ostream& out, const DecodedResponse& response, bool json) {
    const std::time_t now = std::time(nullptr);
    std::tm time{};
#ifdef _WIN32
    // The two functions take their arguments in opposite order. Both fill the caller's structure
    // instead of a shared static one.
    localtime_s(&time, &now);
#else
    localtime_r(&now, &time);
#endif
    PrintDecoded(out, response, json, time);
}

// Returns the text with its quotes. Bytes from 0x80 on pass unchanged, so UTF-8 such as ° stays as
// it is, and the JSON is valid UTF-8 only if the text was.
std::string JsonString(std::string_view text) {
    std::string json = "\"";
    for (char c : text) {
        // With a signed char the bytes of ° would be negative and count as below 0x20, so the
        // comparison needs the unsigned value.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            json += '\\';
            json += c;
        } else if (c == '\n') {
            json += "\\n";
        } else if (c == '\r') {
            json += "\\r";
        } else if (c == '\t') {
            json += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            json += escaped;
        } else {
            json += c;
        }
    }
    return json + "\"";
}

}  // namespace qexconf::cli
