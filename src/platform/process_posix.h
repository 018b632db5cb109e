// The POSIX door session's parts beside the start and the wait: the
// controlling terminal and job control, and ending what a door left behind.
// Private to the platform layer.
#pragma once

#include <ctime>
#include <sys/types.h>

namespace platform {

// A moment some seconds ahead on the monotonic clock.
class Deadline {
public:
    explicit Deadline(int seconds);
    bool passed() const;

private:
    timespec at_{};
};

// The controlling terminal (/dev/tty), whatever standard input is; without
// one every call is a no-op. Closed at the end of the object.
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

// True when a job-control shell runs the launcher as one of its jobs: its
// parent is in the same session but in another process group. A launcher
// that leads its session, whose parent is in another session (a host that
// gives each node a session) or shares its parent's group (sh -c) has none.
bool underJobControl();

// Ends what is left of group once its door has ended, as a hang-up of the
// line would: SIGHUP and SIGCONT, then SIGKILL for what is still there after
// two seconds, reaping the launcher's own children meanwhile. Returns how
// many processes were left: 0 for none, -1 when they could not be counted.
int endLeftovers(pid_t group);

// Waits up to seconds for every process of group to be gone, reaping the
// launcher's own children meanwhile. Returns true when none is left.
bool awaitGroupEnd(pid_t group, int seconds);

} // namespace platform
