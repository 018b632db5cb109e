/*
 * Decides when a caller's session must end and what warnings come first, from three clocks: total
 * time, idle time since the last key, and output left waiting. The owner reports events through
 * keyTyped and output, and check compares the clocks with the limits, appends warnings and returns
 * the reason to end. nextDeadline gives the earliest moment at which check could have something
 * new to report. Both rely on the same warning flags, so a warning already given no longer sets a
 * deadline.
 */
#include "line/line_policy.h"

#include <algorithm>
#include <iterator>

namespace {

constexpr int kThresholds[] = {5, 2, 1}; // minutes left
constexpr char kTimeUp[] = "\r\nYour time is up.\r\n";
// The idle warning comes when three quarters of the limit have passed.
constexpr double kIdleWarnShare = 0.75;

std::string timeWarning(int minutes) {
    return "\r\nYou have " + std::to_string(minutes) + (minutes == 1 ? " minute" : " minutes") +
           " left.\r\n";
}

std::string idleWarning(long seconds) {
    return "\a\a\a\r\nAre you there? Press a key within " + std::to_string(seconds) +
           " seconds.\r\n";
}

} // namespace

LinePolicy::LinePolicy(const LineLimits& limits, LineClock::time_point start)
    : limits_(limits), started_(start), lastKey_(start) {
    if (limits_.timeLimit) {
        // A limit of 5 minutes or less starts at or below that warning: never
        // due. Such a caller is told at the start what time there is instead.
        (void)timeWarningDue(*limits_.timeLimit, *limits_.timeLimit, &warned_);
        startWarning_ = *limits_.timeLimit <= kThresholds[0];
    }
}

// Scales by secondsPerMinute, so all limits stretch or shrink together: 0.5 with 60 seconds a
// minute gives 30 seconds.
LineClock::duration LinePolicy::minutes(double count) const {
    return std::chrono::duration_cast<LineClock::duration>(
        std::chrono::duration<double>(count * limits_.secondsPerMinute));
}

void LinePolicy::keyTyped(LineClock::time_point now) {
    lastKey_ = now;
    // A key starts a new idle period, which may earn its own warning.
    idleWarned_ = false;
}

void LinePolicy::output(bool waiting, bool taken, LineClock::time_point now) {
    if (!waiting) {
        // Nothing waits any more, so the stall clock stops.
        waitingSince_.reset();
    } else if (taken || !waitingSince_) {
        // Starts on the first wait and restarts whenever some output was taken; a wait without
        // progress keeps its old start, so it can run out.
        waitingSince_ = now;
    }
}

LineEnd LinePolicy::check(LineClock::time_point now, std::string* say) {
    if (limits_.timeLimit) {
        const std::chrono::duration<double> left = started_ + minutes(*limits_.timeLimit) - now;
        const double leftMinutes = left.count() / limits_.secondsPerMinute;
        if (leftMinutes <= 0) {
            *say += kTimeUp;
            // Time up comes before the other checks, so no warning follows the final message.
            return LineEnd::TimeUp;
        }
        if (startWarning_) {
            startWarning_ = false;
            *say += timeWarning(*limits_.timeLimit);
        }
        if (const int due = timeWarningDue(leftMinutes, *limits_.timeLimit, &warned_); due != 0) {
            *say += timeWarning(due);
        }
    }
    if (limits_.idle) {
        const std::chrono::duration<double> idleFor = now - lastKey_;
        const double idleMinutes = idleFor.count() / limits_.secondsPerMinute;
        if (idleMinutes >= *limits_.idle) {
            return LineEnd::Idle;
        }
        if (!idleWarned_ && idleMinutes >= *limits_.idle * kIdleWarnShare) {
            idleWarned_ = true;
            // What remains after the warning share: an idle limit of 4 with 60-second minutes
            // warns at 3 minutes and announces 60 seconds.
            const double grace = *limits_.idle * (1 - kIdleWarnShare) * limits_.secondsPerMinute;
            *say += idleWarning(static_cast<long>(grace));
        }
    }
    if (waitingSince_ && now - *waitingSince_ >= minutes(limits_.stall)) {
        return LineEnd::Stalled;
    }
    return LineEnd::None;
}

std::optional<LineClock::time_point> LinePolicy::nextDeadline() const {
    std::optional<LineClock::time_point> next;
    const auto consider = [&](LineClock::time_point at) { next = next ? std::min(*next, at) : at; };
    if (limits_.timeLimit) {
        const LineClock::time_point end = started_ + minutes(*limits_.timeLimit);
        consider(end);
        if (startWarning_) {
            // Already reached, so the pending start warning is due at once.
            consider(started_);
        }
        for (std::size_t i = 0; i < std::size(kThresholds); ++i) {
            if ((warned_ & (1 << i)) == 0) {
                consider(end - minutes(kThresholds[i]));
            }
        }
    }
    if (limits_.idle) {
        // The warning moment first, then, once warned, the limit itself.
        consider(lastKey_ + minutes(*limits_.idle * (idleWarned_ ? 1.0 : kIdleWarnShare)));
    }
    if (waitingSince_) {
        consider(*waitingSince_ + minutes(limits_.stall));
    }
    return next;
}

int timeWarningDue(double left, int limit, int* given) {
    int due = 0;
    for (std::size_t i = 0; i < std::size(kThresholds); ++i) {
        const int bit = 1 << i;
        if ((*given & bit) != 0) {
            continue;
        }
        if (kThresholds[i] >= limit) {
            *given |= bit; // a limit of 5 minutes or less starts below that warning
        } else if (left <= kThresholds[i]) {
            *given |= bit;
            // With 1.5 minutes left of 30 and none given, 5 and 2 are both marked but only 2 is
            // returned, so a late check gives one warning, not two.
            due = kThresholds[i]; // the thresholds go down: the last one reached wins
        }
    }
    return due;
}
