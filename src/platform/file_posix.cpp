#include "platform/file_posix.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

OpenFailure classify(int error) {
    switch (error) {
    case ENOENT:
        return OpenFailure::NotFound;
    case ENOTDIR:
        return OpenFailure::NotDirectory;
    case ENAMETOOLONG:
        return OpenFailure::NameTooLong;
    case EEXIST:
        return OpenFailure::Exists;
    case EMFILE:
    case ENFILE:
        return OpenFailure::TooManyOpen;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
        return OpenFailure::AccessDenied;
    case EAGAIN: // a lease or lock that was not given up in time
        return OpenFailure::Busy;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return OpenFailure::NoSpace;
    case ENXIO:  // a socket, or a FIFO without a reader
    case ELOOP:  // O_NOFOLLOW met a symbolic link
    case EISDIR: // a directory opened for writing
        return OpenFailure::NotRegular;
    default:
        return OpenFailure::Other;
    }
}

namespace {

// Linux has no sharing modes; this is where deny-all is carried out. A write
// lease stands in for it: the kernel grants one only while no other
// descriptor has the file open, and while it is held other opens are held
// off. Returns 0, or an errno value.
int claimSoleUse(int fd) {
    // The kernel signals a lease holder when someone else opens the file.
    // SIGIO, the default, would end the process; SIGURG is ignored unless a
    // program asks for it (these programs never use out-of-band socket
    // data), so there is no disposition to change and restore.
    if (fcntl(fd, F_SETSIG, SIGURG) != 0) {
        return errno;
    }
    if (fcntl(fd, F_SETLEASE, F_WRLCK) == 0) {
        return 0;
    }
    const int error = errno;
    // EAGAIN: the file is open elsewhere; deny-all refuses.
    if (error != EACCES && error != EPERM && error != EINVAL && error != ENOLCK) {
        return error;
    }
    // No lease here: only the file's owner (or CAP_LEASE) may take one
    // (EACCES, EPERM), and some file systems have none (EINVAL, ENOLCK). An
    // exclusive open-file-description lock still keeps out programs that
    // lock cooperatively.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (fcntl(fd, F_OFD_SETLK, &lock) == 0) {
        return 0;
    }
    return errno == EACCES ? EAGAIN : errno;
}

// How long an open waits for another program to let go of the file: a lease
// it holds makes the open fail, its open descriptor makes ours refuse a
// lease. Holders keep the file for one read and one write, so this only runs
// out when one is stuck or keeps the file open; the open is then refused
// (Busy) rather than left waiting.
constexpr long kBusyWaitNanoseconds = 1'000'000'000;

// Two programs that open the file at the same moment each make the other's
// lease fail; retrying on a fixed beat, they would meet again every time.
// A pause drawn at random from 1 to 8 ms parts them.
void pauseBeforeRetry(std::uint64_t* state) {
    *state ^= *state << 13U;
    *state ^= *state >> 7U;
    *state ^= *state << 17U;
    const long pause = 1'000'000 + static_cast<long>(*state % 7'000'000U);
    const timespec interval{0, pause};
    (void)nanosleep(&interval, nullptr);
}

long elapsedNanoseconds(const timespec& since) {
    timespec now{};
    (void)clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - since.tv_sec) * 1'000'000'000L + (now.tv_nsec - since.tv_nsec);
}

// What an opened descriptor must be: a regular file (ENXIO stands for
// anything else) and, for writing, held alone. Returns 0, or an errno value.
int checkOpened(int fd, FileAccess access) {
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        return errno;
    }
    if (!S_ISREG(info.st_mode)) {
        return ENXIO;
    }
    return access == FileAccess::ReadShared ? 0 : claimSoleUse(fd);
}

} // namespace

// Never blocking: an open that meets a lease fails with EWOULDBLOCK instead
// of sleeping until the lease is gone, and a refused lease is tried again,
// each for a while.
int openChecked(const char* path, FileAccess access, int* error) {
    // Non-blocking, so a FIFO or device can never hold up the open or a
    // read; never a controlling terminal.
    int flags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    switch (access) {
    case FileAccess::ReadShared:
        flags |= O_RDONLY;
        break;
    case FileAccess::WriteExclusive:
        flags |= O_WRONLY | O_NOFOLLOW;
        break;
    case FileAccess::ReadWriteExclusive:
        flags |= O_RDWR | O_NOFOLLOW;
        break;
    }
    timespec start{};
    (void)clock_gettime(CLOCK_MONOTONIC, &start);
    std::uint64_t random = static_cast<std::uint64_t>(start.tv_nsec) ^
                           (static_cast<std::uint64_t>(getpid()) << 32U) ^ 0x9E3779B97F4A7C15U;
    for (;;) {
        {
            // Closed before the pause: while open it would refuse everyone
            // else's lease.
            Descriptor file(::open(path, flags));
            *error = file.fd < 0 ? errno : checkOpened(file.fd, access);
            if (*error == 0) {
                return file.release();
            }
        }
        if (*error != EWOULDBLOCK || elapsedNanoseconds(start) >= kBusyWaitNanoseconds) {
            return -1;
        }
        pauseBeforeRetry(&random);
    }
}

File File::open(const char* path, FileAccess access, OpenFailure* failure) {
    int error = 0;
    File file(openChecked(path, access, &error));
    *failure = file.isOpen() ? OpenFailure::None : classify(error);
    return file;
}

long File::read(void* buffer, std::size_t size) {
    return static_cast<long>(::read(fd_, buffer, size));
}

long File::write(const void* data, std::size_t size) {
    return static_cast<long>(::write(fd_, data, size));
}

int File::rewind() {
    return lseek(fd_, 0, SEEK_SET) == 0 ? 0 : -1;
}

int File::resize(std::size_t size) {
    return ftruncate(fd_, static_cast<off_t>(size)) == 0 ? 0 : -1;
}

int File::close() {
    if (fd_ < 0) {
        return 0;
    }
    // Closing the descriptor also releases the lease or the lock on it.
    const int result = ::close(fd_);
    fd_ = -1;
    return result == 0 ? 0 : -1;
}

std::string currentDirectory() {
    const std::unique_ptr<char, void (*)(void*)> path(getcwd(nullptr, 0), std::free);
    return path ? std::string(path.get()) : std::string(".");
}

bool mayExecute(const char* path) {
    struct stat info {};
    return stat(path, &info) == 0 && S_ISREG(info.st_mode) && access(path, X_OK) == 0;
}

bool pathExists(const char* path) {
    // The entry itself: a link that leads nowhere still names something.
    struct stat info {};
    return lstat(path, &info) == 0;
}

std::string replaceProblem(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string directory = slash == std::string::npos ? "."
                                  : slash == 0               ? "/"
                                                             : path.substr(0, slash);
    struct stat info {};
    const bool there = lstat(path.c_str(), &info) == 0;
    if (!there && errno != ENOENT) {
        return path + ": " + std::strerror(errno);
    }
    if (access(directory.c_str(), W_OK | X_OK) != 0) {
        // A read-only folder's writable file is rewritten in place.
        if (there && S_ISREG(info.st_mode) && access(path.c_str(), W_OK) == 0) {
            return "";
        }
        return "cannot make files in " + directory + ": " + std::strerror(errno);
    }
    if (!there) {
        return "";
    }
    if (access(path.c_str(), W_OK) == 0 && (S_ISREG(info.st_mode) || S_ISLNK(info.st_mode))) {
        return "";
    }
    char mode[8];
    (void)std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777U));
    return path + " is not writable by uid " + std::to_string(geteuid()) + ": owned by uid " +
           std::to_string(info.st_uid) + ", gid " + std::to_string(info.st_gid) + ", mode " + mode;
}

std::string privateFileProblem(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        return path + ": " + std::strerror(errno);
    }
    if (info.st_uid != geteuid() || (info.st_mode & 077U) != 0) {
        char mode[8];
        (void)std::snprintf(mode, sizeof mode, "%04o",
                            static_cast<unsigned>(info.st_mode & 07777U));
        return path + " is owned by uid " + std::to_string(info.st_uid) + " with mode " + mode +
               ": it must be uid " + std::to_string(geteuid()) + "'s alone (ssh refuses it)";
    }
    return "";
}

std::string othersMayWrite(const std::string& path) {
    struct stat info {};
    if (geteuid() != 0 || stat(path.c_str(), &info) != 0) {
        return "";
    }
    const bool group = (info.st_mode & S_IWGRP) != 0 && info.st_gid != 0;
    if (!group && (info.st_mode & S_IWOTH) == 0) {
        return "";
    }
    char mode[8];
    (void)std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777U));
    return path + " may be written by users other than its owner and root (mode " + mode +
           (group ? ", gid " + std::to_string(info.st_gid) : std::string()) + ")";
}

} // namespace platform
