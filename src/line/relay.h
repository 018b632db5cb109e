// The relay: the launcher standing on the caller's line while the door runs
// on a terminal of its own. One poll loop, never blocked by either side: a
// buffer each way with a high-water mark (a side whose peer's buffer is full
// is not read, so nothing is dropped), the policy's deadlines as its one
// timeout, and the door's end, the drain of its last output and the steps
// that end a door as states of the same loop.
#pragma once

#include "line/caller_start.h"
#include "line/line_sides.h"

#include <cstddef>
#include <optional>
#include <string_view>

enum class RelayEnd { DoorEnded, TimeUp, Idle, HungUp, StopRequest, Stalled };

struct RelayResult {
    RelayEnd end = RelayEnd::DoorEnded;
    // What each side was given: bytes written to the caller (the launcher's
    // own text included) and to the door.
    long long toCaller = 0, fromCaller = 0;
};

// Relays until the door ends (its last output delivered while the caller
// takes it) or a limit, a hang-up, a stalled caller or a stop request ends
// the run, which then ends the door.
// start is what the caller's start left: its telnet, its keys, the charset.
RelayResult runRelay(LineSides& sides, const RelaySettings& settings, CallerStart start = {});
