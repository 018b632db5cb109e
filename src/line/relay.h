// The relay: the launcher standing on the caller's line while the door runs
// on a terminal of its own, copying bytes both ways, translating characters,
// and hanging the door up when the caller's time or patience runs out or the
// caller is gone.
#pragma once

#include "platform/line.h"

#include <optional>

struct RelaySettings {
    std::optional<int> timeLimit; // minutes
    std::optional<int> idle;      // minutes
    bool cp437Door = false;       // translate: the door CP437, the caller UTF-8
    int secondsPerMinute = 60;    // tests shorten a minute
};

enum class RelayEnd { DoorEnded, TimeUp, Idle, HungUp, StopRequest };

struct RelayResult {
    RelayEnd end = RelayEnd::DoorEnded;
    long long toCaller = 0, fromCaller = 0; // bytes relayed each way
};

// Relays until the door ends (its last output delivered) or a limit, a
// hang-up or a stop request ends the run, which then hangs the door up.
RelayResult runRelay(platform::DoorTerminal& door, const RelaySettings& settings);

// The warnings of a time limit, at 5, 2 and 1 minutes left: the one to give
// now for left minutes (the lowest threshold reached, when one was skipped),
// or 0. given holds the thresholds already warned of, and those above the
// limit itself, which are never warned of.
int timeWarningDue(double left, int limit, int* given);
