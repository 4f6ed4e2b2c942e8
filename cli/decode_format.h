#pragma once

#include <ctime>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "decode/byte_view.h"
#include "decode/decoder.h"

namespace qexconf::cli {

// Reads hexadecimal bytes separated by blanks ("68 03 03 68", "680303 68" alike). On a
// fault returns false with a one-line reason in error and leaves bytes unspecified.
bool ParseHexBytes(std::string_view text, std::vector<std::uint8_t>& bytes, std::string& error);

// Puts up to 512 received bytes into a receive buffer, the rest filled with 0xFA.
RxBuffer ToReceiveBuffer(const std::vector<std::uint8_t>& bytes);

// Why the received bytes are not a valid long frame by the link layer's classification
// (checksum test, 68, L = L, 68); empty when they are one.
std::string LongFrameProblem(const std::vector<std::uint8_t>& bytes);

// Prints everything the device pages would show of the answer in rx: as text for people,
// or as one JSON object on one line (fields in cli/DECODE.md). The measurement-log line
// carries the given local time; the overload without it uses the clock.
void PrintDecoded(std::ostream& out, const RxBuffer& rx, bool json, const std::tm& time);
void PrintDecoded(std::ostream& out, const RxBuffer& rx, bool json);
// The same of an answer the bus has decoded already.
void PrintDecoded(std::ostream& out, const DecodedResponse& response, bool json,
                  const std::tm& time);
void PrintDecoded(std::ostream& out, const DecodedResponse& response, bool json);

// What `read` and `poll` print of one read: the answer as PrintDecoded prints it, with the
// number of telegrams read and whether the meter's answer is all there (JSON "parts" and
// "complete"; as text a last line, with the reason when it is incomplete).
struct ReadSummary {
    int parts = 1;
    bool complete = true;
    std::string incomplete;  // "Unvollständig: …"
};
void PrintRead(std::ostream& out, const DecodedResponse& response, const ReadSummary& summary,
               bool json, const std::tm& time);

// A JSON string literal, quotes included; the text is UTF-8.
std::string JsonString(std::string_view text);

}  // namespace qexconf::cli
