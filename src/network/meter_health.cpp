/*
 * Counts requests, answers and failures per meter key and turns the counts into a line of text or
 * JSON. The recording methods create a meter's entry on first use, while the lookup leaves the map
 * unchanged. Answer times are kept as a sorted histogram, from which minimum, median and maximum
 * are read.
 */
#include "network/meter_health.h"

#include <cstdio>

namespace qexconf {

namespace {

// Rank counts from 0 over the sorted times. With 41 ms once, 47 ms twice and 63 ms once, rank 1 is
// passed at 47, where seen goes from 1 to 3.
std::int64_t AnswerTimeAtRank(const std::map<std::int64_t, int>& times, std::int64_t rank) {
    std::int64_t seen = 0;
    for (const auto& [ms, count] : times) {
        seen += count;
        if (seen > rank) {
            return ms;
        }
    }
    return 0;
}

std::int64_t AnswerCount(const std::map<std::int64_t, int>& times) {
    std::int64_t count = 0;
    for (const auto& entry : times) {
        count += entry.second;
    }
    return count;
}

}  // namespace

std::int64_t MeterFigures::MinAnswerMs() const {
    return answerTimesMs.empty() ? 0 : answerTimesMs.begin()->first;
}

std::int64_t MeterFigures::MedianAnswerMs() const {
    // Four answers give rank 1, the lower middle one. With none, -1 / 2 truncates to 0 and the
    // empty walk returns 0.
    return AnswerTimeAtRank(answerTimesMs, (AnswerCount(answerTimesMs) - 1) / 2);
}

std::int64_t MeterFigures::MaxAnswerMs() const {
    return answerTimesMs.empty() ? 0 : answerTimesMs.rbegin()->first;
}

std::string MeterHealthKey(const SecondaryAddress& address) {
    char text[48];
    // A text longer than 47 characters is cut to fit the buffer.
    std::snprintf(text, sizeof text, "%s.%s.%02X.%02X", address.identification.c_str(),
                  address.manufacturer.c_str(), address.version, address.medium);
    return text;
}

std::string MeterHealthKey(std::uint8_t primaryAddress) {
    return std::to_string(primaryAddress);
}

void MeterHealth::AnswerCame(const std::string& meter, std::int64_t answerTimeMs) {
    MeterFigures& figures = m_Meters[meter];
    ++figures.answers;
    // A negative time counts as 0 ms, so the minimum never falls below zero.
    ++figures.answerTimesMs[answerTimeMs < 0 ? 0 : answerTimeMs];
}

// Leaves the answer count alone; that grows only in AnswerCame.
void MeterHealth::ReadingEnded(const std::string& meter, int parts, bool complete, int repeats) {
    MeterFigures& figures = m_Meters[meter];
    ++figures.readingsByParts[parts];
    figures.incomplete += complete ? 0 : 1;
    figures.repeats += repeats;
}

MeterFigures MeterHealth::Figures(const std::string& meter) const {
    const auto found = m_Meters.find(meter);
    // Hands back a copy, which later exchanges do not change.
    return found == m_Meters.end() ? MeterFigures{} : found->second;
}

std::string MeterHealthText(const MeterFigures& figures) {
    std::string text = "Pollen beendet: " + std::to_string(figures.requests) + " Anfragen, " +
                       std::to_string(figures.answers) + " Antworten";
    if (figures.noAnswer > 0) {
        text += ", " + std::to_string(figures.noAnswer) + " ohne Antwort";
    }
    text += ", " + std::to_string(figures.garbled) + " gestört";
    if (figures.incomplete > 0) {
        text += ", " + std::to_string(figures.incomplete) + " unvollständig";
    }
    if (figures.repeats > 0) {
        text += ", " + std::to_string(figures.repeats) + " Teile wiederholt";
    }
    if (!figures.answerTimesMs.empty()) {
        text += ", Antwortzeit " + std::to_string(figures.MinAnswerMs());
        // Equal extremes give a single number, "41 ms" instead of a range.
        if (figures.MaxAnswerMs() != figures.MinAnswerMs()) {
            text += "…" + std::to_string(figures.MaxAnswerMs());
        }
        text += " ms";
    }
    return text;
}

std::string MeterHealthJson(const MeterFigures& figures) {
    const auto field = [](const char* key, std::int64_t value) {
        return std::string("\"") + key + "\":" + std::to_string(value);
    };
    std::string json =
        "{" + field("requests", figures.requests) + "," + field("answers", figures.answers) + "," +
        field("noAnswer", figures.noAnswer) + "," + field("garbled", figures.garbled) + "," +
        field("incomplete", figures.incomplete) + "," + field("repeats", figures.repeats) +
        ",\"partsPerReading\":{";
    bool first = true;
    for (const auto& [parts, readings] : figures.readingsByParts) {
        // JSON object keys must be strings, hence the quotes around the number of parts; the comma
        // goes before each entry but the first.
        json += (first ? "\"" : ",\"") + std::to_string(parts) + "\":" + std::to_string(readings);
        first = false;
    }
    json += "},\"answerTimeMs\":";
    if (figures.answerTimesMs.empty()) {
        // Here one brace closes the whole object; with times, the second brace below does.
        return json + "null}";
    }
    return json + "{" + field("min", figures.MinAnswerMs()) + "," +
           field("median", figures.MedianAnswerMs()) + "," + field("max", figures.MaxAnswerMs()) +
           "}}";
}

}  // namespace qexconf
