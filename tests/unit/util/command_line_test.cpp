/*
 * Checks how a command's words are sorted into options and operands by a table of the options it
 * takes. readCommandArguments returns an empty string on success and otherwise the text of the
 * problem; the results are then read from the CommandArguments it filled.
 */
#include "util/command_line.h"

#include <gtest/gtest.h>

namespace {

// A null second field marks an option without a value, which decides whether the next word belongs
// to it.
constexpr CommandOption kStats[] = {
    {"--since", "YYYY-MM-DD", "from that day on"},
    {"--json", nullptr, "as JSON"},
};

TEST(CommandArguments, OptionsAndOperandsAgainstTheCommandsTable) {
    // A value may follow as the next word or after '=', and "--since=" gives an empty value where
    // a final "--since" is a problem. Names must match in full: "--sinc" is not taken for
    // "--since". After "--" the words are operands, and so is a lone "-".
    const struct {
        std::vector<std::string> args;
        std::string problem;
        std::vector<std::pair<std::string, std::string>> options;
        std::vector<std::string> operands;
    } cases[] = {
        {{}, "", {}, {}},
        {{"log", "--json"}, "", {{"--json", ""}}, {"log"}},
        {{"--since", "2026-01-01", "log"}, "", {{"--since", "2026-01-01"}}, {"log"}},
        {{"--since=2026-01-01"}, "", {{"--since", "2026-01-01"}}, {}},
        {{"--since="}, "", {{"--since", ""}}, {}},
        {{"--", "--json", "-"}, "", {}, {"--json", "-"}},
        {{"-", "x"}, "", {}, {"-", "x"}},
        {{"--lower"}, "stats takes no option --lower", {}, {}},
        {{"--lower=1"}, "stats takes no option --lower", {}, {}},
        {{"-j"}, "stats takes no option -j", {}, {}},
        {{"--sinc", "x"}, "stats takes no option --sinc", {}, {}},
        {{"log", "--since"}, "--since needs a value", {}, {"log"}},
        {{"--json=yes"}, "--json takes no value", {}, {}},
    };
    for (const auto& c : cases) {
        CommandArguments got;
        EXPECT_EQ(readCommandArguments("stats", c.args, kStats, &got), c.problem)
            << ::testing::PrintToString(c.args);
        // After a problem only its text is compared, so the option and operand columns of those
        // rows are not checked.
        if (c.problem.empty()) {
            EXPECT_EQ(got.options, c.options) << ::testing::PrintToString(c.args);
            EXPECT_EQ(got.operands, c.operands) << ::testing::PrintToString(c.args);
        }
    }
}

TEST(CommandArguments, ACommandWithoutOptionsTakesNone) {
    CommandArguments got;
    EXPECT_EQ(readCommandArguments("run", {"--json"}, {}, &got), "run takes no option --json");
    EXPECT_EQ(readCommandArguments("run", {"lord"}, {}, &got), "");
    EXPECT_EQ(got.operands, std::vector<std::string>{"lord"});
}

TEST(CommandArguments, TheLastValueGivenCounts) {
    CommandArguments got;
    // Both spellings go into one option: "a" is given first, "b" later, and value() returns "b".
    // For an option that was not given it returns no value, which differs from an empty one.
    ASSERT_EQ(readCommandArguments("stats", {"--since", "a", "--since=b"}, kStats, &got), "");
    EXPECT_EQ(got.value("--since"), "b");
    EXPECT_FALSE(got.value("--json"));
    EXPECT_FALSE(got.has("--json"));
}

} // namespace
