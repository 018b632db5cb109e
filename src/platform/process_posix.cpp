#include "platform/process.h"

#include "platform/shell_quote.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

extern char** environ;

namespace platform {
namespace {

// How long a door may take to end after a stop request is passed on to it,
// before its whole process group is killed.
constexpr int kGraceSeconds = 10;
// How long the killed group may take to disappear before the launcher gives up.
constexpr int kKillSeconds = 5;

std::string signalCause(int signal) {
    const char* name = strsignal(signal);
    return "signal " + std::to_string(signal) + " (" + (name != nullptr ? name : "unknown") + ")";
}

// The interpreter's wait status as the door's outcome. A POSIX shell reports
// a door it found but could not run as 126, one it did not find as 127, and,
// when it waits for the door instead of replacing itself with it (dash
// does), a door killed by signal N as 128 + N.
ChildOutcome outcomeOf(int status) {
    if (WIFSIGNALED(status)) {
        return {ChildOutcome::Kind::Killed, signalCause(WTERMSIG(status))};
    }
    const int code = WEXITSTATUS(status);
    if (code == 126) {
        return {ChildOutcome::Kind::NotRun, "the interpreter could not run it (status 126)"};
    }
    if (code == 127) {
        return {ChildOutcome::Kind::NotRun, "the interpreter did not find it (status 127)"};
    }
    if (code > 128 && code - 128 <= SIGRTMAX) {
        return {ChildOutcome::Kind::Killed, signalCause(code - 128)};
    }
    return {ChildOutcome::Kind::Ended, ""};
}

sigset_t signalSet(std::initializer_list<int> signals) {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : signals) {
        sigaddset(&set, signal);
    }
    return set;
}

// The launcher's signal state while a door runs, as system(3) has it: the
// keyboard's SIGINT and SIGQUIT are ignored (they are the door's), SIGCHLD
// has its default action (an inherited SIG_IGN would let the kernel reap the
// interpreter before it can be waited for) and, with the stop requests
// SIGTERM and SIGHUP, is blocked so that sigwaitinfo can take them in turn.
class WaitingSignals {
public:
    int enter() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        struct sigaction standard {};
        standard.sa_handler = SIG_DFL;
        const sigset_t blocked = signalSet({SIGCHLD, SIGTERM, SIGHUP});
        if (sigaction(SIGINT, &ignore, &savedInt_) != 0 ||
            sigaction(SIGQUIT, &ignore, &savedQuit_) != 0 ||
            sigaction(SIGCHLD, &standard, &savedChld_) != 0 ||
            sigprocmask(SIG_BLOCK, &blocked, &savedMask_) != 0) {
            return errno;
        }
        entered_ = true;
        return 0;
    }

    // A stop request that came after the door ended, taken before the mask
    // is restored so that it cannot end the launcher past its messages.
    int pendingStop() const {
        const sigset_t stops = signalSet({SIGTERM, SIGHUP});
        const timespec now{0, 0};
        const int signal = sigtimedwait(&stops, nullptr, &now);
        return signal > 0 ? signal : 0;
    }

    ~WaitingSignals() {
        if (!entered_) {
            return;
        }
        (void)sigprocmask(SIG_SETMASK, &savedMask_, nullptr);
        (void)sigaction(SIGCHLD, &savedChld_, nullptr);
        (void)sigaction(SIGQUIT, &savedQuit_, nullptr);
        (void)sigaction(SIGINT, &savedInt_, nullptr);
    }

private:
    bool entered_ = false;
    sigset_t savedMask_{};
    struct sigaction savedInt_ {};
    struct sigaction savedQuit_ {};
    struct sigaction savedChld_ {};
};

// Moves the terminal's foreground to group, with SIGTTOU blocked: a process
// outside the foreground that changes it would be stopped otherwise.
void setForeground(pid_t group) {
    const sigset_t ttou = signalSet({SIGTTOU});
    sigset_t saved;
    if (sigprocmask(SIG_BLOCK, &ttou, &saved) == 0) {
        (void)tcsetpgrp(STDIN_FILENO, group);
        (void)sigprocmask(SIG_SETMASK, &saved, nullptr);
    }
}

// When the launcher is the terminal's foreground job, the door's group takes
// its place until the door ends, as a shell does with a job: what is typed,
// Ctrl+C and Ctrl+\ reach the door, and a door reading the terminal is never
// stopped by SIGTTIN.
class ForegroundJob {
public:
    explicit ForegroundJob(pid_t group) {
        if (isatty(STDIN_FILENO) == 1 && tcgetpgrp(STDIN_FILENO) == getpgrp()) {
            setForeground(group);
            handed_ = true;
        }
    }
    ~ForegroundJob() {
        if (handed_) {
            setForeground(getpgrp());
        }
    }
    ForegroundJob(const ForegroundJob&) = delete;
    ForegroundJob& operator=(const ForegroundJob&) = delete;

private:
    bool handed_ = false;
};

struct SpawnAttributes {
    posix_spawnattr_t attributes{};
    bool ready = posix_spawnattr_init(&attributes) == 0;
    ~SpawnAttributes() {
        if (ready) {
            (void)posix_spawnattr_destroy(&attributes);
        }
    }
};

// The door starts in a process group of its own, so that the interpreter,
// the door and what it starts can be signalled as one, with default signal
// actions and an empty mask whatever the launcher ignores or blocks.
int prepare(SpawnAttributes& spawn) {
    if (!spawn.ready) {
        return ENOMEM;
    }
    sigset_t defaults;
    sigfillset(&defaults);
    sigdelset(&defaults, SIGKILL);
    sigdelset(&defaults, SIGSTOP);
    sigset_t empty;
    sigemptyset(&empty);
    const auto flags =
        static_cast<short>(POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    if (int error = posix_spawnattr_setflags(&spawn.attributes, flags); error != 0) {
        return error;
    }
    if (int error = posix_spawnattr_setpgroup(&spawn.attributes, 0); error != 0) {
        return error;
    }
    if (int error = posix_spawnattr_setsigdefault(&spawn.attributes, &defaults); error != 0) {
        return error;
    }
    return posix_spawnattr_setsigmask(&spawn.attributes, &empty);
}

void reapChildren() {
    int status = 0;
    while (waitpid(-1, &status, WNOHANG) > 0) {
    }
}

bool groupIsGone(pid_t group) {
    return kill(-group, 0) != 0 && errno == ESRCH;
}

// Waits up to seconds for every process of group to be gone, reaping those
// that are the launcher's.
bool awaitGroupEnd(pid_t group, int seconds) {
    const sigset_t childEnded = signalSet({SIGCHLD});
    timespec deadline{};
    (void)clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += seconds;
    for (;;) {
        reapChildren();
        if (groupIsGone(group)) {
            return true;
        }
        timespec now{};
        (void)clock_gettime(CLOCK_MONOTONIC, &now);
        if (now.tv_sec > deadline.tv_sec ||
            (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec)) {
            return false;
        }
        // Processes that are not the launcher's children send no SIGCHLD
        // here, so the group is looked at again every 20 ms as well.
        const timespec pause{0, 20'000'000};
        (void)sigtimedwait(&childEnded, nullptr, &pause);
    }
}

// Passes a stop request on to the door's group and waits until none of it is
// left, killing it after the grace period.
void endGroup(pid_t group, int signal) {
#ifdef __linux__
    // The door's processes that lose their parent come to the launcher, to
    // be reaped here: a zombie still counts as a member of the group, and
    // not every init reaps them.
    (void)prctl(PR_SET_CHILD_SUBREAPER, 1);
#endif
    (void)kill(-group, signal);
    (void)kill(-group, SIGCONT); // a stopped door could not act on it
    if (!awaitGroupEnd(group, kGraceSeconds)) {
        (void)kill(-group, SIGKILL);
        (void)awaitGroupEnd(group, kKillSeconds);
    }
}

// Waits for the interpreter, or for a stop request, whichever comes first.
ChildOutcome waitForDoor(pid_t pid) {
    const sigset_t events = signalSet({SIGCHLD, SIGTERM, SIGHUP});
    for (;;) {
        const int signal = sigwaitinfo(&events, nullptr);
        if (signal < 0) {
            continue; // EINTR: a signal the launcher does not wait for
        }
        if (signal != SIGCHLD) {
            endGroup(pid, signal);
            return {ChildOutcome::Kind::Interrupted, signalCause(signal)};
        }
        int status = 0;
        const pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid) {
            return outcomeOf(status);
        }
        if (ended < 0 && errno != EINTR) {
            // Reaped elsewhere: how the door ended is unknown, so no success.
            return {ChildOutcome::Kind::Killed,
                    "an unknown cause (" + std::string(std::strerror(errno)) + ")"};
        }
    }
}

} // namespace

const char* defaultInterpreter() {
    return "/bin/sh";
}

ChildOutcome runThroughInterpreter(const char* interpreter, std::string_view program,
                                   std::string_view arguments) {
    std::string command = shCommandLine(program, arguments);
    char switchArg[] = "-c";
    std::string interpreterArg = interpreter;
    char* argv[] = {interpreterArg.data(), switchArg, command.data(), nullptr};

    SpawnAttributes spawn;
    WaitingSignals signals;
    if (int error = prepare(spawn); error != 0 || (error = signals.enter()) != 0) {
        return {ChildOutcome::Kind::NotStarted, std::strerror(error)};
    }
    // posix_spawn starts the interpreter without copying the address space,
    // and reports a failed exec as its result.
    pid_t pid = 0;
    if (int error = posix_spawn(&pid, interpreter, nullptr, &spawn.attributes, argv, environ);
        error != 0) {
        return {ChildOutcome::Kind::NotStarted, std::strerror(error)};
    }
    ChildOutcome outcome;
    {
        const ForegroundJob job(pid);
        outcome = waitForDoor(pid);
    }
    if (outcome.kind != ChildOutcome::Kind::Interrupted) {
        if (const int late = signals.pendingStop(); late != 0) {
            outcome = {ChildOutcome::Kind::Interrupted, signalCause(late)};
        }
    }
    return outcome;
}

} // namespace platform
