#include "platform/descriptor_posix.h"
#include "platform/file.h"
#include "platform/line_posix.h"
#include "platform/process_posix.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform {
namespace {

// Reads errno, so it must be called before anything else that can change it, such as a close().
std::string systemText(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// The inode of the loopback socket at port that is connected to ours, from
// the kernel's table of the network the emulator is in, or 0.
unsigned long peerSocketInode(pid_t emulator, int ours, int port) {
    const std::string path = "/proc/" + std::to_string(emulator) + "/net/tcp";
    const std::optional<std::string> read = readWholeFile(path.c_str());
    if (!read) {
        return 0;
    }
    const std::string& table = *read;
    std::size_t at = table.find('\n');
    while (at != std::string::npos && at + 1 < table.size()) {
        const std::size_t end = table.find('\n', at + 1);
        const std::string line = table.substr(at + 1, end - at - 1);
        at = end;
        unsigned localAddress = 0, localPort = 0, remoteAddress = 0, remotePort = 0;
        unsigned long inode = 0;
        if (std::sscanf(line.c_str(), " %*d: %8X:%4X %8X:%4X %*X %*X:%*X %*X:%*X %*X %*u %*d %lu",
                        &localAddress, &localPort, &remoteAddress, &remotePort, &inode) == 5 &&
            static_cast<int>(localPort) == port && static_cast<int>(remotePort) == ours &&
            localAddress == remoteAddress) {
            return inode;
        }
    }
    return 0;
}

// True when the process holds the socket of that inode.
bool holdsSocket(pid_t process, unsigned long inode) {
    const std::string folder = "/proc/" + std::to_string(process) + "/fd";
    DIR* fds = opendir(folder.c_str());
    if (fds == nullptr) {
        return false;
    }
    const std::string wanted = "socket:[" + std::to_string(inode) + "]";
    bool held = false;
    while (const dirent* entry = readdir(fds)) {
        char target[64];
        const std::string link = folder + "/" + entry->d_name;
        // readlink() adds no terminating zero, so the size bounds the comparison. Entries that are
        // no links, "." and "..", give -1 and are passed over.
        const ssize_t size = readlink(link.c_str(), target, sizeof target);
        held = held ||
               (size > 0 && std::string_view(target, static_cast<std::size_t>(size)) == wanted);
    }
    (void)closedir(fds);
    return held;
}

// True when the connection on socket comes from the emulator itself: any
// local user could connect to the port first, and would hear the caller.
bool fromEmulator(int socket, pid_t emulator) {
    sockaddr_in ours{};
    sockaddr_in peer{};
    socklen_t size = sizeof ours;
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&ours), &size) != 0) {
        return false;
    }
    size = sizeof peer;
    if (getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &size) != 0) {
        return false;
    }
    const unsigned long inode =
        peerSocketInode(emulator, ntohs(ours.sin_port), ntohs(peer.sin_port));
    return inode != 0 && holdsSocket(emulator, inode);
}

} // namespace

// The emulator's own network is new: any port is free there.
constexpr int kOwnNetworkPort = 5000;

std::string DoorTerminal::listen(int* port, Confinement confinement) {
    State& s = *state_;
    if (confinement == Confinement::Drives) {
        // Made in the emulator's network as it starts (enterOwnNetwork).
        s.ownNetworkPort = kOwnNetworkPort;
        *port = kOwnNetworkPort;
        return "";
    }
    s.listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (s.listener < 0) {
        return systemText("cannot listen for the emulator");
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(s.listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(s.listener, 1) != 0 ||
        getsockname(s.listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        return systemText("cannot listen for the emulator");
    }
    *port = ntohs(address.sin_port);
    return "";
}

std::string DoorTerminal::startEmulator(const std::vector<std::string>& argv,
                                        const std::vector<std::string>& setVariables,
                                        const std::string& outputPath,
                                        const std::vector<std::string>& drives,
                                        const std::vector<std::string>& readable,
                                        Confinement confinement) {
    State& s = *state_;
    // A door could otherwise MOUNT any host directory and read or write it
    // as the launcher's user (as root, every file).
    const Ruleset ruleset = confinement == Confinement::Drives
                                ? confinedTo(drives, readable, s.ownNetworkPort)
                                : Ruleset();
    if (confinement == Confinement::Drives && ruleset.fd < 0) {
        return ruleset.unsupported ? ruleset.why + "; --dos-unconfined runs it without"
                                   : ruleset.why;
    }
    s.kind = DoorSideKind::EmulatorLine;
    s.posixShell = false;
    if (std::string why = s.enterRelay(); !why.empty()) {
        return why;
    }
    std::vector<std::string> environment = environmentWith(setVariables);
    std::vector<char*> envp;
    envp.reserve(environment.size() + 1);
    for (std::string& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    std::vector<std::string> arguments = argv;
    std::vector<char*> args;
    args.reserve(arguments.size() + 1);
    for (std::string& argument : arguments) {
        args.push_back(argument.data());
    }
    args.push_back(nullptr);

    const int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int output = ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    std::string why;
    if (input < 0 || output < 0) {
        why = systemText("cannot start the emulator");
    } else {
        // A session of its own (nothing of the caller's terminal reaches
        // it) that dies with the launcher: a launcher killed by SIGKILL
        // leaves no emulator behind.
        ProgramStart session;
        session.argv = args.data();
        session.envp = envp.data();
        session.input = input;
        session.output = output;
        session.ruleset = ruleset.fd;
        // A network of its own where the line's port is there: the child
        // hands back the listener it made in it.
        int handBack[2] = {-1, -1};
        if (s.ownNetworkPort != 0 &&
            socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, handBack) != 0) {
            why = systemText("cannot start the emulator");
        } else {
            session.ownNetworkPort = s.ownNetworkPort;
            session.ownNetworkHandBack = handBack[1];
            StartStep step = StartStep::Program;
            session.failedStep = &step;
            const int error = s.started(startProgram(session, &s.door));
            closeFd(&handBack[1]);
            if (error != 0) {
                why = step == StartStep::Network
                          ? std::string(kNoOwnNetwork) + ": " + std::strerror(error) +
                                "; --dos-unconfined runs it without"
                          : std::string("cannot start the emulator: ") + std::strerror(error);
            } else if (s.ownNetworkPort != 0 &&
                       (s.listener = receiveDescriptor(handBack[0], MSG_DONTWAIT)) < 0) {
                why = "the emulator's network came without its line";
            }
            closeFd(&handBack[0]);
        }
    }
    for (int fd : {input, output}) {
        if (fd >= 0) {
            (void)::close(fd);
        }
    }
    return why;
}

std::string DoorTerminal::acceptLine(int seconds, std::string_view greeting) {
    State& s = *state_;
    const Deadline deadline(seconds);
    while (!deadline.passed()) {
        pollfd watched[] = {{s.listener, POLLIN, 0}, {s.signals.fd(), POLLIN, 0}};
        // The emulator's end comes as SIGCHLD on the signals' descriptor.
        if (poll(watched, 2, deadline.millisecondsLeft()) < 0 && errno != EINTR) {
            return systemText("cannot wait for the emulator");
        }
        if ((watched[0].revents & POLLIN) != 0) {
            s.master = accept4(s.listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (s.master >= 0 && !fromEmulator(s.master, s.door)) {
                closeFd(&s.master); // someone else's: the emulator's comes after it
            }
            if (s.master >= 0) {
                closeFd(&s.listener); // nobody else attaches to the caller's line
                s.lineUp = true;
                const int on = 1;
                (void)setsockopt(s.master, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                const long sent = writeDoor(greeting);
                return sent == static_cast<long>(greeting.size())
                           ? ""
                           : systemText("the emulator's line closed");
            }
        }
        s.takeSignals();
        if (s.ended) {
            return "the emulator ended before it connected";
        }
        if (s.stopPending || s.hangUpPending) {
            return ""; // the relay's first wait reports it and ends the run
        }
    }
    return "the emulator did not connect within " + std::to_string(seconds) + " s";
}

} // namespace platform
