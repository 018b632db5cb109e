// The launcher's exit statuses.
#pragma once

#include "platform/process.h"

constexpr int kExitSuccess = 0; // a mode ran the child
constexpr int kExitFailure = 1; // a failure, the usage screen or the hint

// With --status=detailed, a status for every ending, which a host can
// choose by (log the caller off, or go back to the menu). Without it every
// ending but the door's own is kExitFailure, as it always was.
enum class StatusStyle { Simple, Detailed };
constexpr int kExitDidNotRun = 2;   // the door did not run: missing, refused, not started
constexpr int kExitKilled = 3;      // the door was killed by a signal
constexpr int kExitHungUp = 4;      // the caller hung up, or took no output for --stall
constexpr int kExitTimeRanOut = 5;  // the time limit
constexpr int kExitIdle = 6;        // the idle limit
constexpr int kExitStopRequest = 7; // SIGTERM or SIGHUP to the launcher
constexpr int kExitBusy = 8;        // quendal run: the door was in use on all its nodes

// The status of a run that ended so.
int exitStatusOf(platform::ChildOutcome::Kind kind, StatusStyle style);
// The status of a door that did not run.
inline int didNotRunStatus(StatusStyle style) {
    return style == StatusStyle::Detailed ? kExitDidNotRun : kExitFailure;
}
