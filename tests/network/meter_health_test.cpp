// The health figures of a meter and the diagnosis of the line, fed as the bus would feed
// them.
#include <gtest/gtest.h>

#include <vector>

#include "network/line_diagnosis.h"
#include "network/meter_health.h"

namespace qexconf {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Each request ends in one of three counts, and together they give the total: 8 answers, 4
// unanswered and 1 garbled are the 13 requests.
TEST(MeterHealth, BusDroppingEveryThirdAnswerGivesCountsAndAnswerTimes) {
    // Twelve requests; every third goes unanswered, the others answer after these delays.
    const std::vector<std::int64_t> delays = {63, 41, 0, 47, 52, 0, 41, 58, 0, 45, 50, 0};
    MeterHealth health;
    const std::string meter = MeterHealthKey(SecondaryAddress{"77777777", "ABC", 1, 7});
    for (std::size_t i = 0; i < delays.size(); ++i) {
        health.RequestSent(meter);
        // Indexes 2, 5, 8 and 11 go unanswered; the zeros at these places in delays are fillers
        // and never reach the answer times.
        if (i % 3 == 2) {
            health.NoAnswer(meter);
        } else {
            health.AnswerCame(meter, delays[i]);
            health.ReadingEnded(meter, 1, true, 0);
        }
    }
    health.RequestSent(meter);
    health.Garbled(meter);
    // A request to another meter, known by its address 5, has to stay out of the figures checked
    // next.
    health.RequestSent(MeterHealthKey(5));

    const MeterFigures figures = health.Figures(meter);
    EXPECT_EQ(meter, "77777777.ABC.01.07");
    EXPECT_EQ(figures.requests, 13);
    EXPECT_EQ(figures.answers, 8);
    EXPECT_EQ(figures.noAnswer, 4);
    EXPECT_EQ(figures.garbled, 1);
    // Sorted: 41 41 45 47 50 52 58 63; the lower middle one.
    EXPECT_EQ(figures.MinAnswerMs(), 41);
    EXPECT_EQ(figures.MedianAnswerMs(), 47);
    EXPECT_EQ(figures.MaxAnswerMs(), 63);
    EXPECT_EQ(MeterHealthText(figures),
              "Pollen beendet: 13 Anfragen, 8 Antworten, 4 ohne Antwort, 1 gestört, "
              "Antwortzeit 41…63 ms");
    EXPECT_EQ(MeterHealthJson(figures),
              "{\"requests\":13,\"answers\":8,\"noAnswer\":4,\"garbled\":1,\"incomplete\":0,"
              "\"repeats\":0,\"partsPerReading\":{\"1\":8},"
              "\"answerTimeMs\":{\"min\":41,\"median\":47,\"max\":63}}");
    EXPECT_EQ(health.Figures("5").requests, 1) << "each meter counts for itself";
    EXPECT_EQ(health.Meters().size(), 2u);
}

TEST(MeterHealth, ReadingsOfSeveralPartsAndAMeterNeverAnswering) {
    MeterHealth health;
    // After the meter come the number of parts, whether the reading is complete, and the repeats.
    // The incomplete reading still counts under its one part, and the repeats of both readings add
    // up to 2.
    health.ReadingEnded("3", 3, true, 1);
    health.ReadingEnded("3", 1, false, 1);
    const MeterFigures parted = health.Figures("3");
    EXPECT_EQ(parted.incomplete, 1);
    EXPECT_EQ(parted.repeats, 2);
    EXPECT_EQ(parted.readingsByParts, (std::map<int, int>{{1, 1}, {3, 1}}));

    health.RequestSent("9");
    health.NoAnswer("9");
    const MeterFigures silent = health.Figures("9");
    // Without any answer there is no time to show: the text ends after the garbled count, and the
    // JSON has null instead of the three times.
    EXPECT_EQ(MeterHealthText(silent),
              "Pollen beendet: 1 Anfragen, 0 Antworten, 1 ohne Antwort, 0 gestört");
    EXPECT_NE(MeterHealthJson(silent).find("\"answerTimeMs\":null"), std::string::npos);
    // Asking for a meter that was never fed in gives zeros, not an error.
    EXPECT_EQ(health.Figures("never").requests, 0);
}

// Two equal garbled answers in a row still count as a collision each; the third makes the run a
// line fault, and then its first two no longer count as collisions either. In the second case four
// answers are alike, but the silence at address 3 splits them into two and two, so 1, 2, 4 and 5
// remain collisions.
TEST(LineDiagnosis, SameBytesAtThreeAddressesInARowAreTheLineNotCollisions) {
    struct Case {
        const char* name;
        std::vector<Bytes> answers;  // addresses 1, 2, … in order; {} silent, {E5} valid
        std::vector<std::string> texts;
        bool lastIsLineFault;
        std::vector<std::string> collided;
    };
    const Bytes noise = {0xFE, 0x00, 0x12};
    const Bytes ack = {0xE5};
    const Case cases[] = {
        {"every address the same bytes",
         {noise, noise, noise, noise, noise},
         {"Leitung gestört: an jeder Adresse dieselben Bytes (FE 00 12, 1…5)"},
         true,
         {}},
        {"two in a row are a collision each",
         {noise, noise, {}, noise, noise},
         {},
         false,
         {"1", "2", "4", "5"}},
        {"different garbage is meters colliding",
         {noise, {0xFE, 0x00}, noise},
         {},
         false,
         {"1", "2", "3"}},
        {"a valid answer ends the run",
         {noise, noise, noise, ack, noise},
         {"Leitung gestört: an jeder Adresse dieselben Bytes (FE 00 12, 1…3)"},
         false,
         {"5"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LineDiagnosis diagnosis;
        int address = 0;
        for (const Bytes& answer : c.answers) {
            // The place in the list gives the address, counted from 1. The last argument says
            // whether the answer was valid, which here means the single byte E5; silence goes in
            // as an empty answer marked not valid.
            diagnosis.TargetAnswered(std::to_string(++address), answer, answer == ack);
        }
        EXPECT_EQ(diagnosis.SameBytesTexts(), c.texts);
        // Speaks of the latest target alone: in the last case the finding for 1…3 remains, but
        // address 5 has only begun a new run, so this is false.
        EXPECT_EQ(diagnosis.LastIsLineFault(), c.lastIsLineFault);
        EXPECT_EQ(diagnosis.CollidedTargets(), c.collided);
    }
}

TEST(LineDiagnosis, EngineFiguresJoinTheFindingsInTextAndJson) {
    LineDiagnosis diagnosis;
    EXPECT_TRUE(diagnosis.Lines().empty()) << "a clean line says nothing";
    EXPECT_EQ(diagnosis.Json(),
              "{\"echo\":false,\"burstLatencyMs\":0,\"lineErrors\":0,\"sameBytes\":[]}");
    const Bytes noise = {0x00};
    // Targets are plain texts, so masks form a run just as addresses do; three is the smallest
    // number that gives a finding.
    for (const char* mask : {"FFFFFFF0", "FFFFFFF1", "FFFFFFF2"}) {
        diagnosis.TargetAnswered(mask, noise, false);
    }
    // Echo seen, delay in ms and number of line errors. Lines() puts the finding about equal bytes
    // before them and is empty on a clean line, whereas Json() has all four fields even then.
    diagnosis.TakeLineFigures(true, 16, 3);
    EXPECT_EQ(diagnosis.Lines(),
              (std::vector<std::string>{
                  "Leitung gestört: an jeder Adresse dieselben Bytes (00, FFFFFFF0…FFFFFFF2)",
                  "Echo des Pegelwandlers gesehen", "Pegelwandler: Verzögerung 16 ms",
                  "Leitungsfehler: 3"}));
    EXPECT_EQ(diagnosis.Json(),
              "{\"echo\":true,\"burstLatencyMs\":16,\"lineErrors\":3,\"sameBytes\":[{\"bytes\":"
              "\"00\",\"from\":\"FFFFFFF0\",\"to\":\"FFFFFFF2\"}]}");
}

}  // namespace
}  // namespace qexconf
