#include <gtest/gtest.h>

#include "commands/answer_display.h"

namespace qexconf {
namespace {

TEST(AnswerNotes, ApplicationErrorAndCutAnswerGetARowOfTheirOwn) {
    DecodedResponse response;
    EXPECT_TRUE(AnswerNotes(response).empty());

    response.applicationError = ApplicationError{8};
    response.incomplete = true;
    const auto notes = AnswerNotes(response);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0], "Anwendungsfehler: 8 (Anwendung besch\u00E4ftigt)");
    EXPECT_EQ(notes[1], "Antwort unvollst\u00E4ndig: der letzte Datensatz fehlt");

    EXPECT_EQ(ApplicationErrorText(ApplicationError{}), "Anwendungsfehler");
    EXPECT_EQ(ApplicationErrorText(ApplicationError{0x7F}), "Anwendungsfehler: 127 (reserviert)");
}

}  // namespace
}  // namespace qexconf
