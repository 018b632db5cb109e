#include "platform/process_posix.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace platform {
namespace {

// The child's streams: the terminal at ttyPath, opened without O_NOCTTY in
// the new session (so the session's controlling terminal), or input and
// output. 0 or the error number.
int takeStreams(const ProgramStart& start) {
    if (start.ttyPath == nullptr) {
        const bool taken = dup2(start.input, 0) >= 0 && dup2(start.output, 1) >= 0 &&
                           dup2(start.error >= 0 ? start.error : start.output, 2) >= 0;
        return taken ? 0 : errno;
    }
    const int tty = ::open(start.ttyPath, O_RDWR);
    const bool taken =
        tty >= 0 && (start.mode == nullptr || tcsetattr(tty, TCSANOW, start.mode) == 0) &&
        (start.size == nullptr || ioctl(tty, TIOCSWINSZ, start.size) == 0) && dup2(tty, 0) >= 0 &&
        dup2(tty, 1) >= 0 && dup2(start.error >= 0 ? start.error : tty, 2) >= 0;
    return taken ? 0 : errno;
}

// What the child reports when its start fails.
struct Failure {
    int error = 0;
    StartStep step = StartStep::Program;
};

// Everything before the exec: only async-signal-safe calls. What failed
// first, or an error of 0.
Failure setUp(const ProgramStart& start, pid_t launcher) {
    // First, while it may still bind its line's port and before the ruleset
    // holds it to that port.
    if (start.ownNetworkHandBack >= 0) {
        if (const int error = enterOwnNetwork(start.ownNetworkPort, start.ownNetworkHandBack);
            error != 0) {
            return {error, StartStep::Network};
        }
        // The parent-death signal is kept across it; the launcher may not be.
        if (getppid() != launcher) {
            _exit(127);
        }
    }
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) {
        if (start.defaults == nullptr || sigismember(start.defaults, signal) == 1) {
            (void)sigaction(signal, &standard, nullptr); // SIGKILL and SIGSTOP refuse
        }
    }
    // Held to the ruleset before the exec: nothing the program does after
    // it can reach past it (no_new_privs is what an unprivileged
    // restriction needs, and keeps a set-user-ID program from escaping it).
    if (start.ruleset >= 0 && (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
                               syscall(SYS_landlock_restrict_self, start.ruleset, 0) != 0)) {
        return {errno};
    }
    sigset_t empty;
    sigemptyset(&empty);
    if (setsid() < 0 || sigprocmask(SIG_SETMASK, &empty, nullptr) != 0) {
        return {errno};
    }
    if (const int error = takeStreams(start); error != 0) {
        return {error};
    }
    return {start.keep >= 0 && fcntl(start.keep, F_SETFD, 0) != 0 ? errno : 0};
}

// The child's half; the error number of what failed is written to report.
[[noreturn]] void becomeSession(const ProgramStart& start, pid_t launcher, int report) {
    // A fork, not a spawn, for this: a launcher killed outright (SIGKILL)
    // takes the door's session with it, rather than leaving it running
    // detached from the caller, holding the node's files.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != launcher) {
        _exit(127); // the launcher is gone already
    }
    Failure failure = setUp(start, launcher);
    if (failure.error == 0) {
        (void)execve(start.argv[0], start.argv, start.envp);
        failure.error = errno;
    }
    (void)!write(report, &failure, sizeof failure);
    _exit(127);
}

// The attributes and file actions of a spawn, released with the object.
struct SpawnAttributes {
    posix_spawnattr_t attributes{};
    posix_spawn_file_actions_t actions{};
    bool ready = posix_spawnattr_init(&attributes) == 0;
    bool actionsReady = posix_spawn_file_actions_init(&actions) == 0;
    ~SpawnAttributes() {
        if (ready) {
            (void)posix_spawnattr_destroy(&attributes);
        }
        if (actionsReady) {
            (void)posix_spawn_file_actions_destroy(&actions);
        }
    }
    SpawnAttributes() = default;
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
};

// The door's process group: a job of its own, so that the door and what it
// starts can be signalled as one. A door that reads the terminal or sets its
// mode at once is never stopped by SIGTTIN or SIGTTOU: its group holds the
// foreground before its first instruction.
int spawnGroup(const ProgramStart& start, pid_t* pid) {
    SpawnAttributes spawn;
    if (!spawn.ready || !spawn.actionsReady) {
        return ENOMEM;
    }
    sigset_t empty;
    sigemptyset(&empty);
    sigset_t all;
    sigfillset(&all);
    const auto flags =
        static_cast<short>(POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    int error = posix_spawnattr_setflags(&spawn.attributes, flags);
    error = error != 0 ? error : posix_spawnattr_setpgroup(&spawn.attributes, 0);
    error = error != 0 ? error
                       : posix_spawnattr_setsigdefault(&spawn.attributes,
                                                       start.defaults ? start.defaults : &all);
    error = error != 0 ? error : posix_spawnattr_setsigmask(&spawn.attributes, &empty);
#ifdef QUENDAL_HAVE_SPAWN_TCSETPGRP
    if (error == 0 && start.foreground >= 0) {
        // glibc 2.35: the child calls tcsetpgrp with every signal blocked.
        error = posix_spawn_file_actions_addtcsetpgrp_np(&spawn.actions, start.foreground);
    }
#endif
    if (error == 0 && start.error >= 0) {
        error = posix_spawn_file_actions_adddup2(&spawn.actions, start.error, 2);
    }
    // A failed exec is posix_spawn's result.
    error = error != 0 ? error
                       : posix_spawn(pid, start.argv[0], &spawn.actions, &spawn.attributes,
                                     start.argv, start.envp);
#ifndef QUENDAL_HAVE_SPAWN_TCSETPGRP
    if (error == 0 && start.foreground >= 0) {
        // Late: a door stopped by SIGTTIN or SIGTTOU before this is continued
        // by DoorJob::stopped.
        const HeldTtou held;
        (void)tcsetpgrp(start.foreground, *pid);
    }
#endif
    return error;
}

} // namespace

int startProgram(const ProgramStart& start, pid_t* pid) {
    if (start.leader == Leader::Group) {
        return spawnGroup(start, pid);
    }
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        return errno;
    }
    const pid_t launcher = getpid();
    *pid = fork();
    if (*pid == 0) {
        becomeSession(start, launcher, report[1]);
    }
    const int forkError = *pid < 0 ? errno : 0;
    *pid = std::max<pid_t>(*pid, 0);
    (void)::close(report[1]);
    Failure failure{forkError};
    if (*pid > 0) {
        // Nothing comes when the exec went through: the pipe closed with it.
        ssize_t n = 0;
        while ((n = ::read(report[0], &failure, sizeof failure)) < 0 && errno == EINTR) {
        }
        failure = n == static_cast<ssize_t>(sizeof failure) ? failure : Failure{};
    }
    const int error = failure.error;
    if (error != 0 && start.failedStep != nullptr) {
        *start.failedStep = failure.step;
    }
    (void)::close(report[0]);
    if (error != 0 && *pid > 0) {
        int status = 0;
        (void)waitpid(*pid, &status, 0);
        *pid = 0;
    }
    return error;
}

} // namespace platform
