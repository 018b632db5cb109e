/*
 * Checks the small text helpers for blanks, case, minutes, lines and lists of names, mostly with
 * tables of input and result. The helpers differ in what they treat as a blank and in whether they
 * change their argument, so the edge rows matter more than the plain ones.
 */
#include "util/text.h"

#include <gtest/gtest.h>

namespace {

TEST(TrimUpper, TrailingBlanksGoButNeverTheFirstCharacter) {
    // The first character stays even when it is a blank, so five blanks become one and only an
    // empty text gives an empty result. A tab at the end is not removed.
    const struct {
        std::string text;
        Case change;
        std::string result;
    } cases[] = {
        {"john doe   ", Case::Upper, "JOHN DOE"},
        {"john doe   ", Case::Keep, "john doe"},
        {"     ", Case::Upper, " "},
        {" ", Case::Upper, " "},
        {"", Case::Upper, ""},
        {"x", Case::Upper, "X"},
        {"  lead", Case::Upper, "  LEAD"},
        {"tab\t ", Case::Keep, "tab\t"},
        {"\xE4\xF6 ", Case::Upper, "\xE4\xF6"}, // only ASCII letters change
        {"a-z{}", Case::Upper, "A-Z{}"},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        // The text is changed in place and the same object is returned, so this compares addresses
        // and not contents.
        EXPECT_EQ(&trimUpper(text, c.change), &text);
        EXPECT_EQ(text, c.result) << "'" << c.text << "'";
    }
}

TEST(SameKey, AsciiCaseOnly) {
    EXPECT_TRUE(sameKey("Max-Nodes", "max-nodes"));
    EXPECT_FALSE(sameKey("max-node", "max-nodes"));
    EXPECT_FALSE(sameKey("\xC9", "\xE9")) << "no case outside ASCII";
}

TEST(TrimmedEnd, EveryTrailingBlankGoes) {
    // Unlike trimUpper, this removes the first character too when all are blanks, and it leaves
    // leading blanks alone.
    const struct {
        std::string text, result;
    } cases[] = {{"JOHN DOE   ", "JOHN DOE"}, {"     ", ""}, {"", ""}, {" lead ", " lead"}};
    for (const auto& c : cases) {
        EXPECT_EQ(trimmedEnd(c.text), c.result) << "'" << c.text << "'";
    }
    EXPECT_EQ(trimmed(" \tkey = \t"), "key =");
    EXPECT_EQ(trimmed(" \t "), "");
}

TEST(MinutesValue, WholeMinutesOfOneDayAtMost) {
    // Only digits are accepted, at most four, with a value from 1 to 1440, which is 24 * 60.
    // Leading zeros are fine within that length: "0060" is 60.
    const struct {
        const char* text;
        std::optional<int> minutes;
    } cases[] = {
        {"1", 1},
        {"1440", 1440},
        {"0060", 60},
        {"0", std::nullopt},
        {"1441", std::nullopt},
        {"", std::nullopt},
        {"12345", std::nullopt},
        {"-5", std::nullopt},
        {"5 ", std::nullopt},
        {"+5", std::nullopt},
        {"9999", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(minutesValue(c.text), c.minutes) << "'" << c.text << "'";
    }
}

TEST(TakeLine, LfAndCrLfLinesTheLastWithoutAnEnd) {
    std::string_view text = "one\r\ntwo\n\nbare\rcr\r\nlast";
    std::vector<std::string> lines;
    std::string_view line;
    // Each call takes one line off the front of text, so the loop ends when text is used up. A CR
    // is dropped only directly before an LF; the one inside "bare\rcr" stays. Two LFs in a row
    // give an empty line.
    while (takeLine(&text, &line)) {
        lines.emplace_back(line);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "", "bare\rcr", "last"}));
    std::string_view empty;
    EXPECT_FALSE(takeLine(&empty, &line));
}

TEST(NameList, JoinedByCommas) {
    EXPECT_EQ(nameList({}), "");
    EXPECT_EQ(nameList({"a"}), "a");
    EXPECT_EQ(nameList({"DOOR.SYS", "door.sys"}), "DOOR.SYS, door.sys");
    constexpr std::string_view kOne[] = {"cp437"};
    constexpr std::string_view kThree[] = {"cp437", "utf8", "binary"};
    EXPECT_EQ(choiceList(kOne), "cp437");
    // The last choice is joined with "or" and the earlier ones with commas; a single choice stands
    // alone.
    EXPECT_EQ(choiceList(kThree), "cp437, utf8 or binary");
    EXPECT_EQ(caseVariantsText("door.sh", {"DOOR.SH", "Door.sh"}),
              "quendal: door.sh matches several files, which differ only in case: DOOR.SH, "
              "Door.sh\n");
}

} // namespace
