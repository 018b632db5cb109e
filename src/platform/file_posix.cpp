#include "platform/file.h"

#include "platform/console_os.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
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
    case EAGAIN:
    case ETXTBSY:
        return OpenFailure::AccessDenied;
    case ENXIO:  // a socket, or a FIFO without a reader
    case ELOOP:  // O_NOFOLLOW met a symbolic link
    case EISDIR: // a directory opened for writing
        return OpenFailure::NotRegular;
    default:
        return OpenFailure::Other;
    }
}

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

// How long an open keeps trying while another process holds the file's
// lease. Holders keep it for one read and one write, so this only runs out
// when a holder is stuck; the open is then refused rather than left waiting.
constexpr int kLeaseRetries = 200;
constexpr long kLeaseRetryNanoseconds = 5'000'000;

int openNonBlocking(const char* path, int flags) {
    for (int attempt = 0;; ++attempt) {
        const int fd = ::open(path, flags);
        // O_NONBLOCK makes an open that meets a lease fail with EWOULDBLOCK
        // instead of sleeping until the lease is gone: retry for a while.
        if (fd >= 0 || errno != EWOULDBLOCK || attempt == kLeaseRetries) {
            return fd;
        }
        const timespec pause{0, kLeaseRetryNanoseconds};
        (void)nanosleep(&pause, nullptr);
    }
}

// A temporary file that is removed unless it was renamed into place.
struct TemporaryFile {
    std::string name;
    bool kept = false;
    ~TemporaryFile() {
        if (!kept) {
            (void)unlink(name.c_str());
        }
    }
};

mode_t fileMode(FileMode mode) {
    if (mode == FileMode::OwnerOnly) {
        return S_IRUSR | S_IWUSR;
    }
    const mode_t mask = umask(0);
    (void)umask(mask);
    return static_cast<mode_t>(0666U & ~mask);
}

// Renames from to to, failing with EEXIST when to exists.
int renameNoReplace(const char* from, const char* to) {
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return errno;
    }
    // A file system without RENAME_NOREPLACE: link() refuses an existing name.
    if (link(from, to) != 0) {
        return errno;
    }
    (void)unlink(from);
    return 0;
}

} // namespace

File File::open(const char* path, FileAccess access, OpenFailure* failure) {
    *failure = OpenFailure::None;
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
    File file(openNonBlocking(path, flags));
    if (!file.isOpen()) {
        *failure = classify(errno);
        return file;
    }
    struct stat info {};
    if (fstat(file.fd_, &info) != 0) {
        *failure = classify(errno);
    } else if (!S_ISREG(info.st_mode)) {
        *failure = OpenFailure::NotRegular;
    } else if (access != FileAccess::ReadShared) {
        if (const int error = claimSoleUse(file.fd_); error != 0) {
            *failure = classify(error);
        }
    }
    if (*failure != OpenFailure::None) {
        (void)file.close();
    }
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

int File::close() {
    if (fd_ < 0) {
        return 0;
    }
    // Closing the descriptor also releases the lease or the lock on it.
    const int result = ::close(fd_);
    fd_ = -1;
    return result == 0 ? 0 : -1;
}

OpenFailure replaceFile(const char* path, std::string_view bytes, FileMode mode,
                        Existing existing) {
    struct stat info {};
    if (existing == Existing::Replace && lstat(path, &info) == 0 && S_ISREG(info.st_mode) &&
        faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) != 0) {
        return classify(errno); // a read-only file stays, as its owner meant
    }
    // Beside the target, so that the rename stays within one file system.
    // mkostemp creates the name exclusively and never follows a link.
    TemporaryFile temporary{std::string(path) + ".XXXXXX"};
    const int fd = mkostemp(temporary.name.data(), O_CLOEXEC);
    if (fd < 0) {
        temporary.kept = true; // nothing was created
        return classify(errno);
    }
    int error = fchmod(fd, fileMode(mode)) == 0 ? 0 : errno;
    if (error == 0 && writeAll(fd, bytes.data(), bytes.size()) != 0) {
        error = EIO; // failed or came up short: a full disk, a size limit
    }
    if (::close(fd) != 0 && error == 0) {
        error = errno;
    }
    if (error == 0) {
        if (existing == Existing::Replace) {
            error = rename(temporary.name.c_str(), path) == 0 ? 0 : errno;
        } else {
            error = renameNoReplace(temporary.name.c_str(), path);
        }
    }
    if (error != 0) {
        return classify(error);
    }
    temporary.kept = true;
    return OpenFailure::None;
}

bool pathExists(const char* path) {
    // The entry itself: a link that leads nowhere still names something.
    struct stat info {};
    return lstat(path, &info) == 0;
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
