/*
 * Checks the conversion between UTF-8 and Latin-1 in both directions, including input that has no
 * counterpart on the other side.
 */
#include "decode/latin1.h"

#include <gtest/gtest.h>

#include <string>

namespace qexconf {
namespace {

TEST(Latin1, CharactersOutsideLatin1AndBrokenSequencesBecomeQuestionMarks) {
    struct Case {
        std::string utf8;
        std::string latin1;
    };
    const Case cases[] = {
        {"Zähler Größe",
         "Z\xE4hler Gr\xF6\xDF"
         "e"},
        {"\xC3\xBF", "\xFF"},
        {"1 €", "1 ?"},
        {"\xF0\x9F\x98\x80", "?"},
        {"a\x80"
         "b",
         "a?b"},
        {"\xC0\xAF", "??"},       // overlong "/"
        {"\xED\xA0\x80", "???"},  // surrogate
        {"x\xC3", "x?"},          // cut off at the end
        {"x\xE2\x82", "x??"},     // cut off at the end
        {"\xC3(", "?("},
        {"Keller 3", "Keller 3"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utf8ToLatin1(c.utf8), c.latin1) << c.utf8;
    }
}

TEST(Latin1, EveryLatin1ByteSurvivesTheRoundTrip) {
    std::string all;
    // Starts at 1, so NUL is not covered; from 128 on, each byte takes two in UTF-8.
    for (int i = 1; i < 256; ++i) {
        all.push_back(static_cast<char>(i));
    }
    EXPECT_EQ(Utf8ToLatin1(Latin1ToUtf8(all)), all);
    EXPECT_EQ(Latin1ToUtf8("\xE4"), "ä");
    EXPECT_EQ(Latin1ToUtf8("Gr\xF6\xDF"
                           "e 2"),
              "Größe 2");
    EXPECT_EQ(Latin1ToUtf8("Keller"), "Keller");
    EXPECT_EQ(Latin1ToUtf8(""), "");
}

}  // namespace
}  // namespace qexconf
