// A door on another system: the launcher's own TCP connection to it (or a
// tunnel command's standard streams), the rlogin handshake and its window
// sizes. The relay then stands on that connection as on a door's terminal.
#include "platform/file_posix.h"
#include "platform/line_posix.h"
#include "platform/process_posix.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

// Connects the launcher to the far system in one of two ways, by a TCP socket or by a tunnel
// command on one end of a socket pair, and leaves the connected descriptor in State::master, where
// wait(), readDoor() and writeDoor() find it. connectRemote() takes the caller's line first, then
// measures lookup, connection and handshake against a single Deadline, and watches the signalfd
// while it connects and shakes hands so that a stop or hang-up cuts it short. Errors travel as
// text, and an empty string means either connected or interrupted, which the next wait() tells
// apart. The window size lives in State, so it can be stored before the server asks for it.
extern char** environ;

namespace platform {

// One address of a remote door's host, as the look-up found it.
struct RemoteAddress {
    sockaddr_storage address{};
    socklen_t size = 0;
    int family = AF_INET;
};
namespace {

std::string systemText(int error) {
    return std::strerror(error);
}

// text as an IPv4 or IPv6 address with port, or nothing.
std::optional<RemoteAddress> numericAddress(const std::string& text, int port) {
    RemoteAddress a;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&a.address);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&a.address);
    if (inet_pton(AF_INET, text.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(static_cast<std::uint16_t>(port));
        a.size = sizeof *v4;
        return a;
    }
    if (inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(static_cast<std::uint16_t>(port));
        a.size = sizeof *v6;
        a.family = AF_INET6;
        return a;
    }
    return std::nullopt;
}

// The addresses of a name, as the system's own getent finds them: the
// static launcher loads no name-service modules, yet follows the system's
// nsswitch.conf; a resolver that does not answer costs no more than the time
// left (getent is then ended).
} // namespace

std::string DoorTerminal::State::lookUp(const RemoteStart& start, const Deadline& timer,
                                        std::vector<RemoteAddress>* found, bool* stopped) {
    const std::string& host = start.host;
    const int port = start.port;
    if (std::optional<RemoteAddress> a = numericAddress(host, port)) {
        found->push_back(*a);
        return "";
    }
    const std::string getent = findProgram("getent");
    if (getent.empty()) {
        return "cannot look up " + host + ": getent is not installed";
    }
    int pipeEnds[2] = {-1, -1};
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
        return systemText(errno);
    }
    Descriptor reading(pipeEnds[0]);
    Descriptor writing(pipeEnds[1]);
    Descriptor nothing(::open("/dev/null", O_RDWR | O_CLOEXEC));
    std::string program = getent;
    std::string database = "ahosts";
    std::string name = host;
    char* argv[] = {program.data(), database.data(), name.data(), nullptr};
    ProgramStart session;
    session.argv = argv;
    session.envp = environ;
    session.input = nothing.fd;
    session.output = writing.fd;
    session.error = nothing.fd;
    session.defaults = &signals.doorDefaults();
    pid_t looker = 0;
    if (const int error = startProgram(session, &looker); error != 0) {
        return "cannot look up " + host + ": " + systemText(error);
    }
    closeFd(&writing.fd); // getent's alone now: its end is the end of the answer
    std::string text;
    for (;;) {
        if (timer.millisecondsLeft() == 0) {
            (void)kill(-looker, SIGKILL);
            return "the name " + host + " was not looked up in time";
        }
        pollfd watched{reading.fd, POLLIN, 0};
        if (!awaitStart(&watched, timer)) {
            (void)kill(-looker, SIGKILL);
            *stopped = true;
            return "";
        }
        if (watched.revents == 0) {
            continue;
        }
        char buffer[1024];
        const ssize_t n = ::read(reading.fd, buffer, sizeof buffer);
        if (n <= 0 && !(n < 0 && errno == EINTR)) {
            break;
        }
        text.append(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
    }
    // "ADDRESS STREAM name" lines, each address once.
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end - at);
        at = end == std::string::npos ? text.size() : end + 1;
        if (line.find(" STREAM") == std::string::npos) {
            continue;
        }
        if (std::optional<RemoteAddress> a = numericAddress(line.substr(0, line.find(' ')), port)) {
            found->push_back(*a);
        }
    }
    return found->empty() ? "the name " + host + " is not known" : "";
}

namespace {

// A port of 512 to 1023 for fd, as rlogin servers that trust ports ask.
void bindReservedPort(int fd, int family) {
    // Only a port already in use moves on to the next one down. If all 512 are taken, fd stays
    // unbound and connect() picks a port.
    for (int port = 1023; port >= 512; --port) {
        sockaddr_storage address{};
        socklen_t size = 0;
        if (family == AF_INET6) {
            auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
            v6->sin6_family = AF_INET6;
            v6->sin6_port = htons(static_cast<std::uint16_t>(port));
            v6->sin6_addr = in6addr_any;
            size = sizeof *v6;
        } else {
            auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
            v4->sin_family = AF_INET;
            v4->sin_port = htons(static_cast<std::uint16_t>(port));
            size = sizeof *v4;
        }
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 || errno != EADDRINUSE) {
            return; // bound, or not this user's to take: any port then
        }
    }
}

// The last line of the tunnel's error output, printable, at most 200 bytes.
std::string lastLine(const DoorErrorOutput& errors) {
    std::string text = errors.captured(4096);
    // Trailing line ends go first, or the last line would be empty: "one\ntwo\r\n" has to give
    // "two".
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    std::string line =
        text.substr(text.find_last_of('\n') == std::string::npos ? 0 : text.find_last_of('\n') + 1);
    for (char& c : line) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed, and UTF-8
        // text would turn into spaces.
        c = static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? ' ' : c;
    }
    return line.substr(0, 200);
}

} // namespace

void DoorTerminal::State::tellWindow(unsigned short newColumns, unsigned short newRows) {
    if (newColumns != 0 && newRows != 0) {
        columns = newColumns;
        rows = newRows;
    }
    if (side().window != DoorSideRules::Window::Rlogin || !windowWanted || master < 0 ||
        doorClosed) {
        return;
    }
    if (windowSent != 0) {
        windowAgain = true; // after the packet on its way: never two halves mixed
        return;
    }
    // The latest size replaces one not sent yet: a server that reads
    // nothing holds one packet here, never a pile.
    windowPacket.assign({'\xff', '\xff', 's', 's'});
    for (const unsigned short value :
         {rows, columns, static_cast<unsigned short>(0), static_cast<unsigned short>(0)}) {
        windowPacket.push_back(static_cast<char>(value >> 8U));
        windowPacket.push_back(static_cast<char>(value & 0xFFU));
    }
    (void)sendWindow();
}

bool DoorTerminal::State::sendWindow() {
    while (!windowPacket.empty()) {
        const ssize_t n = ::send(master, windowPacket.data() + windowSent,
                                 windowPacket.size() - windowSent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            return false; // the rest when the socket has room: wait() watches for it
        }
        if (n <= 0) {
            windowPacket.clear(); // the connection's end is the relay's to find
            windowSent = 0;
            return true;
        }
        windowSent += static_cast<std::size_t>(n);
        if (windowSent == windowPacket.size()) {
            windowPacket.clear();
            windowSent = 0;
            if (std::exchange(windowAgain, false)) {
                tellWindow(0, 0);
            }
        }
    }
    return true;
}

void DoorTerminal::State::takeUrgent() {
    unsigned char byte = 0;
    // Urgent bytes without the 0x80 bit are read and dropped.
    if (::recv(master, &byte, 1, MSG_OOB) == 1 && (byte & 0x80U) != 0) {
        // Must be set before tellWindow(), which otherwise returns without sending. It also makes
        // wait() stop polling for POLLPRI.
        windowWanted = true;
        tellWindow(0, 0);
    }
}

bool DoorTerminal::State::awaitStart(pollfd* watched, const Deadline& timer) {
    // The caller's hang-up, never its keys: what it types waits for the relay.
    const short callerEvents = static_cast<short>(caller.inEvents & ~POLLIN);
    pollfd all[] = {*watched, {signals.fd(), POLLIN, 0}, {0, callerEvents, 0}};
    watched->revents = 0;
    if (poll(all, 3, timer.millisecondsLeft()) < 0) {
        return errno == EINTR;
    }
    watched->revents = all[0].revents;
    if (callerHungUp(all[2].revents)) {
        hangUpPending = true;
    }
    if ((all[1].revents & POLLIN) != 0) {
        takeSignals();
    }
    return !stopPending && !hangUpPending;
}

// One address tried: connected within the deadline (""), a stop request or
// hang-up meanwhile (*stopped), or why not.
std::string DoorTerminal::State::connectTo(const RemoteAddress& a, const RemoteStart& start,
                                           const Deadline& timer, bool* stopped) {
    Descriptor fd(::socket(a.family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (fd.fd < 0) {
        return systemText(errno);
    }
    if (start.privilegedPort) {
        bindReservedPort(fd.fd, a.family); // root, or CAP_NET_BIND_SERVICE; else one try
    }
    if (::connect(fd.fd, reinterpret_cast<const sockaddr*>(&a.address), a.size) != 0 &&
        errno != EINPROGRESS) {
        return systemText(errno);
    }
    int error = ETIMEDOUT;
    while (timer.millisecondsLeft() > 0) {
        pollfd watched{fd.fd, POLLOUT, 0};
        if (!awaitStart(&watched, timer)) {
            *stopped = true;
            return "";
        }
        if ((watched.revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
            socklen_t length = sizeof error;
            (void)getsockopt(fd.fd, SOL_SOCKET, SO_ERROR, &error, &length);
            break;
        }
    }
    if (error != 0) {
        return error == ETIMEDOUT ? "no connection within " + std::to_string(start.seconds) + " s"
                                  : systemText(error);
    }
    master = fd.release();
    return "";
}

std::string DoorTerminal::State::connectDirect(const RemoteStart& start, const Deadline& timer,
                                               bool* stopped) {
    std::vector<RemoteAddress> found;
    if (std::string why = lookUp(start, timer, &found, stopped); !why.empty() || *stopped) {
        return why;
    }
    std::string why = "no address for " + start.host;
    for (const RemoteAddress& a : found) {
        why = connectTo(a, start, timer, stopped);
        if (*stopped || master >= 0) {
            break;
        }
    }
    if (master < 0) {
        return *stopped ? "" : why;
    }
    const int on = 1;
    (void)setsockopt(master, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return "";
}

std::string DoorTerminal::State::startTunnel(const RemoteStart& start) {
    const std::string program = findProgram(start.via[0].c_str());
    if (program.empty()) {
        return start.via[0] + " is not installed";
    }
    int pair[2] = {-1, -1};
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        return systemText(errno);
    }
    Descriptor theirs(pair[1]);
    master = pair[0];
    if (std::string why = tunnelErrors.open(DoorErrorOutput::To::Capture); !why.empty()) {
        return why;
    }
    std::vector<std::string> words = start.via;
    words[0] = program;
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    // A session of its own, with no terminal to ask a password on, that
    // dies with the launcher.
    ProgramStart session;
    session.argv = argv.data();
    session.envp = environ;
    session.input = theirs.fd;
    session.output = theirs.fd;
    session.error = static_cast<int>(tunnelErrors.handle());
    session.defaults = &signals.doorDefaults();
    if (const int error = startProgram(session, &door); error != 0) {
        return "cannot start " + start.via[0] + ": " + systemText(error);
    }
    const int flags = fcntl(master, F_GETFL);
    if (flags < 0 || fcntl(master, F_SETFL, flags | O_NONBLOCK) != 0) {
        return systemText(errno);
    }
    windowWanted = true; // a tunnel carries no urgent data: told at once
    return "";
}

// The server's first byte read: "" when it answered (what it said, unless
// it is rlogin's NUL, kept for the relay), else why not.
std::string DoorTerminal::State::readAnswer(const RemoteStart& start, bool* answered) {
    char byte = 0;
    const ssize_t n = ::recv(master, &byte, 1, 0);
    if (n == 0 || (n < 0 && errno != EAGAIN)) {
        reap();
        (void)awaitEnd(start.via.empty() ? 0 : 1000);
        const std::string said = start.via.empty() ? "" : lastLine(tunnelErrors);
        return start.via.empty() ? "the server ended the connection before it answered"
                                 : start.via[0] + " ended" + (said.empty() ? "" : ": " + said);
    }
    if (n == 1 && start.rlogin && byte == '\1') {
        // rlogin's refusal: 1, then the server's words.
        char text[256];
        pollfd more{master, POLLIN, 0};
        (void)poll(&more, 1, 1000);
        const ssize_t got = ::recv(master, text, sizeof text, MSG_DONTWAIT);
        std::string said(text, got > 0 ? static_cast<std::size_t>(got) : 0);
        for (char& c : said) {
            c = static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
        }
        return "the server refused: " + said;
    }
    if (n == 1 && start.rlogin && static_cast<unsigned char>(byte) == 0x80) {
        // The server's window request read in line: it came before the
        // kernel took it for urgent data. The NUL is still to come.
        windowWanted = true;
        return "";
    }
    if (n == 1) {
        *answered = true;
        // rlogin's NUL is the handshake's; a tunnel's telnet byte is data.
        if (!(start.rlogin && byte == '\0')) {
            early.assign(1, byte);
        }
    }
    return "";
}

std::string DoorTerminal::State::handshake(const RemoteStart& start, const Deadline& timer) {
    // The greeting, then (rlogin, or any tunnel) the server's first byte.
    std::string_view greeting = start.greeting;
    const bool awaitByte = start.rlogin || !start.via.empty();
    bool answered = false;
    while (!answered || !greeting.empty()) {
        if (timer.millisecondsLeft() == 0) {
            return (start.via.empty() ? "no answer" : "no connection") + std::string(" within ") +
                   std::to_string(start.seconds) + " s";
        }
        const short events =
            static_cast<short>((greeting.empty() ? 0 : POLLOUT) | (answered ? 0 : POLLIN));
        pollfd watched{master, events, 0};
        if (!awaitStart(&watched, timer)) {
            return "";
        }
        if ((watched.revents & POLLOUT) != 0 && !greeting.empty()) {
            const ssize_t n = ::send(master, greeting.data(), greeting.size(), MSG_NOSIGNAL);
            if (n < 0 && errno != EAGAIN) {
                return "the server ended the connection: " + systemText(errno);
            }
            greeting.remove_prefix(n > 0 ? static_cast<std::size_t>(n) : 0);
        }
        if (!answered && !awaitByte) {
            answered = true; // what a telnet server says first is the relay's to read
            continue;
        }
        if ((watched.revents & (POLLIN | POLLHUP | POLLERR)) != 0 && !answered) {
            if (std::string why = readAnswer(start, &answered); !why.empty()) {
                return why;
            }
        }
    }
    return "";
}

std::string DoorTerminal::connectRemote(const RemoteStart& start) {
    State& s = *state_;
    if (std::string why = s.enterRelay(); !why.empty()) {
        return why;
    }
    s.kind = start.rlogin ? DoorSideKind::RemoteRlogin : DoorSideKind::RemoteTelnet;
    winsize size{};
    if (s.caller.terminal && ioctl(0, TIOCGWINSZ, &size) == 0 && size.ws_col != 0) {
        s.columns = size.ws_col;
        s.rows = size.ws_row;
    }
    const Deadline timer(start.seconds);
    if (start.via.empty()) {
        bool stopped = false;
        if (std::string why = s.connectDirect(start, timer, &stopped); !why.empty()) {
            return why;
        }
        if (stopped) {
            s.ended = true;
            return ""; // the relay's first wait reports it
        }
    } else if (std::string why = s.startTunnel(start); !why.empty()) {
        return why;
    }
    if (std::string why = s.handshake(start, timer); !why.empty()) {
        return why;
    }
    if (!s.stopPending && !s.hangUpPending) {
        s.tellWindow(0, 0);
    }
    return "";
}

bool mayBindReservedPort() {
    Descriptor fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    for (int port = 1023; fd.fd >= 0 && port >= 512; --port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        if (::bind(fd.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            return true;
        }
        if (errno != EADDRINUSE) {
            return false;
        }
    }
    return fd.fd >= 0; // every one in use, but this user's to take
}

} // namespace platform
