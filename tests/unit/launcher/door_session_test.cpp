#include "launcher/door_session.h"

#include "launcher/exit_status.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace {

using Kind = platform::ChildOutcome::Kind;

TEST(DoorSession, EveryEndingHasItsStatusAndTheSimpleOnesAreZeroOrOne) {
    const struct {
        Kind kind;
        int detailed;
    } cases[] = {
        {Kind::Ended, kExitSuccess},
        {Kind::RemoteClosed, kExitSuccess},
        {Kind::NotStarted, kExitDidNotRun},
        {Kind::NotRun, kExitDidNotRun},
        {Kind::Killed, kExitKilled},
        {Kind::HungUp, kExitHungUp},
        {Kind::Stalled, kExitHungUp},
        {Kind::TimeRanOut, kExitTimeRanOut},
        {Kind::Idle, kExitIdle},
        {Kind::Interrupted, kExitStopRequest},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(exitStatusOf(c.kind, StatusStyle::Detailed), c.detailed)
            << static_cast<int>(c.kind);
        EXPECT_EQ(exitStatusOf(c.kind, StatusStyle::Simple),
                  c.detailed == kExitSuccess ? kExitSuccess : kExitFailure)
            << static_cast<int>(c.kind);
        platform::ChildOutcome outcome{c.kind, "a cause"};
        EXPECT_EQ(finishRun(outcome, "door.sh", nullptr, StatusStyle::Detailed), c.detailed)
            << "the run ends with the status of its outcome: " << static_cast<int>(c.kind);
    }
    EXPECT_EQ(didNotRunStatus(StatusStyle::Simple), kExitFailure);
    EXPECT_EQ(didNotRunStatus(StatusStyle::Detailed), kExitDidNotRun);
}

TEST(DoorSession, TheCommandLineLimitIs123Characters) {
    EXPECT_EQ(commandLineProblem(0), "");
    EXPECT_EQ(commandLineProblem(kMaxCommandLine), "");
    EXPECT_EQ(commandLineProblem(kMaxCommandLine + 1),
              "the command line is longer than 123 characters");
}

TEST(DoorSession, AScriptWrittenOnDosHasAnInterpreterNameEndingInCr) {
    TempDir dir;
    const struct {
        const char* bytes;
        bool dosLine;
    } cases[] = {
        {"#!/bin/sh\r\necho hi\r\n", true},
        {"#!/bin/sh\necho hi\r\n", false},
        {"echo hi\r\n", false},
        {"#!/bin/sh", false},
        {"\r\n", false},
        {"", false},
    };
    for (const auto& c : cases) {
        writeFile(dir.path() / "door.sh", c.bytes);
        EXPECT_EQ(hasDosInterpreterLine("door.sh"), c.dosLine) << c.bytes;
    }
    EXPECT_FALSE(hasDosInterpreterLine("missing.sh"));
}

} // namespace
