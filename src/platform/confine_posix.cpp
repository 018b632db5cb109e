#include "platform/process_posix.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

namespace platform {
namespace {

// Landlock's rights by the first ABI that has them (Debian 12's headers stop
// at the second).
constexpr __u64 kReferRight = 1ULL << 13;    // ABI 2: link and rename across directories
constexpr __u64 kTruncateRight = 1ULL << 14; // ABI 3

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
                   const std::vector<std::string>& readable) {
    Ruleset made;
    const long abi =
        syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    if (abi < 1) {
        made.unsupported = true;
        made.why = "this kernel has no Landlock (Linux 5.13 and later, with it enabled)";
        return made;
    }
    landlock_ruleset_attr attributes{};
    attributes.handled_access_fs = kReadRights | kWriteRights;
    if (abi >= 2) {
        attributes.handled_access_fs |= kReferRight;
    }
    if (abi >= 3) {
        attributes.handled_access_fs |= kTruncateRight;
    }
    const __u64 handled = attributes.handled_access_fs;
    made.fd =
        static_cast<int>(syscall(SYS_landlock_create_ruleset, &attributes, sizeof attributes, 0));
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
    return made;
}

Ruleset::~Ruleset() {
    if (fd >= 0) {
        (void)::close(fd);
    }
}

} // namespace platform
