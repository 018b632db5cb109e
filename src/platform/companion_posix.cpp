/*
 * Starts a companion and trades lines with it over a stream socket. startCompanion first asks a
 * keeper on its abstract socket, then falls back to spawning the program with a socketpair and a
 * pipe. Both ways fill the same two descriptors, so send, receive and close work alike whichever
 * was taken; only a spawned companion leaves a pid_ to reap. Bytes read beyond one line wait in
 * pending_ for the next receive.
 */
#include "platform/companion.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {

namespace {

std::string systemWords(int error) {
    return std::strerror(error);
}

// The keeper's abstract socket: what it keeps, for this user on this
// machine (a network namespace of its own has sockets of its own).
std::string keeperAddress(const std::string& keeper) {
    // Zero-filled and offered one byte short, so the name stays terminated even if gethostname
    // truncates it or fails.
    char host[256] = {};
    (void)gethostname(host, sizeof host - 1);
    // User 1000 on host "box" with keeper "k" gives a name ending in ".1000.box.k".
    return "quendal-pgstate." + std::to_string(geteuid()) + "." + host + "." + keeper;
}

// The companion a keeper forks for this run, on *channel: false when no
// keeper of this user's answers at address.
bool reachKeeper(const std::string& address, int* channel) {
    sockaddr_un to{};
    to.sun_family = AF_UNIX;
    // With Linux's 108-byte sun_path the longest address taken is 106 bytes; a longer one counts
    // as no keeper, and the caller spawns instead.
    if (address.size() + 1 >= sizeof to.sun_path) {
        return false;
    }
    std::memcpy(to.sun_path + 1, address.data(), address.size()); // abstract: a NUL first
    // An abstract name is as long as the length says, not NUL-terminated: passing sizeof to would
    // make the trailing zeros part of the name, and connect would miss the listener.
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + address.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    // Anyone may take an abstract name: what answers must be this user, who
    // is told the URI.
    ucred peer{};
    socklen_t peerSize = sizeof peer;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&to), size) != 0 ||
        getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &peerSize) != 0 || peer.uid != geteuid()) {
        (void)::close(fd);
        return false;
    }
    *channel = fd;
    return true;
}

} // namespace

Companion::~Companion() {
    close();
}

// The source is left at -1 throughout, so its destructor neither closes the descriptors nor reaps
// the child now held here.
Companion::Companion(Companion&& other) noexcept
    : channel_(other.channel_), lifeLine_(other.lifeLine_), pid_(other.pid_),
      pending_(std::move(other.pending_)) {
    other.channel_ = -1;
    other.lifeLine_ = -1;
    other.pid_ = -1;
}

Companion& Companion::operator=(Companion&& other) noexcept {
    // Without this check a self-move would close the very descriptors it is about to keep.
    if (this != &other) {
        close();
        channel_ = other.channel_;
        lifeLine_ = other.lifeLine_;
        pid_ = other.pid_;
        pending_ = std::move(other.pending_);
        other.channel_ = -1;
        other.lifeLine_ = -1;
        other.pid_ = -1;
    }
    return *this;
}

void Companion::close() {
    for (std::intptr_t* end : {&channel_, &lifeLine_}) {
        if (*end >= 0) {
            (void)::close(static_cast<int>(*end));
            *end = -1;
        }
    }
    // The guard matters: waitpid with -1 would reap any child of the launcher, not this one.
    if (pid_ > 0) {
        // It ends at the end of its input; reaped here when it has, else by
        // the launcher's end (or whoever reaps the launcher's orphans).
        int status = 0;
        (void)waitpid(static_cast<pid_t>(pid_), &status, WNOHANG);
        pid_ = -1;
    }
}

// Loops because a stream socket may take only part of the text. A failure midway can leave part of
// a line already sent.
std::string Companion::send(std::string_view line) {
    if (channel_ < 0) {
        return "the companion is not running";
    }
    std::string text(line);
    text += '\n';
    std::size_t sent = 0;
    while (sent < text.size()) {
        // MSG_NOSIGNAL turns a closed far end into an error to report; otherwise SIGPIPE could end
        // the launcher.
        const ssize_t n = ::send(static_cast<int>(channel_), text.data() + sent, text.size() - sent,
                                 MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return n < 0 ? systemWords(errno) : "the companion took nothing";
        }
        sent += static_cast<std::size_t>(n);
    }
    return "";
}

std::optional<std::string> Companion::receive(int milliseconds, std::string* why) {
    // Fixed once, so interruptions and partial lines do not stretch the wait.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        // Buffered lines go first, before the channel or the clock is looked at: "a\nb\nc" yields
        // "a", then "b" on the next call, while "c" waits for its line feed.
        if (const std::size_t end = pending_.find('\n'); end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return line;
        }
        if (channel_ < 0) {
            *why = "the companion is not running";
            return std::nullopt;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        // Rounded down to whole milliseconds, so less than one left already counts as a timeout.
        if (left <= 0) {
            *why = "no answer within " + std::to_string(milliseconds) + " ms";
            return std::nullopt;
        }
        pollfd wait{static_cast<int>(channel_), POLLIN, 0};
        const int ready = poll(&wait, 1, static_cast<int>(left));
        if (ready < 0 && errno != EINTR) {
            *why = systemWords(errno);
            return std::nullopt;
        }
        // A timeout or a signal goes back to the top, where the deadline decides.
        if (ready <= 0) {
            continue;
        }
        char buffer[4096];
        const ssize_t n = ::read(static_cast<int>(channel_), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Zero is the end of the stream; an unfinished line stays in pending_ and is not returned.
        if (n <= 0) {
            *why = n < 0 ? systemWords(errno) : "the companion ended";
            return std::nullopt;
        }
        pending_.append(buffer, static_cast<std::size_t>(n));
    }
}

std::string companionsProblem() {
    return "";
}

CompanionStart startCompanion(const std::string& program, const std::string& keeper) {
    CompanionStart start;
    const std::string address = keeper.empty() ? std::string() : keeperAddress(keeper);
    if (int channel = -1; !address.empty() && reachKeeper(address, &channel)) {
        // The socket is its life line too: a copy for the guardian to hold.
        start.companion.channel_ = channel;
        // The minimum of 3 keeps the copy off the standard descriptors. pid_ stays -1 on this
        // path, so close does not wait for the keeper's child.
        start.companion.lifeLine_ = fcntl(channel, F_DUPFD_CLOEXEC, 3);
        if (start.companion.lifeLine_ >= 0) {
            return start;
        }
        start.companion.close();
    }
    int ends[2] = {-1, -1};
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        start.error = "socketpair: " + systemWords(errno);
        return start;
    }
    // Stored at once, so the early returns below leave this end to the companion's destructor;
    // ends[1] and life[0] have no owner and are closed by hand.
    start.companion.channel_ = ends[0];
    int life[2] = {-1, -1};
    if (pipe2(life, O_CLOEXEC) != 0) {
        (void)::close(ends[1]);
        start.error = "pipe: " + systemWords(errno);
        return start;
    }
    start.companion.lifeLine_ = life[1];
    posix_spawnattr_t attributes{};
    posix_spawn_file_actions_t actions{};
    if (posix_spawnattr_init(&attributes) != 0) {
        (void)::close(ends[1]);
        (void)::close(life[0]);
        start.error = "posix_spawnattr_init failed";
        return start;
    }
    if (posix_spawn_file_actions_init(&actions) != 0) {
        (void)posix_spawnattr_destroy(&attributes);
        (void)::close(ends[1]);
        (void)::close(life[0]);
        start.error = "posix_spawn_file_actions_init failed";
        return start;
    }
    sigset_t empty;
    sigemptyset(&empty);
    sigset_t all;
    sigfillset(&all);
    // error keeps the first failure and skips every later step, the spawn included. These calls
    // return the error number, so errno is not consulted.
    int error = posix_spawnattr_setflags(
        &attributes,
        static_cast<short>(POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK));
    error = error != 0 ? error : posix_spawnattr_setpgroup(&attributes, 0);
    // Ignored and blocked signals survive exec; resetting both keeps the launcher's own settings
    // from reaching the companion.
    error = error != 0 ? error : posix_spawnattr_setsigdefault(&attributes, &all);
    error = error != 0 ? error : posix_spawnattr_setsigmask(&attributes, &empty);
    // dup2 clears close-on-exec on the copies; the original closes at exec.
    error = error != 0 ? error : posix_spawn_file_actions_adddup2(&actions, ends[1], 0);
    error = error != 0 ? error : posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    error = error != 0 ? error : posix_spawn_file_actions_adddup2(&actions, life[0], 3);
    error = error != 0 ? error
                       : posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string keep = "--keep";
    std::string at = address;
    // Without a keeper the first nullptr ends the list after the program name; with one it reads
    // program, --keep, address. The strings must outlive the spawn.
    char* argv[] = {const_cast<char*>(program.c_str()), address.empty() ? nullptr : keep.data(),
                    at.data(), nullptr};
    pid_t pid = -1;
    error = error != 0 ? error
                       : posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environ);
    (void)posix_spawn_file_actions_destroy(&actions);
    (void)posix_spawnattr_destroy(&attributes);
    (void)::close(ends[1]);
    (void)::close(life[0]);
    // The launcher's copies of the child's ends are closed by now; had ends[1] stayed open,
    // receive would never see the companion end.
    if (error != 0) {
        start.error = program + ": " + systemWords(error);
        start.companion.close();
        return start;
    }
    start.companion.pid_ = pid;
    return start;
}

} // namespace platform
