// A door that talks to the caller through a socket (DOOR32.SYS comm type 2):
// a TCP connection on 127.0.0.1 that the launcher makes to itself, the door
// holding one end, the relay the other.
#include "platform/file_posix.h"
#include "platform/line_posix.h"
#include "platform/log.h"
#include "platform/process_posix.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// How long the launcher's own connection may take to be accepted.
constexpr int kConnectSeconds = 2;

std::string systemText(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

bool sameAddress(const sockaddr_in& a, const sockaddr_in& b) {
    return a.sin_port == b.sin_port && a.sin_addr.s_addr == b.sin_addr.s_addr;
}

} // namespace

std::string DoorTerminal::openDoorSocket(int* number) {
    State& s = *state_;
    Descriptor listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (listener.fd < 0 ||
        ::bind(listener.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener.fd, 8) != 0 ||
        getsockname(listener.fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        return systemText("cannot open the door's socket");
    }
    // Above 2, so that the door finds it beside its standard streams.
    Descriptor door(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (door.fd >= 0 && door.fd <= 2) {
        Descriptor low(door.release());
        door.fd = fcntl(low.fd, F_DUPFD_CLOEXEC, 3);
    }
    if (door.fd < 0 ||
        (::connect(door.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 &&
         errno != EINPROGRESS)) {
        return systemText("cannot open the door's socket");
    }
    sockaddr_in ours{};
    size = sizeof ours;
    if (getsockname(door.fd, reinterpret_cast<sockaddr*>(&ours), &size) != 0) {
        return systemText("cannot open the door's socket");
    }
    // Any local user can connect to the port too: only the connection
    // that comes from the launcher's own socket is the door's.
    const Deadline deadline(kConnectSeconds);
    while (s.master < 0) {
        pollfd waiting{listener.fd, POLLIN, 0};
        if (deadline.passed() ||
            (poll(&waiting, 1, deadline.millisecondsLeft()) < 0 && errno != EINTR)) {
            return "cannot open the door's socket: the launcher's own connection did not come";
        }
        sockaddr_in peer{};
        size = sizeof peer;
        Descriptor accepted(accept4(listener.fd, reinterpret_cast<sockaddr*>(&peer), &size,
                                    SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (accepted.fd >= 0 && sameAddress(peer, ours)) {
            s.master = accepted.release();
        }
    }
    // The door's end blocks as a socket a door is handed does.
    const int flags = fcntl(door.fd, F_GETFL);
    const int on = 1;
    if (flags < 0 || fcntl(door.fd, F_SETFL, flags & ~O_NONBLOCK) != 0 ||
        setsockopt(door.fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0 ||
        setsockopt(s.master, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) {
        return systemText("cannot open the door's socket");
    }
    s.kind = DoorSideKind::SocketDoor;
    s.doorEnd = door.release();
    *number = s.doorEnd;
    return "";
}

std::string DoorTerminal::State::startOnSocket(ProgramStart* session) {
    // No terminal: the door reads and writes its socket; what it writes on
    // its standard error goes to the launcher's, unless that is the caller.
    Descriptor input(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    Descriptor output(errorIsCallerLine() ? ::open("/dev/null", O_WRONLY | O_CLOEXEC)
                                          : fcntl(2, F_DUPFD_CLOEXEC, 3));
    if (input.fd < 0 || output.fd < 0) {
        return systemText("cannot start the door");
    }
    session->input = input.fd;
    session->output = output.fd;
    session->keep = doorEnd;
    const int error = started(startProgram(*session, &door));
    closeFd(&doorEnd); // the door's now: its end closes when the door's last holder ends
    return error == 0 ? "" : std::string(std::strerror(error));
}

} // namespace platform
