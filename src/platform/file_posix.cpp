#include "platform/file.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

OpenFailure classify(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return OpenFailure::NotFound;
    case EEXIST:
        return OpenFailure::Exists;
    case EMFILE:
    case ENFILE:
        return OpenFailure::TooManyOpen;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EAGAIN:
    case ETXTBSY:
        return OpenFailure::AccessDenied;
    default:
        return OpenFailure::Other;
    }
}

// Linux has no sharing modes. A write lease stands in for deny-all: the kernel
// grants it only while no other descriptor has the file open, and while it is
// held an opener waits until it is released. Returns 0, or an errno value.
int takeWriteLease(int fd) {
    if (fcntl(fd, F_SETLEASE, F_WRLCK) == 0) {
        return 0;
    }
    const int error = errno;
    if (error != EPERM && error != EINVAL && error != ENOLCK) {
        return error; // EAGAIN: the file is open elsewhere.
    }
    // No lease here (not the owner without CAP_LEASE, or a file system without
    // leases): an exclusive open-file-description lock still keeps out
    // programs that lock cooperatively.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (fcntl(fd, F_OFD_SETLK, &lock) == 0) {
        return 0;
    }
    return errno == EACCES ? EAGAIN : errno;
}

} // namespace

File File::open(const char* path, FileAccess access, OpenFailure* failure) {
    *failure = OpenFailure::None;
    int flags = O_CLOEXEC;
    switch (access) {
    case FileAccess::ReadShared:
        flags |= O_RDONLY;
        break;
    case FileAccess::WriteExclusive:
        flags |= O_WRONLY;
        break;
    case FileAccess::CreateTruncate:
        flags |= O_WRONLY | O_CREAT | O_TRUNC;
        break;
    case FileAccess::CreateNew:
        flags |= O_WRONLY | O_CREAT | O_EXCL;
        break;
    }
    const int fd = ::open(path, flags, 0666);
    if (fd < 0) {
        *failure = classify(errno);
        return File();
    }
    File file(fd, access);
    if (access == FileAccess::WriteExclusive) {
        // A reader opening meanwhile breaks the lease by signal; SIGIO would
        // end the process, so it is ignored until the lease is gone.
        file.savedSigio_ = std::signal(SIGIO, SIG_IGN);
        const int error = takeWriteLease(fd);
        if (error != 0) {
            (void)file.close();
            *failure = classify(error);
            return File();
        }
    }
    return file;
}

long File::read(void* buffer, std::size_t size) {
    return static_cast<long>(::read(fd_, buffer, size));
}

long File::write(const void* data, std::size_t size) {
    return static_cast<long>(::write(fd_, data, size));
}

int File::close() {
    if (fd_ < 0) {
        return 0;
    }
    // Closing the descriptor also releases the lease or the lock on it.
    const int result = ::close(fd_);
    fd_ = -1;
    if (access_ == FileAccess::WriteExclusive && savedSigio_ != SIG_ERR) {
        (void)std::signal(SIGIO, savedSigio_);
    }
    return result == 0 ? 0 : -1;
}

bool pathExists(const char* path) {
    struct stat info {};
    return stat(path, &info) == 0;
}

std::string resolveDosName(const char* name) {
    struct stat info {};
    if (std::strchr(name, '/') != nullptr || lstat(name, &info) == 0 || errno != ENOENT) {
        return name;
    }
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir("."), closedir);
    if (!dir) {
        return name;
    }
    std::string match;
    int matches = 0;
    while (const dirent* entry = readdir(dir.get())) {
        if (strcasecmp(entry->d_name, name) == 0) {
            match = entry->d_name;
            ++matches;
        }
    }
    return matches == 1 ? match : std::string(name);
}

} // namespace platform
