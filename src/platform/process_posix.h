// The POSIX door session's parts beside the start and the wait: the
// controlling terminal and job control, and ending what a door left behind.
// Private to the platform layer.
#pragma once

#include "platform/process.h"

#include <csignal>
#include <ctime>
#include <string>
#include <sys/ioctl.h>
#include <sys/types.h>
#include <termios.h>
#include <utility>
#include <vector>

namespace platform {

enum class Interpreter { PosixShell, Other };

// The interpreter's argument vector for program and its words, as every door
// is started: the interpreter, "-c" and interpreterCommand's line. It holds
// the strings the vector points into.
class InterpreterArgv {
public:
    InterpreterArgv(const char* interpreter, std::string_view program, const Words& words)
        : interpreter_(interpreter),
          command_(interpreterCommand(interpreter, program, words)), argv_{interpreter_.data(),
                                                                           switch_.data(),
                                                                           command_.data(),
                                                                           nullptr} {}
    InterpreterArgv(const InterpreterArgv&) = delete;
    InterpreterArgv& operator=(const InterpreterArgv&) = delete;
    [[nodiscard]] char* const* argv() const { return argv_; }

private:
    std::string interpreter_;
    std::string switch_ = "-c";
    std::string command_;
    char* argv_[4];
};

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

// A Landlock ruleset for the emulator: it may read, write, make and remove
// files under the writable directories only, and read and run the system's
// programs and libraries (never a whole /etc) and the readable files. fd is -1 with why set when it
// cannot be made; unsupported when the kernel has no Landlock.
struct Ruleset {
    int fd = -1;
    bool unsupported = false;
    std::string why;
    Ruleset() = default;
    Ruleset(Ruleset&& other) noexcept
        : fd(other.fd), unsupported(other.unsupported), why(std::move(other.why)) {
        other.fd = -1;
    }
    Ruleset(const Ruleset&) = delete;
    Ruleset& operator=(const Ruleset&) = delete;
    Ruleset& operator=(Ruleset&&) = delete;
    ~Ruleset();
};
// Under a kernel with Landlock's network rules, TCP is held too: no port
// bound, and none connected to but linePort.
Ruleset confinedTo(const std::vector<std::string>& writable,
                   const std::vector<std::string>& readable, int linePort);

// The emulator's network is a namespace of its own, whose only interface
// is its loopback: whatever a door sets (a serial port that connects out or
// listens, IPX's UDP), nothing reaches the host's network or its loopback.
// In the child of a fork, before the exec (async-signal-safe): enters the
// namespace, listens there on 127.0.0.1 at port for the emulator's line and
// hands the listener back on handBack (a Unix socket) to the launcher. 0 or
// the error number.
inline constexpr const char* kNoOwnNetwork = "cannot take the emulator off the network";
[[nodiscard]] int enterOwnNetwork(int port, int handBack);

// What a failed start stopped at: the exec, or the network of its own.
enum class StartStep { Program, Network };

// How every door, the emulator too, is started: one description, with the
// options as fields. A Session (the line's doors, the emulator) is a fork:
// its leader dies with the launcher (SIGKILL as the parent-death signal, set
// before the exec), takes the terminal at ttyPath as its controlling
// terminal (set to mode and size when given) or input and output as its
// streams, is held to ruleset, and reports a failed exec through a
// close-on-exec pipe. A Group (a direct run: a job on the caller's own
// terminal, which the launcher's start-up time is measured by) is a
// posix_spawn, which copies no address space, in a process group of its
// own that takes the foreground of the terminal at foreground (when one is
// given) before its first instruction. Both start with an empty mask and the
// default action for every signal in defaults (all of them without it).
enum class Leader { Session, Group };
struct ProgramStart {
    char* const* argv = nullptr;
    char* const* envp = nullptr;
    Leader leader = Leader::Session;
    const char* ttyPath = nullptr;
    const struct termios* mode = nullptr;
    const struct winsize* size = nullptr;
    int input = -1, output = -1;
    const sigset_t* defaults = nullptr; // nullptr: every signal at its default
    int ruleset = -1;                   // a Landlock ruleset the session is held to
    int foreground = -1;                // Group: the terminal whose foreground it takes
    int keep = -1;                      // Session: a descriptor it keeps, at its number
    int error = -1;                     // its standard error, when not its output
    // Session: in a network of its own (enterOwnNetwork), where handBack
    // is not -1.
    int ownNetworkPort = 0;
    int ownNetworkHandBack = -1;
    StartStep* failedStep = nullptr; // where given: what a failed start stopped at
};
// 0 or the error number of what failed.
[[nodiscard]] int startProgram(const ProgramStart& start, pid_t* pid);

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

} // namespace platform
