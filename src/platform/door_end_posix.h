// How a door ends, in every mode (a direct run, the relay's, the emulator's,
// a remote door's tunnel, a hang-up before the relay): the steps and their
// tables, the one reap of the launcher's children, and the waits. Private to
// the platform layer.
#pragma once

#include <csignal>
#include <cstddef>
#include <ctime>
#include <functional>
#include <optional>
#include <sys/types.h>

namespace platform {

// A moment ahead on the monotonic clock.
class Deadline {
public:
    explicit Deadline(int seconds);
    [[nodiscard]] static Deadline afterMilliseconds(int milliseconds);
    [[nodiscard]] bool passed() const;
    // What is left of it, in whole milliseconds, at least 0.
    [[nodiscard]] int millisecondsLeft() const;

private:
    Deadline() = default;
    timespec at_{};
};

// One step of ending a door: a signal to its group (0: the line's hang-up
// alone; kStopSignal: the stop request's own), and how long the door has
// after it to end before the next step.
struct EndStep {
    int signal;
    int seconds;
};
constexpr int kStopSignal = -1;

// A stop request passed on: how long the door may take to end before its
// whole process group is killed.
constexpr int kStopGraceSeconds = 10;
// As a modem's loss of carrier ends a door: SIGHUP, then SIGTERM, then
// SIGKILL, whatever the door ignores; the last step's time is how long the
// killed door may take to disappear before the launcher gives up.
constexpr int kHangUpGraceSeconds = 5;
constexpr int kTermGraceSeconds = 5;
constexpr int kKillSeconds = 5;
constexpr EndStep kHangUpSteps[] = {
    {SIGHUP, kHangUpGraceSeconds}, {SIGTERM, kTermGraceSeconds}, {SIGKILL, kKillSeconds}};
// A stop request passed on, in every mode: the request's signal (the
// relay's is always SIGTERM: its SIGHUP is the line's hang-up), then SIGKILL.
constexpr EndStep kStopSteps[] = {{kStopSignal, kStopGraceSeconds}, {SIGKILL, kKillSeconds}};
// An emulator's door after its line closed: its own time to end (it sees the
// carrier drop), then the emulator is ended.
constexpr int kEmulatorGraceSeconds = 5;
constexpr int kEmulatorTermSeconds = 2;
constexpr EndStep kEmulatorSteps[] = {
    {0, kEmulatorGraceSeconds}, {SIGTERM, kEmulatorTermSeconds}, {SIGKILL, kKillSeconds}};
// What got the door's own end signal with it (a shell's sleep) may take a
// moment to die of it: so long, it is no process the door left running.
constexpr int kGroupSettleSeconds = 1;

// A table of steps.
struct EndSteps {
    const EndStep* steps;
    std::size_t count;
    template <std::size_t N>
    constexpr EndSteps(const EndStep (&table)[N]) : steps(table), count(N) {}
};

// The steps that end a door's group, taken one at a time: the relay takes
// each between its turns, a run without it waits through them (finishEnding).
class DoorEnding {
public:
    DoorEnding() = default;
    DoorEnding(pid_t group, EndSteps steps, int stopSignal = SIGTERM)
        : group_(group), steps_(steps.steps), count_(steps.count), stopSignal_(stopSignal) {}

    // Signals the next step's signal (and SIGCONT: a stopped door could not
    // act on it) to the group; the milliseconds the door then has, or
    // nothing when every step is taken.
    [[nodiscard]] std::optional<int> next();
    // Passes over the next step without taking it: an emulator that never
    // connected has no carrier to lose.
    void skip();
    // True once a step has signalled the group.
    [[nodiscard]] bool signalled() const { return signalled_; }

private:
    pid_t group_ = 0;
    const EndStep* steps_ = nullptr;
    std::size_t count_ = 0;
    std::size_t taken_ = 0;
    int stopSignal_ = SIGTERM;
    bool signalled_ = false;
};

// Takes the steps in turn, each followed by awaitEnd(its milliseconds),
// which is true once the door has ended; then the rest of the door's group
// has a moment to settle.
void finishEnding(DoorEnding& ending, pid_t group, const std::function<bool(int)>& awaitEnd);

// What one reap of the launcher's ended children found of the door.
struct DoorReaping {
    bool ended = false;
    int status = 0;          // its wait status, when ended
    int stopSignal = 0;      // it was stopped by this signal
    bool noChildren = false; // ECHILD: the door was reaped elsewhere
};
// Reaps every child that has ended (orphans come to the launcher as the
// subreaper) and reports what it saw of door.
[[nodiscard]] DoorReaping reapChildren(pid_t door);

// Ends what is left of group once its door has ended, as a hang-up of the
// line would: SIGHUP and SIGCONT, then SIGKILL for what is still there after
// two seconds, reaping the launcher's own children meanwhile. Returns how
// many processes were left: 0 for none, -1 when they could not be counted.
int endLeftovers(pid_t group);

// Waits up to seconds for every process of group to be gone, reaping the
// launcher's own children meanwhile. Returns true when none is left.
bool awaitGroupEnd(pid_t group, int seconds);

} // namespace platform
