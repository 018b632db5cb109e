#include "platform/lock.h"

#include "platform/shared_file_posix.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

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

namespace {

// A descriptor closed with the object.
struct Fd {
    int fd = -1;
    explicit Fd(int number) : fd(number) {}
    ~Fd() {
        if (fd >= 0) {
            (void)::close(fd);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

// path's folder and last part: "state/doors", "lord.1".
std::pair<std::string, std::string> splitLast(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return {".", path};
    }
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// Why name in the folder at parent could not be opened as a folder.
std::string notFolder(int parent, const char* name, int error) {
    struct stat info {};
    if ((error == ELOOP || error == ENOTDIR) &&
        ::fstatat(parent, name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
        return S_ISLNK(info.st_mode) ? "a symbolic link, not a folder" : "not a directory";
    }
    return std::strerror(error);
}

// A folder of the state (its folder's folder is the state directory, which
// may be a link of the sysop's), opened without following a link and
// refused when neither the state directory's owner nor root owns it.
// Returns the descriptor, or -1 with *why.
int openStateFolder(const std::string& folder, std::string* why) {
    const auto [state, name] = splitLast(folder);
    Fd top(::open(state.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat stateInfo {};
    if (top.fd < 0 || ::fstat(top.fd, &stateInfo) != 0) {
        *why = state + ": " + std::strerror(errno);
        return -1;
    }
    const int fd = ::openat(top.fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0) {
        const int error = errno;
        if (fd >= 0) {
            (void)::close(fd);
        }
        *why = folder + ": " + notFolder(top.fd, name.c_str(), error);
        return -1;
    }
    if (info.st_uid != stateInfo.st_uid && info.st_uid != 0) {
        (void)::close(fd);
        *why = folder + ": owned by user " + std::to_string(info.st_uid) +
               ", neither the state directory's owner nor root";
        return -1;
    }
    return fd;
}

} // namespace

LockAttempt tryLock(const std::string& path) {
    LockAttempt attempt;
    const auto [folderPath, name] = splitLast(path);
    Fd folder(openStateFolder(folderPath, &attempt.error));
    struct stat folderInfo {};
    if (folder.fd < 0 || ::fstat(folder.fd, &folderInfo) != 0) {
        attempt.error = attempt.error.empty() ? std::strerror(errno) : attempt.error;
        return attempt;
    }
    // Close-on-exec: no door, nor a daemon it leaves behind, holds the lock.
    // Made here, it is the folder's group's alone: no other user can open
    // it, so no other user can hold a lock that keeps a run out.
    constexpr int kOpen = O_RDWR | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::openat(folder.fd, name.c_str(), kOpen | O_CREAT | O_EXCL, 0600);
    if (fd >= 0) {
        shareLikeFolder(fd, folderInfo, false);
    } else if (errno == EEXIST) {
        fd = ::openat(folder.fd, name.c_str(), kOpen);
    }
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
    // A run holds a write lock; a reader's read lock is nobody in a door.
    if (fcntl(fd, F_OFD_GETLK, &range) != 0 || range.l_type != F_WRLCK) {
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
    const auto [parentPath, name] = splitLast(path);
    Fd parent(::open(parentPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat parentInfo {};
    if (parent.fd < 0 || ::fstat(parent.fd, &parentInfo) != 0) {
        return std::strerror(errno);
    }
    const bool made = ::mkdirat(parent.fd, name.c_str(), 0700) == 0;
    const int error = errno;
    if (!made && error != EEXIST) {
        return std::strerror(error);
    }
    Fd folder(::openat(parent.fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.fd < 0) {
        return notFolder(parent.fd, name.c_str(), errno);
    }
    if (made) {
        shareLikeFolder(folder.fd, parentInfo, true);
    }
    return "";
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
