#include "launcher/door_command.h"

#include <gtest/gtest.h>

namespace {

TEST(Placeholders, ValuesGoInWholeAndUnknownOnesStay) {
    Placeholders values;
    values.node = "3";
    values.nodedir = "/srv/bbs/node 3";
    values.firstname = "{node}"; // a value is never expanded again
    EXPECT_EQ(expandPlaceholders("-d{nodedir}/", values), "-d/srv/bbs/node 3/");
    EXPECT_EQ(expandPlaceholders("{node}{node}", values), "33");
    EXPECT_EQ(expandPlaceholders("{firstname}", values), "{node}");
    EXPECT_EQ(expandPlaceholders("{socket}", values), "{socket}") << "not known yet";
    EXPECT_EQ(expandPlaceholders("{nod", values), "{nod");
    EXPECT_EQ(expandPlaceholders("{}", values), "{}");
}

TEST(SplitCommand, QuotesKeepBlanksInAWord) {
    std::vector<std::string> words;
    EXPECT_EQ(splitCommand("  a \"b c\"d\t\"\" e", &words), "");
    EXPECT_EQ(words, (std::vector<std::string>{"a", "b cd", "", "e"}));
    EXPECT_NE(splitCommand("a \"b", &words), "");
}

} // namespace
