#include "platform/line_posix.h"

#include "platform/console_os.h"
#include "platform/process_posix.h"
#include "platform/shell_quote.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

extern char** environ;

namespace platform {
namespace {

// A spawn as the leader of a new session, with default signal actions and
// an empty mask; the file actions are added in turn, the first failure kept.
class SessionSpawn {
public:
    SessionSpawn();
    ~SessionSpawn();
    SessionSpawn(const SessionSpawn&) = delete;
    SessionSpawn& operator=(const SessionSpawn&) = delete;

    void open(int fd, const char* path, int flags, mode_t mode);
    void duplicate(int from, int to);
    // 0 or the error number.
    int start(pid_t* pid, const char* path, char* const argv[], char* const envp[]);

private:
    posix_spawnattr_t attributes_{};
    posix_spawn_file_actions_t actions_{};
    bool attributesMade_ = false, actionsMade_ = false;
    int error_ = 0;
};

SessionSpawn::SessionSpawn() {
    attributesMade_ = posix_spawnattr_init(&attributes_) == 0;
    actionsMade_ = posix_spawn_file_actions_init(&actions_) == 0;
    error_ = attributesMade_ && actionsMade_ ? 0 : ENOMEM;
    sigset_t all;
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    sigset_t empty;
    sigemptyset(&empty);
    const auto flags =
        static_cast<short>(POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    error_ = error_ != 0 ? error_ : posix_spawnattr_setflags(&attributes_, flags);
    error_ = error_ != 0 ? error_ : posix_spawnattr_setsigdefault(&attributes_, &all);
    error_ = error_ != 0 ? error_ : posix_spawnattr_setsigmask(&attributes_, &empty);
}

SessionSpawn::~SessionSpawn() {
    if (actionsMade_) {
        (void)posix_spawn_file_actions_destroy(&actions_);
    }
    if (attributesMade_) {
        (void)posix_spawnattr_destroy(&attributes_);
    }
}

void SessionSpawn::open(int fd, const char* path, int flags, mode_t mode) {
    error_ =
        error_ != 0 ? error_ : posix_spawn_file_actions_addopen(&actions_, fd, path, flags, mode);
}

void SessionSpawn::duplicate(int from, int to) {
    error_ = error_ != 0 ? error_ : posix_spawn_file_actions_adddup2(&actions_, from, to);
}

int SessionSpawn::start(pid_t* pid, const char* path, char* const argv[], char* const envp[]) {
    return error_ != 0 ? error_ : posix_spawn(pid, path, &actions_, &attributes_, argv, envp);
}

} // namespace

void closeFd(int* fd) {
    if (*fd >= 0) {
        (void)::close(*fd);
        *fd = -1;
    }
}

sigset_t relaySignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : {SIGCHLD, SIGWINCH, SIGHUP, SIGTERM, SIGINT, SIGQUIT, SIGTSTP}) {
        sigaddset(&set, signal);
    }
    return set;
}

std::string DoorTerminal::State::enterRelay() {
    const sigset_t set = relaySignals();
    if (sigprocmask(SIG_BLOCK, &set, &savedMask) != 0) {
        return std::strerror(errno);
    }
    maskSaved = true;
    signals = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    if (signals < 0) {
        return std::strerror(errno);
    }
    struct stat input {};
    if (fstat(0, &input) == 0 && S_ISSOCK(input.st_mode)) {
        callerEvents = POLLIN | POLLRDHUP; // the far end's close is the caller gone
    }
    if (isatty(0) != 0 && tcgetattr(0, &callerMode) == 0) {
        // Raw: every byte the caller types goes to the door, on a terminal
        // whose own line discipline makes Ctrl+C and Ctrl+Z of them, or on
        // the emulator's serial line.
        termios raw = callerMode;
        cfmakeraw(&raw);
        rawCaller = tcsetattr(0, TCSADRAIN, &raw) == 0;
        copyWindowSize();
    }
    (void)prctl(PR_SET_CHILD_SUBREAPER, 1);
    return "";
}

void DoorTerminal::State::copyWindowSize() const {
    winsize size{};
    if (!emulator && ioctl(0, TIOCGWINSZ, &size) == 0) {
        (void)ioctl(master, TIOCSWINSZ, &size);
    }
}

void DoorTerminal::State::setCallerMode(bool raw) const {
    termios mode = callerMode;
    if (raw) {
        cfmakeraw(&mode);
    }
    const HeldTtou held;
    (void)tcsetattr(0, TCSADRAIN, &mode);
}

void DoorTerminal::State::reap() {
    int wait = 0;
    pid_t pid = 0;
    while ((pid = waitpid(-1, &wait, WNOHANG | WUNTRACED)) > 0) {
        if (pid != door) {
            continue;
        }
        if (WIFSTOPPED(wait)) {
            (void)kill(-door, SIGCONT); // nobody on that terminal can type fg
            continue;
        }
        ended = true;
        status = wait;
    }
}

bool DoorTerminal::State::awaitEnd(int seconds) {
    const Deadline deadline(seconds);
    while (!ended) {
        reap();
        if (ended || deadline.passed()) {
            break;
        }
        pollfd child{signals, POLLIN, 0};
        (void)poll(&child, 1, 20);
        signalfd_siginfo info{};
        while (read(signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        }
    }
    return ended;
}

bool relaySupported() {
    return true;
}

DoorTerminal::DoorTerminal() : state_(std::make_unique<State>()) {}

DoorTerminal::~DoorTerminal() {
    State& s = *state_;
    if (s.rawCaller) {
        s.setCallerMode(false);
    }
    closeFd(&s.signals);
    closeFd(&s.listener);
    closeFd(&s.slave);
    closeFd(&s.master);
    if (s.maskSaved) {
        // Drained first: a stop request that came at the end is the run's.
        const sigset_t set = relaySignals();
        const timespec now{0, 0};
        while (sigtimedwait(&set, nullptr, &now) > 0) {
        }
        (void)sigprocmask(SIG_SETMASK, &s.savedMask, nullptr);
    }
}

std::string DoorTerminal::start(const char* interpreter, std::string_view program,
                                std::string_view arguments) {
    State& s = *state_;
    s.posixShell = isPosixShell(interpreter);
    s.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char slaveName[64];
    if (s.master < 0 || grantpt(s.master) != 0 || unlockpt(s.master) != 0 ||
        ptsname_r(s.master, slaveName, sizeof slaveName) != 0) {
        return std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
    }
    s.slave = ::open(slaveName, O_RDWR | O_NOCTTY | O_CLOEXEC);
    const int flags = fcntl(s.master, F_GETFL);
    if (s.slave < 0 || flags < 0 || fcntl(s.master, F_SETFL, flags | O_NONBLOCK) != 0) {
        return std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
    }
    if (std::string why = s.enterRelay(); !why.empty()) {
        return why;
    }

    // The slave opened without O_NOCTTY in the new session: it becomes the
    // session's controlling terminal, and the spawn stays a spawn.
    SessionSpawn spawn;
    spawn.open(0, slaveName, O_RDWR, 0);
    spawn.duplicate(0, 1);
    spawn.duplicate(0, 2);
    std::string command = interpreterCommand(interpreter, program, arguments);
    char switchArg[] = "-c";
    std::string interpreterArg = interpreter;
    char* argv[] = {interpreterArg.data(), switchArg, command.data(), nullptr};
    const int error = spawn.start(&s.door, interpreter, argv, environ);
    return error == 0 ? "" : std::string(std::strerror(error));
}

LineEvent DoorTerminal::wait(int milliseconds) {
    State& s = *state_;
    LineEvent event;
    pollfd watched[] = {
        {s.signals, POLLIN, 0}, {s.doorClosed ? -1 : s.master, POLLIN, 0}, {0, s.callerEvents, 0}};
    if (poll(watched, 3, milliseconds) <= 0) {
        return event;
    }
    event.fromDoor = (watched[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
    event.fromCaller = (watched[2].revents & POLLIN) != 0;
    event.callerGone = (watched[2].revents & (POLLHUP | POLLERR | POLLRDHUP | POLLNVAL)) != 0;
    signalfd_siginfo info{};
    // Read only when poll says so: a keystroke's round trip is two waits.
    while ((watched[0].revents & POLLIN) != 0 &&
           read(s.signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        switch (info.ssi_signo) {
        case SIGCHLD:
            s.reap();
            break;
        case SIGWINCH:
            s.copyWindowSize();
            break;
        case SIGHUP:
            event.callerGone = true;
            break;
        case SIGTERM:
            event.stopRequest = SIGTERM;
            break;
        case SIGTSTP: // a stop from outside: the caller's terminal as it was meanwhile
            if (s.rawCaller) {
                s.setCallerMode(false);
            }
            (void)kill(getpid(), SIGSTOP); // returns once continued
            if (s.rawCaller) {
                s.setCallerMode(true);
                s.copyWindowSize();
            }
            break;
        default: // SIGINT, SIGQUIT from outside: a terminal door's; an emulator's dies of them
            if (!s.emulator) {
                (void)kill(-s.door, static_cast<int>(info.ssi_signo));
            }
            break;
        }
    }
    event.doorEnded = s.ended;
    return event;
}

long DoorTerminal::readCaller(char* buffer, std::size_t size) {
    const ssize_t n = ::read(0, buffer, size);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        return -1;
    }
    return n < 0 ? 0 : static_cast<long>(n); // EIO: a terminal that hung up
}

long DoorTerminal::readDoor(char* buffer, std::size_t size) {
    State& s = *state_;
    if (s.doorClosed) {
        return 0;
    }
    const ssize_t n = ::read(s.master, buffer, size);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        return -1;
    }
    // EIO: no holder of the slave is left. The emulator's line ends before
    // the emulator when the door drops DTR.
    s.doorClosed = n <= 0;
    return n < 0 ? 0 : static_cast<long>(n);
}

bool DoorTerminal::writeCaller(std::string_view bytes) {
    return writeAll(1, bytes.data(), bytes.size()) == 0;
}

bool DoorTerminal::writeDoor(std::string_view bytes) {
    // The master is non-blocking: a door that reads nothing for a while
    // makes the write wait for room.
    const State& s = *state_;
    while (!bytes.empty() && !s.doorClosed) {
        // A line the emulator closed is no reason for SIGPIPE.
        const ssize_t n = s.emulator ? ::send(s.master, bytes.data(), bytes.size(), MSG_NOSIGNAL)
                                     : ::write(s.master, bytes.data(), bytes.size());
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd room{s.master, POLLOUT, 0};
            if (poll(&room, 1, 1000) <= 0) {
                return false;
            }
            continue;
        }
        if (n <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return bytes.empty();
}

void DoorTerminal::releaseDoorSide() {
    closeFd(&state_->slave);
}

void DoorTerminal::hangUp() {
    State& s = *state_;
    closeFd(&s.slave);
    closeFd(&s.master); // the pty's hang-up: SIGHUP to the door's session
    closeFd(&s.listener);
    if (s.door <= 0) {
        return;
    }
    if (s.emulator) {
        s.hangUpEmulator();
        return;
    }
    for (int signal : {SIGHUP, SIGTERM}) {
        (void)kill(-s.door, signal);
        (void)kill(-s.door, SIGCONT);
        if (s.awaitEnd(5)) {
            return;
        }
    }
    (void)kill(-s.door, SIGKILL);
    (void)s.awaitEnd(5);
}

ChildOutcome DoorTerminal::outcome() {
    State& s = *state_;
    ChildOutcome outcome =
        outcomeOf(s.status, s.posixShell ? Interpreter::PosixShell : Interpreter::Other);
    outcome.leftBehind = s.door > 0 ? endLeftovers(s.door) : 0;
    return outcome;
}

} // namespace platform
