// The relay: the launcher standing on the caller's line while the door runs
// on a terminal of its own. One poll loop, never blocked by either side: a
// buffer each way with a high-water mark (a side whose peer's buffer is full
// is not read, so nothing is dropped), the policy's deadlines as its one
// timeout, and the door's end, the drain of its last output and the steps
// that end a door as states of the same loop.
#pragma once

#include "line/line_policy.h"
#include "platform/line.h"

#include <cstddef>
#include <optional>
#include <string_view>

struct RelaySettings {
    std::optional<int> timeLimit; // minutes
    std::optional<int> idle;      // minutes
    int stall = 2;                // minutes a caller may take nothing while output waits
    bool cp437Door = false;       // translate: the door CP437, the caller UTF-8
    int secondsPerMinute = 60;    // tests shorten a minute
};

enum class RelayEnd { DoorEnded, TimeUp, Idle, HungUp, StopRequest, Stalled };

struct RelayResult {
    RelayEnd end = RelayEnd::DoorEnded;
    // What each side was given: bytes written to the caller (the launcher's
    // own text included) and to the door.
    long long toCaller = 0, fromCaller = 0;
};

// The two sides of the line and the clock, as the loop sees them: the door's
// terminal and the steady clock in a run, a script in the loop's tests.
class LineSides {
public:
    virtual ~LineSides() = default;
    virtual LineClock::time_point now() = 0;
    virtual platform::LineEvent wait(int milliseconds, const platform::LineInterest& interest) = 0;
    virtual long readCaller(char* buffer, std::size_t size) = 0;
    virtual long readDoor(char* buffer, std::size_t size) = 0;
    virtual long writeCaller(std::string_view bytes) = 0;
    virtual long writeDoor(std::string_view bytes) = 0;
    virtual void releaseDoorSide() = 0;
    virtual std::optional<int> endStep(int step, platform::EndCause cause) = 0;
};

// Relays until the door ends (its last output delivered while the caller
// takes it) or a limit, a hang-up, a stalled caller or a stop request ends
// the run, which then ends the door.
RelayResult runRelay(LineSides& sides, const RelaySettings& settings);
// The same over the door's terminal, on the steady clock.
RelayResult runRelay(platform::DoorTerminal& door, const RelaySettings& settings);
