/*
 * Drives a LinePolicy through made-up times to check when a caller is warned and when the line
 * ends: at the time limit, after too long without a key, or when waiting output is not taken.
 * keyTyped and output report events, check gives the text and end that are due, and nextDeadline
 * tells when something next falls due. The policy remembers what has happened, so each test moves
 * forward in time.
 */
#include "line/line_policy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

const LineClock::time_point kStart{};

// Seconds are fractional so that a step can fall just before a deadline, as 59.9 does before 60.
// The cast cuts toward zero, so rounding can't push such a step onto the deadline.
LineClock::time_point at(double secs) {
    return kStart +
           std::chrono::duration_cast<LineClock::duration>(std::chrono::duration<double>(secs));
}

// What check() said and returned at each moment, in turn.
struct Step {
    double at;
    const char* said;
    LineEnd end;
};

// The policy is taken by reference and keeps its state, so a test can split its steps and look at
// nextDeadline between them. The text starts empty at each step, so an empty expectation means
// that this check said nothing.
void expectSteps(LinePolicy& policy, const std::vector<Step>& steps) {
    for (const Step& step : steps) {
        std::string said;
        EXPECT_EQ(policy.check(at(step.at), &said), step.end) << "at " << step.at;
        EXPECT_EQ(said, step.said) << "at " << step.at;
    }
}

TEST(LinePolicy, TheTimeLimitWarnsAtFiveTwoAndOneMinutesThenEnds) {
    // Six minutes are 360 seconds, so the warnings fall at 360 - 300 = 60, 360 - 120 = 240 and 360
    // - 60 = 300.
    LinePolicy policy(LineLimits{6, std::nullopt, 2, 60}, kStart);
    EXPECT_EQ(policy.nextDeadline(), at(60));
    expectSteps(policy, {
                            {59.9, "", LineEnd::None},
                            {60, "\r\nYou have 5 minutes left.\r\n", LineEnd::None},
                            {61, "", LineEnd::None},
                        });
    EXPECT_EQ(policy.nextDeadline(), at(240));
    expectSteps(policy, {
                            {240, "\r\nYou have 2 minutes left.\r\n", LineEnd::None},
                            {300, "\r\nYou have 1 minute left.\r\n", LineEnd::None},
                        });
    EXPECT_EQ(policy.nextDeadline(), at(360));
    expectSteps(policy, {{360, "\r\nYour time is up.\r\n", LineEnd::TimeUp}});
}

TEST(LinePolicy, ASkippedWarningGivesOnlyTheLowestReached) {
    LinePolicy policy(LineLimits{6, std::nullopt, 2, 60}, kStart);
    // At 270 only 90 seconds remain: the five and two minute marks have both passed, and one
    // warning covers them, worded by its mark and not by the time truly left.
    expectSteps(policy, {{270, "\r\nYou have 2 minutes left.\r\n", LineEnd::None}});
}

// A limit below the first warning is said at the start, then the warnings
// below it come as ever; a caller with one minute hears of it before the end.
TEST(LinePolicy, AShortLimitIsToldAtTheStart) {
    const struct {
        int limit;
        std::vector<Step> steps;
    } kCases[] = {
        {3,
         {{0, "\r\nYou have 3 minutes left.\r\n", LineEnd::None},
          {1, "", LineEnd::None},
          {60, "\r\nYou have 2 minutes left.\r\n", LineEnd::None},
          {120, "\r\nYou have 1 minute left.\r\n", LineEnd::None}}},
        {2,
         {{0, "\r\nYou have 2 minutes left.\r\n", LineEnd::None},
          {60, "\r\nYou have 1 minute left.\r\n", LineEnd::None}}},
        {1,
         {{0, "\r\nYou have 1 minute left.\r\n", LineEnd::None},
          {59, "", LineEnd::None},
          {60, "\r\nYour time is up.\r\n", LineEnd::TimeUp}}},
        {5,
         {{0, "\r\nYou have 5 minutes left.\r\n", LineEnd::None},
          {180, "\r\nYou have 2 minutes left.\r\n", LineEnd::None}}},
    };
    for (const auto& c : kCases) {
        LinePolicy policy(LineLimits{c.limit, std::nullopt, 2, 60}, kStart);
        // The first deadline is the start itself, so a loop that waits on nextDeadline calls check
        // at once. With a limit of 5 the opening notice also serves as the five-minute warning,
        // and the next comes at 300 - 120 = 180.
        EXPECT_EQ(policy.nextDeadline(), kStart) << c.limit;
        expectSteps(policy, c.steps);
    }
}

TEST(LinePolicy, IdleWarnsAtThreeQuartersAndAKeyStartsItAnew) {
    LinePolicy policy(LineLimits{std::nullopt, 4, 2, 60}, kStart);
    EXPECT_EQ(policy.nextDeadline(), at(180));
    expectSteps(policy, {{180, "\a\a\a\r\nAre you there? Press a key within 60 seconds.\r\n",
                          LineEnd::None}});
    EXPECT_EQ(policy.nextDeadline(), at(240));
    // The key at 200 moves both idle moments: the warning to 200 + 180 = 380 and the end to 200 +
    // 240 = 440. The check at 239 is therefore silent.
    policy.keyTyped(at(200));
    EXPECT_EQ(policy.nextDeadline(), at(380));
    expectSteps(policy, {{239, "", LineEnd::None},
                         {380, "\a\a\a\r\nAre you there? Press a key within 60 seconds.\r\n",
                          LineEnd::None},
                         {440, "", LineEnd::Idle}});
}

TEST(LinePolicy, ACallerWhoTakesNothingWhileOutputWaitsHasStalled) {
    LinePolicy policy(LineLimits{std::nullopt, std::nullopt, 2, 60}, kStart);
    EXPECT_EQ(policy.nextDeadline(), std::nullopt) << "nothing waits: nothing is due";
    // The first flag says that output waits, the second that the caller took some. Two minutes
    // from 10 make 130.
    policy.output(true, false, at(10));
    EXPECT_EQ(policy.nextDeadline(), at(130));
    policy.output(true, false, at(100)); // still waiting: the stall runs from the first
    expectSteps(policy, {{129, "", LineEnd::None}});
    policy.output(true, true, at(129)); // the caller took some
    EXPECT_EQ(policy.nextDeadline(), at(249));
    policy.output(false, true, at(200)); // and everything
    EXPECT_EQ(policy.nextDeadline(), std::nullopt);
    policy.output(true, false, at(300));
    // The wait that began at 300 is counted afresh, giving 300 + 120 = 420, and a stall ends the
    // line without any text.
    expectSteps(policy, {{419.9, "", LineEnd::None}, {420, "", LineEnd::Stalled}});
}

TEST(LinePolicy, TheDeadlinesTakeTheEarliest) {
    // Ten minutes put the first time warning at 300, far behind both the idle warning and the
    // stall.
    LinePolicy policy(LineLimits{10, 1, 2, 60}, kStart);
    EXPECT_EQ(policy.nextDeadline(), at(45)); // the idle warning before the first time warning
    policy.output(true, false, at(0));
    policy.keyTyped(at(100));
    EXPECT_EQ(policy.nextDeadline(), at(120)); // the stall, before the idle warning at 145
}

} // namespace
