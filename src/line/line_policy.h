// The rules of the caller's line apart from any descriptor: the time limit
// and its warnings, the idle limit, the stall rule. Times are the steady
// clock's; tests drive the policy with moments of their own.
#pragma once

#include <chrono>
#include <optional>
#include <string>

using LineClock = std::chrono::steady_clock;

struct LineLimits {
    std::optional<int> timeLimit; // minutes
    std::optional<int> idle;      // minutes
    int stall = 2;                // minutes a caller may take nothing while output waits
    int secondsPerMinute = 60;    // tests shorten a minute
};

enum class LineEnd { None, TimeUp, Idle, Stalled };

class LinePolicy {
public:
    LinePolicy(const LineLimits& limits, LineClock::time_point start);

    // The caller typed a key of their own (not an answer the door asked
    // the caller's terminal for).
    void keyTyped(LineClock::time_point now);
    // Whether output waits for the caller after this turn, and whether the
    // caller's side took some of it in this turn.
    void output(bool waiting, bool taken, LineClock::time_point now);
    // Since when output has waited with the caller taking none of it.
    std::optional<LineClock::time_point> waitingSince() const { return waitingSince_; }
    // Appends the warnings due at now to *say; returns how the run ends at
    // now, if it does. A time limit's end appends "Your time is up.".
    LineEnd check(LineClock::time_point now, std::string* say);
    // The next moment check() has something to do, if there is one.
    std::optional<LineClock::time_point> nextDeadline() const;

private:
    LineClock::duration minutes(double count) const;

    LineLimits limits_;
    LineClock::time_point started_;
    LineClock::time_point lastKey_;
    std::optional<LineClock::time_point> waitingSince_; // output waits, the caller took none since
    int warned_ = 0;                                    // bits of the time warnings given
    bool startWarning_ = false; // a limit at or below the first warning: said at the start
    bool idleWarned_ = false;
};

// The warnings of a time limit, at 5, 2 and 1 minutes left: the one to give
// now for left minutes (the lowest threshold reached, when one was skipped),
// or 0. given holds the thresholds already warned of, and those above the
// limit itself, which are never warned of.
int timeWarningDue(double left, int limit, int* given);
