#include "platform/line_posix.h"

#include "platform/process_posix.h"
#include "platform/shell_quote.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace platform {
namespace {

// A caller who is no terminal (a socket, a pipe) gets a login's line for a
// text door (what a telnet or ssh server gives one) or, for a binary door, a
// raw line: no output processing, no echo, no CR/NL mapping, 8 bits, as a
// modem's line is. Either way 80x24 unless the caller tells its size.
constexpr unsigned short kSocketRows = 24;
constexpr unsigned short kSocketColumns = 80;

// stty sane, as a login's terminal starts: the caller's Enter (CR) ends a
// line, a door's LF reaches the caller as CR LF, ^C and ^\ are signals.
void loginModes(termios* mode, bool echo, bool utf8) {
    mode->c_iflag |= ICRNL | BRKINT | IMAXBEL;
    mode->c_iflag &= ~static_cast<tcflag_t>(INLCR | IGNCR | IXOFF | IUCLC | IXANY | ISTRIP);
    mode->c_iflag = utf8 ? mode->c_iflag | IUTF8 : mode->c_iflag & ~static_cast<tcflag_t>(IUTF8);
    mode->c_oflag |= OPOST | ONLCR;
    mode->c_oflag &= ~static_cast<tcflag_t>(OCRNL | ONOCR | ONLRET | OLCUC);
    mode->c_cflag = (mode->c_cflag & ~static_cast<tcflag_t>(CSIZE | PARENB)) | CS8 | CREAD;
    mode->c_lflag |= ICANON | ISIG | IEXTEN | ECHOE | ECHOK | ECHOCTL | ECHOKE;
    mode->c_lflag &= ~static_cast<tcflag_t>(ECHONL | NOFLSH | TOSTOP | ECHOPRT);
    mode->c_lflag = echo ? mode->c_lflag | ECHO : mode->c_lflag & ~static_cast<tcflag_t>(ECHO);
}

bool wouldWait(int error) {
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

constexpr DoorSideRules kDoorSides[] = {
    // Pty: the door's own terminal.
    {DoorSideRules::Window::TerminalSize, false, true, false, false, false, kHangUpSteps,
     kStopSteps},
    // EmulatorLine: the emulator's serial line, a loopback connection.
    {DoorSideRules::Window::None, true, false, true, false, true, kEmulatorSteps, kEmulatorSteps},
    // SocketDoor: a socket the door was given; the relay speaks telnet to it.
    {DoorSideRules::Window::Telnet, true, true, false, false, false, kHangUpSteps, kStopSteps},
    // RemoteTelnet: another system's telnet server, the relay its client.
    {DoorSideRules::Window::Telnet, true, true, true, true, false, kHangUpSteps, kStopSteps},
    // RemoteRlogin: another system's rlogin server, which asks for windows.
    {DoorSideRules::Window::Rlogin, true, true, true, true, false, kHangUpSteps, kStopSteps},
};

} // namespace

const DoorSideRules& rulesOf(DoorSideKind kind) {
    return kDoorSides[static_cast<int>(kind)];
}

void closeFd(int* fd) {
    if (*fd >= 0) {
        (void)::close(*fd);
        *fd = -1;
    }
}

std::vector<std::string> environmentWith(const std::vector<std::string>& set) {
    const auto nameOf = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text = *entry;
        bool replaced = false;
        for (const std::string& change : set) {
            replaced = replaced || nameOf(change) == nameOf(text);
        }
        if (!replaced) {
            entries.emplace_back(text);
        }
    }
    for (const std::string& change : set) {
        if (change.find('=') != std::string::npos) {
            entries.push_back(change);
        }
    }
    return entries;
}

std::string DoorTerminal::State::enterRelay() {
    if (lineOpen) {
        return "";
    }
    lineOpen = true;
    if (const int error = signals.enter(SignalUse::Relay); error != 0) {
        return std::strerror(error);
    }
    caller.enter();
    (void)prctl(PR_SET_CHILD_SUBREAPER, 1);
    return "";
}

void DoorTerminal::State::copyWindowSize() {
    winsize size{};
    switch (side().window) {
    case DoorSideRules::Window::Rlogin:
        if (caller.terminal && ioctl(0, TIOCGWINSZ, &size) == 0) {
            tellWindow(size.ws_col, size.ws_row);
        }
        break;
    case DoorSideRules::Window::Telnet:
        resized = caller.terminal; // the relay tells the door in its own words
        break;
    case DoorSideRules::Window::TerminalSize:
        if (caller.terminal && ioctl(0, TIOCGWINSZ, &size) == 0) {
            (void)ioctl(master, TIOCSWINSZ, &size); // SIGWINCH to the door's foreground
        }
        break;
    case DoorSideRules::Window::None:
        break;
    }
}

void DoorTerminal::State::takeSignals() {
    while (const int signal = signals.take()) {
        if (signal == SIGCHLD) {
            reap();
        } else if (signal == SIGWINCH) {
            copyWindowSize();
        } else if (signal == SIGHUP) {
            hangUpPending = true;
        } else if (signals.isStopRequest(signal)) {
            stopPending = true;
        } else if (signal == SIGTSTP) {
            // A stop from outside: the caller's terminal as it was meanwhile.
            caller.restore();
            (void)kill(getpid(), SIGSTOP); // returns once continued
            caller.resume();
            copyWindowSize();
        } else if (signals.fromKeyboard(signal) && side().keyboardSignals && door > 0) {
            // SIGINT, SIGQUIT from outside: the door's.
            (void)kill(-door, signal);
        }
    }
}

void DoorTerminal::State::reap() {
    const DoorReaping reaped = reapChildren(door);
    if (reaped.stopSignal != 0 && !reaped.ended) {
        (void)kill(-door, SIGCONT); // nobody on that terminal can type fg
    }
    if (reaped.ended) {
        ended = true;
        status = reaped.status;
    }
}

bool DoorTerminal::State::awaitEnd(int milliseconds) {
    timespec now{};
    (void)clock_gettime(CLOCK_MONOTONIC, &now);
    const long long until = now.tv_sec * 1000LL + now.tv_nsec / 1'000'000 + milliseconds;
    while (!ended) {
        reap();
        (void)clock_gettime(CLOCK_MONOTONIC, &now);
        const long long left = until - (now.tv_sec * 1000LL + now.tv_nsec / 1'000'000);
        if (ended || left <= 0) {
            break;
        }
        pollfd child{signals.fd(), POLLIN, 0};
        (void)poll(&child, 1, static_cast<int>(left));
        takeSignals();
    }
    return ended;
}

bool relaySupported() {
    return true;
}

DoorTerminal::DoorTerminal() : state_(std::make_unique<State>()) {}

DoorTerminal::~DoorTerminal() {
    State& s = *state_;
    closeFd(&s.listener);
    closeFd(&s.doorEnd);
    closeFd(&s.slave);
    closeFd(&s.master);
}

std::string DoorTerminal::openLine() {
    return state_->enterRelay();
}

bool DoorTerminal::callerSize(unsigned short* columns, unsigned short* rows) const {
    winsize size{};
    if (!state_->caller.terminal || ioctl(0, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 ||
        size.ws_col == 0) {
        return false;
    }
    *columns = size.ws_col;
    *rows = size.ws_row;
    return true;
}

CallerInput DoorTerminal::callerInput() const {
    const CallerSide& c = state_->caller;
    return c.terminal             ? CallerInput::Terminal
           : c.inEvents != POLLIN ? CallerInput::Socket
                                  : CallerInput::Pipe;
}

std::string DoorTerminal::start(const DoorStart& door) {
    State& s = *state_;
    s.posixShell = isPosixShell(door.interpreter);
    if (std::string why = s.enterRelay(); !why.empty()) {
        return why;
    }
    std::vector<std::string> environment = environmentWith(door.variables);
    std::vector<char*> envp;
    envp.reserve(environment.size() + 1);
    for (std::string& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    const InterpreterArgv argv(door.interpreter, door.program, door.arguments);
    ProgramStart session;
    session.argv = argv.argv();
    session.envp = envp.data();
    session.defaults = &s.signals.doorDefaults();
    session.error = door.errors != nullptr ? static_cast<int>(door.errors->handle()) : -1;
    if (s.kind == DoorSideKind::SocketDoor) {
        return s.startOnSocket(&session);
    }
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
    // The caller's modes (as they were before the caller was made raw) and
    // size, as script(1) does: the door's terminal processes the caller's
    // line once, as the caller's own terminal would have.
    termios mode = s.caller.callerMode;
    winsize size{};
    if (door.columns != 0 && door.rows != 0) {
        size.ws_col = door.columns;
        size.ws_row = door.rows;
    } else if (!s.caller.terminal || ioctl(0, TIOCGWINSZ, &size) != 0 || size.ws_row == 0) {
        size.ws_row = kSocketRows;
        size.ws_col = kSocketColumns;
    }
    if (!s.caller.terminal) {
        (void)tcgetattr(s.slave, &mode);
        if (door.login) {
            loginModes(&mode, door.echo, door.utf8);
        } else {
            cfmakeraw(&mode);
        }
    }
    session.ttyPath = slaveName;
    session.mode = &mode;
    session.size = &size;
    const int error = s.started(startProgram(session, &s.door));
    return error == 0 ? "" : std::string(std::strerror(error));
}

int DoorTerminal::State::started(int error) {
    if (error == 0) {
        (void)guardian.start(door, true, held); // without one, the run goes on
    }
    return error;
}

void DoorTerminal::holdWhileDoorRuns(std::vector<std::intptr_t> held) {
    state_->held = std::move(held);
}

void DoorTerminal::resizeDoor(unsigned short columns, unsigned short rows) {
    State& s = *state_;
    winsize size{};
    size.ws_col = columns;
    size.ws_row = rows;
    if (s.side().window == DoorSideRules::Window::Rlogin) {
        state_->tellWindow(columns, rows);
    } else if (s.side().window == DoorSideRules::Window::TerminalSize && s.master >= 0) {
        (void)ioctl(s.master, TIOCSWINSZ, &size); // SIGWINCH to the door's foreground
    }
}

LineEvent DoorTerminal::wait(int milliseconds, const LineInterest& interest) {
    State& s = *state_;
    LineEvent event;
    const bool doorOpen = !s.doorClosed && s.master >= 0;
    // An rlogin server's urgent byte (its window request) is read here, and
    // its window packet sent as the socket takes it. A side that ended
    // while it is not read is watched no more until it is read (poll would
    // report its end at once, again and again).
    const bool rlogin = s.side().window == DoorSideRules::Window::Rlogin && !s.doorHungUp;
    const short doorEvents =
        static_cast<short>((interest.fromDoor ? POLLIN : 0) |
                           (interest.toDoor || (rlogin && !s.windowPacket.empty()) ? POLLOUT : 0) |
                           (rlogin && !s.windowWanted ? POLLPRI : 0));
    // A side that is not read still reports its hang-up: poll always does.
    pollfd watched[] = {
        {s.signals.fd(), POLLIN, 0},
        {doorOpen && doorEvents != 0 ? s.master : -1, doorEvents, 0},
        {0, static_cast<short>(interest.fromCaller ? s.caller.inEvents : 0), 0},
        {interest.toCaller ? s.caller.out : -1, POLLOUT, 0},
    };
    // A side the launcher closed (an emulator's line at its end) reads as
    // its end at once.
    const bool doorGone = interest.fromDoor && !doorOpen;
    const bool pending =
        s.stopPending || s.hangUpPending || s.ended || doorGone || !s.early.empty();
    if (poll(watched, 4, pending ? 0 : milliseconds) > 0) {
        if ((watched[1].revents & POLLPRI) != 0) {
            s.takeUrgent();
        }
        const bool doorEnd = (watched[1].revents & (POLLHUP | POLLERR)) != 0;
        if ((watched[1].revents & POLLOUT) != 0 || doorEnd) {
            (void)s.sendWindow();
        }
        s.doorHungUp = s.doorHungUp || (doorEnd && !interest.fromDoor);
        event.fromDoor =
            (watched[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && interest.fromDoor;
        event.doorRoom =
            (watched[1].revents & (POLLOUT | POLLHUP | POLLERR)) != 0 && interest.toDoor;
        event.fromCaller = (watched[2].revents & POLLIN) != 0;
        event.callerGone = (watched[2].revents & (POLLHUP | POLLERR | POLLRDHUP | POLLNVAL)) != 0 ||
                           (watched[3].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
        event.callerRoom = (watched[3].revents & (POLLOUT | POLLERR)) != 0;
        // Read only when poll says so: a keystroke's round trip is two waits.
        if ((watched[0].revents & POLLIN) != 0) {
            s.takeSignals();
        }
    }
    event.fromDoor = event.fromDoor || doorGone || (!s.early.empty() && interest.fromDoor);
    event.callerGone = event.callerGone || s.hangUpPending;
    event.stopRequest = s.stopPending;
    s.hangUpPending = s.stopPending = false;
    event.doorEnded = s.ended;
    if (std::exchange(s.resized, false)) {
        (void)callerSize(&event.columns, &event.rows);
    }
    return event;
}

long DoorTerminal::readCaller(char* buffer, std::size_t size) {
    const State& s = *state_;
    const ssize_t n = s.caller.inEvents != POLLIN ? ::recv(0, buffer, size, MSG_DONTWAIT)
                                                  : ::read(0, buffer, size);
    if (n < 0 && wouldWait(errno)) {
        return -1;
    }
    return n < 0 ? 0 : static_cast<long>(n); // EIO: a terminal that hung up
}

long DoorTerminal::readDoor(char* buffer, std::size_t size) {
    State& s = *state_;
    if (!s.early.empty() && size > 0) {
        const std::size_t n = std::min(size, s.early.size());
        s.early.copy(buffer, n);
        s.early.erase(0, n);
        s.doorSaidSomething = true;
        return static_cast<long>(n);
    }
    if (s.doorClosed || s.master < 0) {
        return 0;
    }
    const ssize_t n = ::read(s.master, buffer, size);
    if (n < 0 && wouldWait(errno)) {
        return -1;
    }
    // EIO: no holder of the slave is left. The emulator's line ends before
    // the emulator when the door drops DTR.
    s.doorClosed = n <= 0;
    s.doorSaidSomething = s.doorSaidSomething || n > 0;
    if (s.doorClosed && s.side().remote) {
        // The other system's end of the door; a tunnel ends after it.
        s.remoteClosed = true;
        s.ended = s.ended || s.door <= 0;
    }
    return n < 0 ? 0 : static_cast<long>(n);
}

long DoorTerminal::writeCaller(std::string_view bytes) {
    const CallerSide& c = state_->caller;
    // A caller who hung up is no reason for SIGPIPE.
    const ssize_t n = c.socket ? ::send(1, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL)
                               : ::write(c.out, bytes.data(), bytes.size());
    if (n < 0 && wouldWait(errno)) {
        return 0;
    }
    return n < 0 ? -1 : static_cast<long>(n);
}

long DoorTerminal::writeDoor(std::string_view bytes) {
    State& s = *state_;
    if (s.doorClosed || s.master < 0) {
        return -1;
    }
    if (!s.sendWindow()) {
        return 0; // the window packet's rest first, whole
    }
    const ssize_t n = s.side().sends ? ::send(s.master, bytes.data(), bytes.size(), MSG_NOSIGNAL)
                                     : ::write(s.master, bytes.data(), bytes.size());
    if (n < 0 && wouldWait(errno)) {
        return 0;
    }
    return n < 0 ? -1 : static_cast<long>(n);
}

void DoorTerminal::releaseDoorSide() {
    closeFd(&state_->slave);
}

void DoorTerminal::State::beginEnding(EndCause cause) {
    const DoorSideRules& rules = side();
    const bool stop = cause == EndCause::StopRequest;
    if (!stop || rules.closesOnStop) {
        closeFd(&slave);
        closeFd(&master); // the line's hang-up: on a pty, SIGHUP to the door's session
        closeFd(&listener);
    }
    const pid_t group = door > 0 && !ended ? door : 0;
    ending = DoorEnding(group, stop ? rules.stopSteps : rules.hangUpSteps);
    if (rules.lineComesUp && !lineUp) {
        ending.skip(); // a line that never came up has no door to wait for
    }
    ended = ended || (rules.remote && master < 0); // a connection has no more to end
}

std::optional<int> DoorTerminal::endStep(int step, EndCause cause) {
    State& s = *state_;
    if (step == 0) {
        s.beginEnding(cause);
    }
    const std::optional<int> time = s.ending.next();
    if (s.door <= 0 || s.ended) {
        return time ? std::optional<int>(0) : std::nullopt;
    }
    s.signalled = s.signalled || time.has_value();
    return time;
}

void DoorTerminal::hangUp() {
    State& s = *state_;
    s.beginEnding(EndCause::HangUp);
    if (s.door > 0 && !s.ended) {
        s.signalled = true;
        finishEnding(s.ending, s.door, [&s](int milliseconds) { return s.awaitEnd(milliseconds); });
    }
}

ChildOutcome DoorTerminal::outcome() {
    State& s = *state_;
    if (s.side().remote) {
        // A tunnel's own status says nothing of the door.
        if (s.door > 0 && s.signalled) {
            (void)awaitGroupEnd(s.door, kGroupSettleSeconds);
        }
        // A server that closed before it sent a byte (a forwarder whose
        // backend is down) was never reached: no door ran.
        ChildOutcome closed =
            s.doorSaidSomething
                ? ChildOutcome{ChildOutcome::Kind::RemoteClosed, ""}
                : ChildOutcome{ChildOutcome::Kind::NotStarted,
                               "the server closed the connection before it sent anything"};
        closed.leftBehind = s.door > 0 ? endLeftovers(s.door) : 0;
        return closed;
    }
    ChildOutcome outcome =
        outcomeOf(s.status, s.posixShell ? Interpreter::PosixShell : Interpreter::Other);
    if (s.door > 0 && s.signalled) {
        (void)awaitGroupEnd(s.door, kGroupSettleSeconds);
    }
    outcome.leftBehind = s.door > 0 ? endLeftovers(s.door) : 0;
    return outcome;
}

} // namespace platform
