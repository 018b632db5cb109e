#include "platform/log.h"

#include "platform/shared_file_posix.h"

#include "platform/console.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

namespace platform {

namespace {

// True when a system log daemon takes messages at /dev/log: syslog(3)
// drops them without a word when none does.
bool systemLogListens() {
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, "/dev/log", sizeof address.sun_path - 1);
    const bool listens =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    (void)::close(fd);
    return listens;
}

// Appends text in one write. A short write (a full file system) is undone,
// so that no torn line is left for the next run's to be glued to; the file
// is cut back only when nobody appended after it.
std::string appendWhole(int fd, const std::string& text) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n == static_cast<ssize_t>(text.size())) {
        return "";
    }
    int error = errno;
    if (n > 0) {
        // The rest, to learn why the first write stopped short.
        const ssize_t rest =
            ::write(fd, text.data() + n, text.size() - static_cast<std::size_t>(n));
        if (rest == static_cast<ssize_t>(text.size()) - n) {
            return "";
        }
        error = rest < 0 ? errno : ENOSPC;
        n += std::max<ssize_t>(rest, 0);
    }
    std::string why = std::strerror(error);
    if (n > 0) {
        const off_t end = ::lseek(fd, 0, SEEK_CUR);
        struct stat now {};
        const bool ours = end >= n && ::fstat(fd, &now) == 0 && now.st_size == end;
        if (!ours || ::ftruncate(fd, end - n) != 0) {
            why += "; a part of the line is left in it";
        }
    }
    return why;
}

} // namespace

std::string appendLogLine(std::string_view where, std::string_view line) {
    if (where == "-") {
        errorWrite(std::string(line) + "\n");
        return "";
    }
    if (where == "syslog") {
        if (!systemLogListens()) {
            return "no system log daemon listens on /dev/log";
        }
        // Opened per line: two lines a run, and no descriptor kept meanwhile.
        openlog("quendal", LOG_PID, LOG_USER);
        syslog(LOG_INFO, "%.*s", static_cast<int>(line.size()), line.data());
        closelog();
        return "";
    }
    const std::string path(where);
    // Never through a link (a node user who can replace the log would have
    // the launcher append to any file), and never waiting for a FIFO's
    // reader: the log must be a regular file.
    constexpr int kOpen = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK;
    int fd = ::open(path.c_str(), kOpen | O_CREAT | O_EXCL, 0600);
    if (fd >= 0) {
        // Made now: the folder's group's, as the state is, so that every
        // node's user may add its lines (root's test run too).
        const std::size_t slash = path.rfind('/');
        const std::string folder = slash == std::string::npos ? "."
                                   : slash == 0               ? "/"
                                                              : path.substr(0, slash);
        struct stat info {};
        if (::stat(folder.c_str(), &info) == 0) {
            shareLikeFolder(fd, info, false);
        }
    } else if (errno == EEXIST) {
        fd = ::open(path.c_str(), kOpen);
    }
    if (fd < 0) {
        // ENXIO: a FIFO that nobody reads.
        return errno == ELOOP   ? "it is a symbolic link"
               : errno == ENXIO ? "it is not a regular file"
                                : std::strerror(errno);
    }
    struct stat file {};
    std::string why;
    if (::fstat(fd, &file) != 0) {
        why = std::strerror(errno);
    } else if (!S_ISREG(file.st_mode)) {
        why = "it is not a regular file";
    } else {
        // One write, so that lines from nodes sharing the file never interleave.
        why = appendWhole(fd, std::string(line) + "\n");
    }
    if (::close(fd) != 0 && why.empty()) {
        why = std::strerror(errno);
    }
    return why;
}

bool universalTime(std::time_t seconds, std::tm* out) {
    return gmtime_r(&seconds, out) != nullptr;
}

long processId() {
    return static_cast<long>(getpid());
}

bool errorIsCallerLine() {
    struct stat error {};
    struct stat output {};
    return fstat(2, &error) != 0 || fstat(1, &output) != 0 ||
           (error.st_dev == output.st_dev && error.st_ino == output.st_ino);
}

ErrorsOffCallerLine::ErrorsOffCallerLine() {
    if (!errorIsCallerLine()) {
        return;
    }
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    saved_ = fcntl(2, F_DUPFD_CLOEXEC, 3);
    if (null < 0 || saved_ < 0 || dup2(null, 2) < 0) {
        if (saved_ >= 0) {
            (void)::close(saved_);
            saved_ = -1;
        }
    }
    if (null >= 0) {
        (void)::close(null);
    }
}

ErrorsOffCallerLine::~ErrorsOffCallerLine() {
    // Off to the end: what the launcher says as it ends is the sysop's too.
    if (saved_ >= 0) {
        (void)::close(saved_);
    }
}

void ErrorsOffCallerLine::letThrough() {
    if (saved_ >= 0) {
        (void)dup2(saved_, 2);
        (void)::close(saved_);
        saved_ = -1;
    }
}

std::string logProblem(std::string_view where) {
    if (where.empty() || where == "-") {
        return "";
    }
    if (where == "syslog") {
        return systemLogListens() ? "" : "no system log daemon listens on /dev/log";
    }
    const std::string path(where);
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0) {
        if (S_ISLNK(info.st_mode) || !S_ISREG(info.st_mode)) {
            return path + ": it is not a regular file";
        }
        return ::access(path.c_str(), W_OK) == 0 ? "" : path + ": " + std::strerror(errno);
    }
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : path.substr(0, slash);
    return ::access(folder.c_str(), W_OK | X_OK) == 0
               ? ""
               : "cannot make " + path + ": " + std::strerror(errno);
}

} // namespace platform
