#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qexconf {

// What a scan or search learns of the line itself, beside the meters. A converter or a
// line at fault answers every address with the same bytes, none of them a frame; a scan
// that took each for two meters colliding would report a collision at every address. Three
// or more targets in a row (addresses, or masks of the search) answering the same
// non-frame bytes are named once as a fault of the line instead. The engine's figures
// (echo seen, the converter's burst latency, line errors) come in as plain numbers.
class LineDiagnosis {
public:
    static constexpr int kSameBytesRun = 3;

    // One target asked: the bytes that came (empty for silence), and whether they were a
    // valid frame or acknowledgement.
    void TargetAnswered(const std::string& target, std::span<const std::uint8_t> bytes, bool valid);
    // The engine's figures of the run so far.
    void TakeLineFigures(bool echoSeen, int burstLatencyMs, int lineErrors);

    // The garbled answer of the target last asked belongs to a run of the same bytes: a
    // fault of the line, not a collision.
    bool LastIsLineFault() const { return m_nRun >= kSameBytesRun; }
    // "Leitung gestört: an jeder Adresse dieselben Bytes (FE 00 12, 3…7)" for each run of
    // three or more, in order.
    std::vector<std::string> SameBytesTexts() const;
    // The targets whose garbled answer was no fault of the line: meters colliding there,
    // in the order asked.
    std::vector<std::string> CollidedTargets() const;
    // Every finding as a line for the communication log or standard error: the runs, then
    // "Echo des Pegelwandlers gesehen", "Pegelwandler: Verzögerung 16 ms",
    // "Leitungsfehler: 3"; empty for a clean line.
    std::vector<std::string> Lines() const;
    // {"echo":false,"burstLatencyMs":0,"lineErrors":0,"sameBytes":[{"bytes":"FE 00 12",
    //  "from":"3","to":"7"}]}
    std::string Json() const;

private:
    struct Run {
        std::vector<std::uint8_t> bytes;
        std::string from;
        std::string to;
        int length = 0;
        std::vector<std::string> targets;
    };
    void EndRun();

    Run m_Current;
    int m_nRun = 0;
    std::vector<Run> m_Runs;
    std::vector<std::string> m_Collided;
    bool m_bEcho = false;
    int m_nBurstLatencyMs = 0;
    int m_nLineErrors = 0;
};

}  // namespace qexconf
