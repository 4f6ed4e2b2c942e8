/*
 * Sorts the garbled answers of a scan into faults of the line and collisions. TargetAnswered keeps
 * one open run of equal bytes, and EndRun closes it and files it by its length. The queries can be
 * called in the middle of a scan: they judge the open run by the same threshold without closing
 * it.
 */
#include "network/line_diagnosis.h"

#include <algorithm>
#include <cstdio>

namespace qexconf {

namespace {

std::string HexBytes(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    for (const std::uint8_t byte : bytes) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X", byte);
        text += (text.empty() ? "" : " ") + std::string(hex);
    }
    return text;
}

// Targets are numbers or masks of the search: plain text, no quoting needed beyond this.
std::string JsonText(const std::string& text) {
    std::string json = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            json += '\\';
        }
        json += c;
    }
    return json + "\"";
}

}  // namespace

void LineDiagnosis::TargetAnswered(const std::string& target, std::span<const std::uint8_t> bytes,
                                   bool valid) {
    // Silence breaks a run as a valid answer does: with FE 00 12 at 3, 4 and 5, nothing at 6 and
    // FE 00 12 at 7, the run 3 to 5 is stored and 7 starts a new run of one.
    if (valid || bytes.empty()) {
        EndRun();
        return;
    }
    if (m_nRun > 0 && std::ranges::equal(bytes, m_Current.bytes)) {
        ++m_nRun;
        m_Current.to = target;
        m_Current.length = m_nRun;
        m_Current.targets.push_back(target);
        return;
    }
    EndRun();
    m_Current = Run{{bytes.begin(), bytes.end()}, target, target, 1, {target}};
    m_nRun = 1;
}

// With no run open m_Current holds no targets, so repeated silence adds nothing to either list.
void LineDiagnosis::EndRun() {
    if (m_nRun >= kSameBytesRun) {
        m_Runs.push_back(m_Current);
    } else {
        m_Collided.insert(m_Collided.end(), m_Current.targets.begin(), m_Current.targets.end());
    }
    m_nRun = 0;
    m_Current = Run{};
}

// Replaces the earlier figures, so the caller passes totals, not increments.
void LineDiagnosis::TakeLineFigures(bool echoSeen, int burstLatencyMs, int lineErrors) {
    m_bEcho = echoSeen;
    m_nBurstLatencyMs = burstLatencyMs;
    m_nLineErrors = lineErrors;
}

std::vector<std::string> LineDiagnosis::SameBytesTexts() const {
    std::vector<Run> runs = m_Runs;
    if (m_nRun >= kSameBytesRun) {
        runs.push_back(m_Current);
    }
    std::vector<std::string> texts;
    for (const Run& run : runs) {
        texts.push_back("Leitung gestört: an jeder Adresse dieselben Bytes (" +
                        HexBytes(run.bytes) + ", " + run.from + "…" + run.to + ")");
    }
    return texts;
}

std::vector<std::string> LineDiagnosis::CollidedTargets() const {
    std::vector<std::string> targets = m_Collided;
    // A short open run counts as collided only for now: after equal bytes at 3 and 4 both are
    // listed, and the same bytes at 5 take them off again as a line fault.
    if (m_nRun < kSameBytesRun) {
        targets.insert(targets.end(), m_Current.targets.begin(), m_Current.targets.end());
    }
    return targets;
}

std::vector<std::string> LineDiagnosis::Lines() const {
    std::vector<std::string> lines = SameBytesTexts();
    if (m_bEcho) {
        lines.push_back("Echo des Pegelwandlers gesehen");
    }
    if (m_nBurstLatencyMs > 0) {
        lines.push_back("Pegelwandler: Verzögerung " + std::to_string(m_nBurstLatencyMs) + " ms");
    }
    if (m_nLineErrors > 0) {
        lines.push_back("Leitungsfehler: " + std::to_string(m_nLineErrors));
    }
    return lines;
}

// Unlike Lines, writes the figures even when they are false or zero, so each key is present.
std::string LineDiagnosis::Json() const {
    std::vector<Run> runs = m_Runs;
    if (m_nRun >= kSameBytesRun) {
        runs.push_back(m_Current);
    }
    std::string json = std::string("{\"echo\":") + (m_bEcho ? "true" : "false") +
                       ",\"burstLatencyMs\":" + std::to_string(m_nBurstLatencyMs) +
                       ",\"lineErrors\":" + std::to_string(m_nLineErrors) + ",\"sameBytes\":[";
    for (std::size_t i = 0; i < runs.size(); ++i) {
        json += (i == 0 ? "{" : ",{") + std::string("\"bytes\":") +
                JsonText(HexBytes(runs[i].bytes)) + ",\"from\":" + JsonText(runs[i].from) +
                ",\"to\":" + JsonText(runs[i].to) + "}";
    }
    return json + "]}";
}

}  // namespace qexconf
