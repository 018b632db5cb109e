#include "platform/lock.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// The locked byte lies past any text the file holds, so that readers are
// never kept out of what it says.
constexpr off_t kLockOffset = 1L << 30;

struct flock lockRange(short type) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = kLockOffset;
    range.l_len = 1;
    return range;
}

} // namespace

namespace {

int fdOf(std::intptr_t handle) {
    return static_cast<int>(handle);
}

} // namespace

HeldLock::~HeldLock() {
    if (handle_ != kNone) {
        (void)::close(fdOf(handle_)); // the lock goes with the open file description
    }
}

HeldLock::HeldLock(HeldLock&& other) noexcept : handle_(other.handle_) {
    other.handle_ = kNone;
}

HeldLock& HeldLock::operator=(HeldLock&& other) noexcept {
    if (this != &other) {
        if (handle_ != kNone) {
            (void)::close(fdOf(handle_));
        }
        handle_ = other.handle_;
        other.handle_ = kNone;
    }
    return *this;
}

std::string HeldLock::describe(const std::string& text) {
    // One write, then the old text's tail cut: a reader sees the old line
    // or the new one with at most a stale tail, never an empty file.
    const ssize_t written = ::pwrite(fdOf(handle_), text.data(), text.size(), 0);
    if (written != static_cast<ssize_t>(text.size())) {
        return written < 0 ? std::strerror(errno) : "a short write";
    }
    if (::ftruncate(fdOf(handle_), static_cast<off_t>(text.size())) != 0) {
        return std::strerror(errno);
    }
    return "";
}

LockAttempt tryLock(const std::string& path) {
    LockAttempt attempt;
    // Close-on-exec: no door, nor a daemon it leaves behind, holds the lock.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        attempt.error = std::strerror(errno);
        return attempt;
    }
    HeldLock lock(fd);
    struct flock range = lockRange(F_WRLCK);
    // An open-file-description lock: the launcher's own other opens of the
    // file (lockHeld) neither share nor release it, as a process lock would.
    if (fcntl(fd, F_OFD_SETLK, &range) != 0) {
        if (errno == EAGAIN || errno == EACCES) {
            attempt.result = LockAttempt::Result::Busy;
        } else {
            attempt.error = std::strerror(errno);
        }
        return attempt;
    }
    attempt.result = LockAttempt::Result::Taken;
    attempt.lock = std::move(lock);
    return attempt;
}

bool lockHeld(const std::string& path, std::string* text) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    HeldLock reader(fd);
    struct flock range = lockRange(F_WRLCK);
    if (fcntl(fd, F_OFD_GETLK, &range) != 0 || range.l_type == F_UNLCK) {
        return false;
    }
    text->clear();
    char buffer[512];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0 && text->size() < 4096) {
        text->append(buffer, static_cast<std::size_t>(n));
    }
    return true;
}

std::string makeDirectory(const std::string& path) {
    if (::mkdir(path.c_str(), 0755) == 0) {
        return "";
    }
    const int error = errno;
    struct stat info {};
    if (error == EEXIST && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        return "";
    }
    return error == EEXIST ? "not a directory" : std::strerror(error);
}

std::vector<std::string> directoryNames(const std::string& path) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) {
        return names;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    (void)::closedir(dir);
    return names;
}

} // namespace platform
