// SplitText: delimiter choice, quoting, capacity.
#include "SplitText.h"

#include <gtest/gtest.h>

using TCommon::SplitText;

namespace {

// One row of the table: the text, the delimiter and the optional quote SplitText is given, with
// the count and fields expected back.
struct SplitCase {
    const char* name;
    std::string text;
    std::string delimiter;
    // std::nullopt leaves the quote to SplitText, which the cases show acts as a double quote. An
    // empty string turns quoting off.
    std::optional<std::string> quote;
    int16_t count;
    std::vector<std::string> fields;  // fields 1 to count, as far as they fit
};

std::vector<SplitCase> Cases()
{
    const std::string q = "\"";
    return {
        {"empty text gives one empty field", "", " ", std::nullopt, 1, {""}},
        {"two blanks make an empty field", "A  B", " ", std::nullopt, 3, {"A", "", "B"}},
        {"leading and trailing blanks", " A ", " ", std::nullopt, 3, {"", "A", ""}},
        {"quotes group blanks and are dropped", "/A " + q + "B C" + q + " D", " ", std::nullopt, 3, {"/A", "B C", "D"}},
        {"a doubled quote stores nothing", "A" + q + q + "B", " ", std::nullopt, 1, {"AB"}},
        {"an unclosed quote keeps later delimiters", "A " + q + "B C D", " ", std::nullopt, 2, {"A", "B C D"}},
        {"empty delimiter prefers the comma to the bar", "a,b|c", "", std::nullopt, 2, {"a", "b|c"}},
        {"empty delimiter prefers TAB", "a,b\tc", "", std::nullopt, 2, {"a,b", "c"}},
        {"empty delimiter takes the bar", "a|b c", "", std::nullopt, 2, {"a", "b c"}},
        {"empty delimiter falls back to blank", "a b", "", std::nullopt, 2, {"a", "b"}},
        {"delimiter equal to the quote splits", "a\"b\"c", q, std::nullopt, 3, {"a", "b", "c"}},
        {"empty quote stores quotes", "\"a b\"", " ", std::string(), 2, {"\"a", "b\""}},
        {"other quote character", "'a b' c", " ", std::string("'"), 2, {"a b", "c"}},
        {"multi-character delimiter never splits", "a b", "ab", std::nullopt, 1, {"a b"}},
        {"multi-character quote never groups", "x\"y z", " ", std::string("\"\""), 2, {"x\"y", "z"}},
        {"case-sensitive delimiter", "aXbxc", "x", std::nullopt, 2, {"aXb", "c"}},
    };
}

}  // namespace

TEST(SplitText, TableOfTexts)
{
    for (const SplitCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        // There are 21 places, all filled with "old", so the test sees which places are written.
        // Place 0 is never used, places 1 to count take the fields, and the rest are emptied.
        std::vector<std::string> fields(21, "old");
        int16_t count = 0;
        SplitText(c.text, fields, count, c.delimiter, c.quote);
        EXPECT_EQ(count, c.count);
        // The loop checks only the places after 0 that the case lists.
        for (size_t i = 0; i < c.fields.size(); ++i)
            EXPECT_EQ(fields[i + 1], c.fields[i]) << "field " << i + 1;
        EXPECT_EQ(fields[0], "old") << "field 0 is never touched";
        for (size_t i = c.fields.size() + 1; i < fields.size(); ++i)
            EXPECT_EQ(fields[i], "") << "fields after count are emptied";
    }
}

TEST(SplitText, MoreFieldsThanPlacesCountsOneAboveAndDropsTheRest)
{
    std::string text;
    // This builds "W1 W2 ... W25", 25 words for only 20 usable places.
    for (int i = 1; i <= 25; ++i)
        text += (i > 1 ? " " : "") + std::string("W") + std::to_string(i);
    std::vector<std::string> fields(21);
    int16_t count = 0;
    SplitText(text, fields, count, " ");
    // Places 1 to 20 hold W1 to W20, and count is 21, one above what fit, while W21 to W25 are
    // dropped.
    EXPECT_EQ(count, 21);
    EXPECT_EQ(fields[1], "W1");
    EXPECT_EQ(fields[20], "W20");

    // A table with no place for a field overflows at its first field.
    std::vector<std::string> none(1);
    // A table of size 1 has only place 0, so the first field already overflows and count becomes
    // 1.
    SplitText("a b", none, count, " ");
    EXPECT_EQ(count, 1);
}

TEST(SplitText, ExactlyAsManyFieldsAsPlaces)
{
    // Four places give places 1 to 3 for three fields, which fit exactly, so count stays at 3 and
    // does not go one above.
    std::vector<std::string> fields(4);
    int16_t count = 0;
    SplitText("a b c", fields, count, " ");
    EXPECT_EQ(count, 3);
    EXPECT_EQ(fields[3], "c");
}
