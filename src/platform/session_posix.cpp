#include "platform/process_posix.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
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
int takeStreams(const SessionStart& start) {
    if (start.ttyPath == nullptr) {
        const bool taken =
            dup2(start.input, 0) >= 0 && dup2(start.output, 1) >= 0 && dup2(start.output, 2) >= 0;
        return taken ? 0 : errno;
    }
    const int tty = ::open(start.ttyPath, O_RDWR);
    const bool taken = tty >= 0 &&
                       (start.mode == nullptr || tcsetattr(tty, TCSANOW, start.mode) == 0) &&
                       (start.size == nullptr || ioctl(tty, TIOCSWINSZ, start.size) == 0) &&
                       dup2(tty, 0) >= 0 && dup2(tty, 1) >= 0 && dup2(tty, 2) >= 0;
    return taken ? 0 : errno;
}

// Everything before the exec: only async-signal-safe calls. 0 or the error
// number of the first that failed.
int setUp(const SessionStart& start) {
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
        return errno;
    }
    sigset_t empty;
    sigemptyset(&empty);
    if (setsid() < 0 || sigprocmask(SIG_SETMASK, &empty, nullptr) != 0) {
        return errno;
    }
    return takeStreams(start);
}

// The child's half; the error number of what failed is written to report.
[[noreturn]] void becomeSession(const SessionStart& start, pid_t launcher, int report) {
    // A fork, not a spawn, for this: a launcher killed outright (SIGKILL)
    // takes the door's session with it, rather than leaving it running
    // detached from the caller, holding the node's files.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != launcher) {
        _exit(127); // the launcher is gone already
    }
    int error = setUp(start);
    if (error == 0) {
        (void)execve(start.argv[0], start.argv, start.envp);
        error = errno;
    }
    (void)!write(report, &error, sizeof error);
    _exit(127);
}

} // namespace

int startSession(const SessionStart& start, pid_t* pid) {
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
    int error = forkError;
    if (*pid > 0) {
        // Nothing comes when the exec went through: the pipe closed with it.
        ssize_t n = 0;
        while ((n = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
        }
        error = n == static_cast<ssize_t>(sizeof error) ? error : 0;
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
