#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "link/telegrams.h"

namespace qexconf {

// What the bus saw of one meter since the start of the program or of a run: each request,
// how it ended, and how long the meter took to begin its answer.
struct MeterFigures {
    int requests = 0;
    int answers = 0;
    int noAnswer = 0;
    int garbled = 0;
    int incomplete = 0;  // readings of several telegrams that ended early
    int repeats = 0;     // parts asked for once more
    // Parts per reading: how many readings came in that many telegrams.
    std::map<int, int> readingsByParts;
    // Answer times (end of the request to the first byte of the answer) and how often each
    // came: a count per millisecond keeps a run of days as small as a run of minutes, and
    // still gives the median exactly.
    std::map<std::int64_t, int> answerTimesMs;

    std::int64_t MinAnswerMs() const;
    std::int64_t MedianAnswerMs() const;  // the lower of the two middle ones
    std::int64_t MaxAnswerMs() const;
};

// The key of a meter: "77777777.ABC.01.07" when it is read by its whole secondary address,
// "5" when by its primary address.
std::string MeterHealthKey(const SecondaryAddress& address);
std::string MeterHealthKey(std::uint8_t primaryAddress);

// The figures of every meter the bus talks to, fed by whoever sees the exchanges (the bus,
// the poll, the command line's health run). Plain numbers in, plain facts out.
class MeterHealth {
public:
    void RequestSent(const std::string& meter) { ++m_Meters[meter].requests; }
    void AnswerCame(const std::string& meter, std::int64_t answerTimeMs);
    void NoAnswer(const std::string& meter) { ++m_Meters[meter].noAnswer; }
    void Garbled(const std::string& meter) { ++m_Meters[meter].garbled; }
    // A reading of several telegrams ended: the parts that came, whether it was whole, and
    // the parts asked for once more.
    void ReadingEnded(const std::string& meter, int parts, bool complete, int repeats);

    // The meter's figures; all zero for a meter never asked.
    MeterFigures Figures(const std::string& meter) const;
    const std::map<std::string, MeterFigures>& Meters() const { return m_Meters; }
    // A new run starts counting from nothing.
    void Clear() { m_Meters.clear(); }

private:
    std::map<std::string, MeterFigures> m_Meters;
};

// "Pollen beendet: 120 Anfragen, 118 Antworten, 2 gestört, Antwortzeit 41…63 ms"; the
// counts of missing and incomplete answers and of repeats stand there when there were any.
std::string MeterHealthText(const MeterFigures& figures);
// {"requests":120,"answers":118,"noAnswer":0,"garbled":2,"incomplete":0,"repeats":0,
//  "partsPerReading":{"1":118},"answerTimeMs":{"min":41,"median":47,"max":63}};
// answerTimeMs is null while no answer came.
std::string MeterHealthJson(const MeterFigures& figures);

}  // namespace qexconf
