#include "platform/process.h"

#include "platform/door_end_posix.h"
#include "platform/guardian_posix.h"
#include "platform/process_posix.h"
#include "platform/run_signals_posix.h"
#include "platform/shell_quote.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

extern char** environ;

namespace platform {
namespace {

std::string signalCause(int signal) {
    const char* name = strsignal(signal);
    return "signal " + std::to_string(signal) + " (" + (name != nullptr ? name : "unknown") + ")";
}

// Signals whose default action ends a process; a stop or an ignored signal
// cannot have ended a door, whatever 128 + N status an interpreter reports.
bool endsAProcess(int signal) {
    switch (signal) {
    case SIGSTOP:
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU:
    case SIGCHLD:
    case SIGCONT:
    case SIGURG:
    case SIGWINCH:
        return false;
    default:
        return signal > 0 && signal <= SIGRTMAX;
    }
}

} // namespace

// The wait status as the door's outcome. A POSIX shell reports a door it
// found but could not run as 126, one it did not find as 127. A shell that
// exec'd the door gives the door's own status; another interpreter that
// waits for the door may report a door killed by signal N as 128 + N.
ChildOutcome outcomeOf(int status, Interpreter interpreter) {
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
    if (interpreter == Interpreter::Other && code > 128 && endsAProcess(code - 128)) {
        return {ChildOutcome::Kind::Killed, signalCause(code - 128)};
    }
    ChildOutcome ended{ChildOutcome::Kind::Ended, ""};
    ended.exitStatus = code;
    return ended;
}

namespace {

// What a stop request does while a door is being ended: after a hang-up it
// hurries the end on to its next step; while a stop request is carried out
// a second one is taken and dropped, so that the door has its grace.
enum class SecondStop { Hurries, Dropped };

// Waits up to milliseconds for the door to end, woken by the signals'
// descriptor; false when the time is over or a stop request hurries on.
bool awaitDoor(pid_t door, int milliseconds, const RunSignals& signals, SecondStop second) {
    const Deadline deadline = Deadline::afterMilliseconds(milliseconds);
    for (;;) {
        const DoorReaping reaped = reapChildren(door);
        if (reaped.ended || reaped.noChildren) {
            return true;
        }
        const int left = deadline.millisecondsLeft();
        if (left == 0) {
            return false;
        }
        pollfd watched{signals.fd(), POLLIN, 0};
        (void)poll(&watched, 1, left);
        while (const int taken = signals.take()) {
            if (second == SecondStop::Hurries && signals.isStopRequest(taken)) {
                return false;
            }
        }
    }
}

// Ends the door's group by steps, waiting after each for the door.
void endDoor(pid_t door, EndSteps steps, const RunSignals& signals, SecondStop second,
             int stopSignal = SIGTERM) {
    DoorEnding ending(door, steps, stopSignal);
    finishEnding(ending, door,
                 [&](int milliseconds) { return awaitDoor(door, milliseconds, signals, second); });
}

int pollMilliseconds(const timespec* pause) {
    if (pause == nullptr) {
        return -1;
    }
    // Rounded up, so that the wait never ends before the pause is over.
    return static_cast<int>(pause->tv_sec * 1000 + (pause->tv_nsec + 999'999) / 1'000'000);
}

// Waits for the door, for a stop of its group, for a keyboard signal, for a
// stop request and for a hang-up of the caller's line, in one poll. Every
// other child that ends meanwhile (an orphan of the door's, which comes to
// the launcher as the subreaper) is reaped on the way. The wait has a
// timeout only while a continue is held back.
ChildOutcome waitForDoor(pid_t door, Interpreter interpreter, const RunSignals& signals,
                         DoorJob& job, const CallerLine& line) {
    for (;;) {
        timespec left{};
        pollfd watched[] = {{signals.fd(), POLLIN, 0}, {line.fd, line.events, 0}};
        const int ready =
            poll(watched, line.fd >= 0 ? 2 : 1, pollMilliseconds(job.untilContinue(&left)));
        job.continueIfDue();
        if (ready > 0 && line.fd >= 0 && callerHungUp(watched[1].revents)) {
            endDoor(door, kHangUpSteps, signals, SecondStop::Hurries);
            return {ChildOutcome::Kind::HungUp, ""};
        }
        const int signal = ready > 0 ? signals.take() : 0;
        if (signal <= 0) {
            continue; // EINTR, the held-back continue's time, or nothing left
        }
        if (signals.fromKeyboard(signal)) {
            job.keyboard(signal);
            continue;
        }
        if (signal != SIGCHLD) {
            endDoor(door, kStopSteps, signals, SecondStop::Dropped, signal);
            return {ChildOutcome::Kind::Interrupted, signalCause(signal)};
        }
        const DoorReaping reaped = reapChildren(door);
        if (reaped.stopSignal != 0) {
            job.stopped(reaped.stopSignal);
        }
        if (reaped.ended) {
            return outcomeOf(reaped.status, interpreter);
        }
        if (reaped.noChildren) {
            // Reaped elsewhere: how the door ended is unknown, so no success.
            return {ChildOutcome::Kind::Killed,
                    "an unknown cause (" + std::string(std::strerror(ECHILD)) + ")"};
        }
    }
}

} // namespace

const char* defaultInterpreter() {
    return "/bin/sh";
}

bool doorsUseStandardIo() {
    return true;
}

bool runsDosPrograms() {
    return false;
}

std::string findProgram(const char* name) {
    const char* path = getenv("PATH");
    std::string_view rest = path != nullptr ? path : "/usr/bin:/bin";
    for (;;) {
        const std::size_t colon = rest.find(':');
        const std::string_view directory = rest.substr(0, colon);
        std::string candidate = directory.empty() ? "." : std::string(directory);
        candidate += '/';
        candidate += name;
        struct stat file {};
        if (stat(candidate.c_str(), &file) == 0 && S_ISREG(file.st_mode) &&
            access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        if (colon == std::string_view::npos) {
            return "";
        }
        rest.remove_prefix(colon + 1);
    }
}

std::string programDirectory() {
    char path[4096];
    const ssize_t size = readlink("/proc/self/exe", path, sizeof path - 1);
    if (size <= 0) {
        return "";
    }
    const std::string_view self(path, static_cast<std::size_t>(size));
    const std::size_t slash = self.rfind('/');
    return slash == std::string_view::npos ? "" : std::string(self.substr(0, slash));
}

std::string interpreterCommand(const char* interpreter, std::string_view program,
                               const Words& words) {
    // exec: the shell replaces itself with the door, so that the launcher
    // waits for the door itself and gets its own status (dash would wait
    // for it and report a signal as 128 + N, or die of its Ctrl+C itself).
    return (isPosixShell(interpreter) ? "exec " : "") + shCommandLine(program, words);
}

DoorErrorOutput::~DoorErrorOutput() {
    if (handle_ >= 0) {
        (void)::close(static_cast<int>(handle_));
    }
}

std::string DoorErrorOutput::open(To to) {
    int fd = -1;
    if (to == To::Discard) {
        fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    } else if (to == To::Capture) {
        // A file without a name: nobody else can open it, and nothing is
        // left behind however the launcher ends.
        const char* tmp = getenv("TMPDIR");
        const std::string dir = tmp != nullptr && *tmp == '/' ? tmp : "/tmp";
        fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == ENOENT)) {
            std::string name = dir + "/quendal-errors-XXXXXX";
            fd = mkostemp(name.data(), O_CLOEXEC);
            if (fd >= 0 && unlink(name.c_str()) != 0) {
                (void)::close(fd);
                fd = -1;
            }
        }
    } else {
        return "";
    }
    if (fd < 0) {
        return std::string("cannot open the door's error output: ") + std::strerror(errno);
    }
    handle_ = fd;
    return "";
}

std::string DoorErrorOutput::captured(std::size_t limit) const {
    struct stat info {};
    if (handle_ < 0 || fstat(static_cast<int>(handle_), &info) != 0 || info.st_size <= 0) {
        return "";
    }
    const auto size = static_cast<std::size_t>(info.st_size);
    const std::size_t from = size > limit ? size - limit : 0;
    std::string text(size - from, '\0');
    const ssize_t n =
        pread(static_cast<int>(handle_), text.data(), text.size(), static_cast<off_t>(from));
    text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return text;
}

ChildOutcome runThroughInterpreter(const char* interpreter, std::string_view program,
                                   const Words& words, const DoorErrorOutput& errors,
                                   const std::vector<std::intptr_t>& held) {
    const Interpreter kind =
        isPosixShell(interpreter) ? Interpreter::PosixShell : Interpreter::Other;
    const InterpreterArgv argv(interpreter, program, words);

#ifdef __linux__
    // Orphans of the door's come to the launcher, to be reaped here: a zombie
    // still counts as a member of the group, and not every init reaps them.
    (void)prctl(PR_SET_CHILD_SUBREAPER, 1);
#endif
    const ControllingTerminal terminal;
    DoorJob job(terminal, std::string(program));
    RunSignals signals;
    if (const int error = signals.enter(SignalUse::Direct); error != 0) {
        return {ChildOutcome::Kind::NotStarted, std::strerror(error)};
    }
    // When the launcher is the terminal's foreground job, the door's group
    // takes the foreground.
    const bool handed = terminal.launcherInForeground();
    ProgramStart start;
    start.argv = argv.argv();
    start.envp = environ;
    start.leader = Leader::Group;
    start.defaults = &signals.doorDefaults();
    start.foreground = handed ? terminal.fd() : -1;
    start.error = static_cast<int>(errors.handle());
    pid_t door = 0;
    if (const int error = startProgram(start, &door); error != 0) {
        return {ChildOutcome::Kind::NotStarted, std::strerror(error)};
    }
    job.started(door, handed);
    // A launcher killed outright leaves its door's job to the guardian; a
    // run without one (no fork to be had) goes on as before.
    Guardian guardian;
    (void)guardian.start(door, false, held);
    ChildOutcome outcome = waitForDoor(door, kind, signals, job, watchedCallerLine());
    job.finish();
    outcome.leftBehind = endLeftovers(door);
    if (const int late = signals.takePendingStops();
        late != 0 && outcome.kind != ChildOutcome::Kind::Interrupted) {
        outcome = {ChildOutcome::Kind::Interrupted, signalCause(late), outcome.leftBehind};
    }
    return outcome;
}

} // namespace platform
