// The POSIX door session's parts beside the start and the wait: the
// controlling terminal and job control, and ending what a door left behind.
// Private to the platform layer.
#pragma once

#include "platform/process.h"

#include <csignal>
#include <ctime>
#include <string>
#include <sys/types.h>

namespace platform {

enum class Interpreter { PosixShell, Other };

// The wait status of the door as its outcome. A POSIX shell reports a door it
// could not run as 126 or 127; one that exec'd the door gives the door's own
// status; another interpreter may report a door killed by signal N as 128+N.
ChildOutcome outcomeOf(int status, Interpreter interpreter);

// SIGTTOU held off while the object lives: a process outside the terminal's
// foreground that changes the terminal (its foreground, its mode) is stopped
// by it unless it blocks the signal.
class HeldTtou {
public:
    HeldTtou();
    ~HeldTtou();
    HeldTtou(const HeldTtou&) = delete;
    HeldTtou& operator=(const HeldTtou&) = delete;

private:
    sigset_t saved_{};
    bool held_ = false;
};

// A moment some seconds ahead on the monotonic clock.
class Deadline {
public:
    explicit Deadline(int seconds);
    bool passed() const;

private:
    timespec at_{};
};

// The controlling terminal (/dev/tty, or where there is none to open the
// first standard stream that is the terminal of the launcher's session);
// without one every call is a no-op. Closed at the end of the object.
class ControllingTerminal {
public:
    ControllingTerminal();
    ~ControllingTerminal();
    ControllingTerminal(const ControllingTerminal&) = delete;
    ControllingTerminal& operator=(const ControllingTerminal&) = delete;

    // The descriptor, or -1 when the launcher has no terminal.
    int fd() const { return fd_; }
    // True when the launcher's process group is the terminal's foreground:
    // then the door's group is to get it.
    bool launcherInForeground() const;
    bool inForeground(pid_t group) const;
    // Makes group the foreground (SIGTTOU held off: the launcher may be in
    // the background when it gives the terminal back).
    void setForeground(pid_t group) const;

private:
    int fd_ = -1;
};

// True when a job-control shell runs the launcher as one of its jobs on
// terminal: its parent is in the same session but in another process group.
// A launcher without a terminal, one that leads its session, whose parent is
// in another session (a host that gives each node a session) or shares its
// parent's group (sh -c) has none.
bool underJobControl(const ControllingTerminal& terminal);

// The door's process group as a job on the launcher's terminal: who holds
// the foreground, and what a stop of the group or a keyboard signal that
// reaches the launcher means for it.
class DoorJob {
public:
    DoorJob(const ControllingTerminal& terminal, std::string door);
    // The door's group has started; handed: it holds the foreground.
    void started(pid_t group, bool handed);
    // The group was stopped by signal. Under job control the launcher's own
    // group stops with it (returning once continued, the terminal handed
    // back when in the foreground); without job control it goes on at once,
    // at most four times a second.
    void stopped(int signal);
    // SIGINT or SIGQUIT reached the launcher: its group holds the foreground,
    // which the door's is to have; the signal is passed on to the door.
    void keyboard(int signal);
    // The time until a held-back continue is due, in *left, or nullptr.
    const timespec* untilContinue(timespec* left) const;
    void continueIfDue();
    // Takes the foreground back from the door's group where it has it.
    void finish();

private:
    void handOver();
    void resume();

    const ControllingTerminal& terminal_;
    std::string door_;
    bool jobControl_;
    pid_t group_ = 0;
    bool handed_ = false;
    timespec lastContinue_{};
    bool continueDue_ = false;
    int quickStops_ = 0;
    bool warned_ = false;
};

// Standard input as the caller's line, watched for a hang-up while the door
// runs and never read: a terminal (POLLHUP) or a socket (POLLRDHUP); a pipe
// or a file, which a batch door may be fed from, is not watched (fd -1).
struct CallerLine {
    int fd = -1;
    short events = 0; // what poll is asked for; a hang-up is always reported
};
CallerLine watchedCallerLine();
// True when poll's revents for the line say that it hung up.
bool callerHungUp(short revents);

// Ends what is left of group once its door has ended, as a hang-up of the
// line would: SIGHUP and SIGCONT, then SIGKILL for what is still there after
// two seconds, reaping the launcher's own children meanwhile. Returns how
// many processes were left: 0 for none, -1 when they could not be counted.
int endLeftovers(pid_t group);

// Waits up to seconds for every process of group to be gone, reaping the
// launcher's own children meanwhile. Returns true when none is left.
bool awaitGroupEnd(pid_t group, int seconds);

} // namespace platform
