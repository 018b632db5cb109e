#include "platform/descriptor_posix.h"
#include "platform/process_posix.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <linux/landlock.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace platform {
namespace {

// Landlock's rights by the first ABI that has them (Debian 12's headers stop
// at the second).
constexpr __u64 kReferRight = 1ULL << 13;    // ABI 2: link and rename across directories
constexpr __u64 kTruncateRight = 1ULL << 14; // ABI 3

// ABI 4's network rules, which Debian 12's headers lack: the ruleset's
// attributes with the handled network rights, and a rule on a TCP port.
struct RulesetAttributes {
    __u64 handledFs = 0;
    __u64 handledNet = 0;
};
struct PortRule {
    __u64 allowed = 0;
    __u64 port = 0;
};
constexpr int kPortRuleType = 2;
constexpr __u64 kBindTcp = 1ULL << 0;
constexpr __u64 kConnectTcp = 1ULL << 1;

constexpr __u64 kReadRights =
    LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;
constexpr __u64 kWriteRights = LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR |
                               LANDLOCK_ACCESS_FS_REMOVE_FILE | LANDLOCK_ACCESS_FS_MAKE_CHAR |
                               LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG |
                               LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO |
                               LANDLOCK_ACCESS_FS_MAKE_BLOCK | LANDLOCK_ACCESS_FS_MAKE_SYM;

// What the emulator itself reads and runs: the system's programs and
// libraries, read-only; of /etc and /dev only the files it needs, one by
// one, so that no secret of the host's (/etc/shadow, a home directory) is in
// reach, not even for root.
constexpr const char* kSystemReadable[] = {
    "/usr",           "/lib",      "/lib64",    "/lib32",       "/bin", "/sbin", "/etc/ld.so.cache",
    "/etc/localtime", "/dev/null", "/dev/zero", "/dev/urandom",
};

std::string systemText(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// Grants rights under path (a directory, or a file with the rights a file
// takes). A path that does not exist is skipped.
std::string allow(int ruleset, const std::string& path, __u64 rights, __u64 handled) {
    const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) {
        return errno == ENOENT ? "" : systemText("cannot confine the emulator to " + path);
    }
    struct stat what {};
    if (::fstat(fd, &what) == 0 && !S_ISDIR(what.st_mode)) {
        rights &= LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_READ_FILE |
                  LANDLOCK_ACCESS_FS_WRITE_FILE | kTruncateRight;
    }
    landlock_path_beneath_attr rule{};
    rule.allowed_access = rights & handled;
    rule.parent_fd = fd;
    const long added =
        syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0);
    const int error = errno;
    (void)::close(fd);
    errno = error;
    return added == 0 ? "" : systemText("cannot confine the emulator to " + path);
}

} // namespace

Ruleset confinedTo(const std::vector<std::string>& writable,
                   const std::vector<std::string>& readable, int linePort) {
    Ruleset made;
    const long abi =
        syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    if (abi < 1) {
        made.unsupported = true;
        made.why = "this kernel has no Landlock (Linux 5.13 and later, with it enabled)";
        return made;
    }
    RulesetAttributes attributes;
    attributes.handledFs = kReadRights | kWriteRights;
    if (abi >= 2) {
        attributes.handledFs |= kReferRight;
    }
    if (abi >= 3) {
        attributes.handledFs |= kTruncateRight;
    }
    // Where the kernel has them, TCP too: no port bound, none connected to
    // but the line's (the namespace of its own holds the rest).
    if (abi >= 4) {
        attributes.handledNet = kBindTcp | kConnectTcp;
    }
    const __u64 handled = attributes.handledFs;
    // An older kernel is given the attributes it knows, no more.
    const std::size_t size = abi >= 4 ? sizeof attributes : sizeof attributes.handledFs;
    made.fd = static_cast<int>(syscall(SYS_landlock_create_ruleset, &attributes, size, 0));
    if (made.fd < 0) {
        made.why = systemText("cannot confine the emulator");
        return made;
    }
    // A ruleset is whole or not at all: one without a rule it was meant to
    // have would hold the emulator from what it needs, and the run would
    // fail later for a reason nobody could see.
    const auto broken = [&made](std::string why) {
        (void)::close(made.fd);
        made.fd = -1;
        made.why = std::move(why);
        return std::move(made);
    };
    for (const char* path : kSystemReadable) {
        if (std::string why = allow(made.fd, path, kReadRights, handled); !why.empty()) {
            return broken(why);
        }
    }
    for (const std::string& path : readable) {
        if (std::string why = allow(made.fd, path, kReadRights, handled); !why.empty()) {
            return broken(why);
        }
    }
    for (const std::string& path : writable) {
        if (std::string why = allow(made.fd, path, handled, handled); !why.empty()) {
            return broken(why);
        }
    }
    if (attributes.handledNet != 0) {
        PortRule line;
        line.allowed = kConnectTcp;
        line.port = static_cast<__u64>(linePort);
        if (syscall(SYS_landlock_add_rule, made.fd, kPortRuleType, &line, 0) != 0) {
            return broken(systemText("cannot confine the emulator to its line"));
        }
    }
    return made;
}

namespace {

// The child's side of a fork from here on: async-signal-safe calls only.

bool writeAll(const char* path, const char* text, std::size_t size) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool written = ::write(fd, text, size) == static_cast<ssize_t>(size);
    const int error = errno;
    (void)::close(fd);
    errno = error;
    return written;
}

// "ID ID 1\n": the one id of a user namespace, the same inside as out.
bool mapOne(const char* path, unsigned id) {
    char digits[16];
    std::size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + id % 10);
        id /= 10;
    } while (id != 0);
    char line[40];
    std::size_t at = 0;
    for (int twice = 0; twice < 2; ++twice) {
        for (std::size_t i = count; i > 0; --i) {
            line[at++] = digits[i - 1];
        }
        line[at++] = ' ';
    }
    line[at++] = '1';
    line[at++] = '\n';
    return writeAll(path, line, at);
}

// A network namespace of the caller's own, its loopback up. An ordinary
// user makes it in a user namespace of its own, whose one user and group
// are the user's, so files are made and reached as before.
int unshareNetwork() {
    const uid_t user = geteuid();
    const gid_t group = getegid();
    if (user == 0) {
        if (unshare(CLONE_NEWNET) != 0) {
            return errno;
        }
    } else if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0 ||
               !writeAll("/proc/self/setgroups", "deny", 4) ||
               !mapOne("/proc/self/uid_map", user) || !mapOne("/proc/self/gid_map", group)) {
        return errno;
    }
    const int probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (probe < 0) {
        return errno;
    }
    ifreq loopback{};
    std::memcpy(loopback.ifr_name, "lo", 3);
    int error = 0;
    if (ioctl(probe, SIOCGIFFLAGS, &loopback) != 0) {
        error = errno;
    } else {
        loopback.ifr_flags = static_cast<short>(loopback.ifr_flags | IFF_UP);
        error = ioctl(probe, SIOCSIFFLAGS, &loopback) != 0 ? errno : 0;
    }
    (void)::close(probe);
    return error;
}

} // namespace

int enterOwnNetwork(int port, int handBack) {
    if (const int error = unshareNetwork(); error != 0) {
        return error;
    }
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener < 0) {
        return errno;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool handed =
        ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::listen(listener, 1) == 0 && sendDescriptor(handBack, listener);
    const int error = handed ? 0 : errno;
    (void)::close(listener);
    return error;
}

std::string confinementProblem() {
    if (syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION) < 1) {
        return "this kernel has no Landlock (Linux 5.13 and later, with it enabled)";
    }
    // Whether a namespace can be made is known only by making one.
    const pid_t child = fork();
    if (child < 0) {
        return systemText("cannot try a network of the emulator's own");
    }
    if (child == 0) {
        _exit(std::min(unshareNetwork(), 255)); // the error number is the status
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return systemText("cannot try a network of the emulator's own");
        }
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        return "";
    }
    errno = WIFEXITED(status) ? WEXITSTATUS(status) : EPERM;
    return systemText(kNoOwnNetwork);
}

Ruleset::~Ruleset() {
    if (fd >= 0) {
        (void)::close(fd);
    }
}

} // namespace platform
