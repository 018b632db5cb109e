#include "platform/file.h"

#include "platform/console_os.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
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

// An open descriptor, closed at the end of the object.
struct Descriptor {
    int fd = -1;
    Descriptor() = default;
    explicit Descriptor(int value) : fd(value) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd >= 0) {
            (void)::close(fd);
        }
    }
    int release() {
        const int value = fd;
        fd = -1;
        return value;
    }
};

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

// Opens path as access asks, never blocking: an open that meets a lease
// fails with EWOULDBLOCK instead of sleeping until the lease is gone, and a
// refused lease is tried again, each for a while. Returns the descriptor, or
// -1 with *error set.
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

// Signals whose default action ends a program and that a user or a host
// sends: held off for the few calls of a replacement, so that none ends the
// program between making the new file and naming it. One that came is acted
// on when they are released, after the replacement.
class HeldSignals {
public:
    HeldSignals() {
        sigset_t set;
        sigemptyset(&set);
        for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
            sigaddset(&set, signal);
        }
        held_ = sigprocmask(SIG_BLOCK, &set, &saved_) == 0;
    }
    ~HeldSignals() {
        if (held_) {
            (void)sigprocmask(SIG_SETMASK, &saved_, nullptr);
        }
    }
    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;

private:
    bool held_ = false;
    sigset_t saved_{};
};

// The new file: its descriptor and, while it has one, its name, which is
// removed unless the file was moved into place.
struct NewFile {
    Descriptor file;
    std::string name;
    ~NewFile() {
        if (!name.empty()) {
            (void)unlink(name.c_str());
        }
    }
};

std::string directoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A name beside path that nothing has: path, a dot and six letters.
std::string freshName(const std::string& path, unsigned attempt) {
    timespec now{};
    (void)clock_gettime(CLOCK_MONOTONIC, &now);
    unsigned long bits = static_cast<unsigned long>(now.tv_nsec) ^
                         (static_cast<unsigned long>(getpid()) << 20U) ^ (attempt * 2654435761UL);
    std::string name = path + ".";
    for (int i = 0; i < 6; ++i) {
        name += "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"[bits % 52];
        bits /= 52;
    }
    return name;
}

// File systems that cannot make a file without a name say so in these ways.
bool unnamedUnsupported(int error) {
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == ENOENT;
}

// Makes the new file beside path, unnamed where the file system can
// (O_TMPFILE): then nothing of it is left if the program dies before it is
// named. Else a named temporary file, which mkostemp creates exclusively and
// never through a link. Returns 0, or an errno value.
int createBeside(const std::string& path, bool unnamed, NewFile* made) {
    if (unnamed) {
        made->file.fd =
            ::open(directoryOf(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (made->file.fd >= 0 || !unnamedUnsupported(errno)) {
            return made->file.fd >= 0 ? 0 : errno;
        }
    }
    std::string name = path + ".XXXXXX";
    made->file.fd = mkostemp(name.data(), O_CLOEXEC);
    if (made->file.fd < 0) {
        return errno;
    }
    made->name = std::move(name);
    return 0;
}

// Gives the unnamed file a name. /proc/self/fd links are what an ordinary
// user may link from; AT_EMPTY_PATH needs a privilege, but works without /proc.
int nameUnnamed(int fd, const char* name) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name, AT_SYMLINK_FOLLOW) == 0) {
        return 0;
    }
    if (errno != ENOENT) {
        return errno;
    }
    return linkat(fd, "", AT_FDCWD, name, AT_EMPTY_PATH) == 0 ? 0 : errno;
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

// Puts the new file at path. An unnamed file is linked straight to path
// when nothing may be replaced, else to a fresh name renamed over path.
int placeNewFile(NewFile& made, const std::string& path, Existing existing) {
    if (made.name.empty()) {
        if (existing == Existing::Keep) {
            return nameUnnamed(made.file.fd, path.c_str());
        }
        for (unsigned attempt = 0;; ++attempt) {
            std::string name = freshName(path, attempt);
            const int error = nameUnnamed(made.file.fd, name.c_str());
            if (error == 0) {
                made.name = std::move(name);
                break;
            }
            if (error != EEXIST || attempt == 100) {
                return error;
            }
        }
    }
    const int error = existing == Existing::Keep ? renameNoReplace(made.name.c_str(), path.c_str())
                      : rename(made.name.c_str(), path.c_str()) == 0 ? 0
                                                                     : errno;
    if (error == 0) {
        made.name.clear(); // it is the file at path now
    }
    return error;
}

mode_t defaultMode() {
    const mode_t mask = umask(0);
    (void)umask(mask);
    return static_cast<mode_t>(0666U & ~mask);
}

// The new file's owner and mode. A replaced file's owner is given where this
// user may (root may give any; others only a group they are in), first, as
// chown clears set-id bits.
int setOwnerAndMode(int fd, FileMode mode, const struct stat* replaced) {
    if (mode == FileMode::OwnerOnly) {
        return fchmod(fd, S_IRUSR | S_IWUSR) == 0 ? 0 : errno;
    }
    if (replaced == nullptr) {
        return fchmod(fd, defaultMode()) == 0 ? 0 : errno;
    }
    if (fchown(fd, replaced->st_uid, replaced->st_gid) != 0 &&
        fchown(fd, static_cast<uid_t>(-1), replaced->st_gid) != 0) {
        // Not permitted: the new file stays this user's, with the old mode.
    }
    return fchmod(fd, replaced->st_mode & 07777U) == 0 ? 0 : errno;
}

// Writes and names the new file. Returns 0, or an errno value; *creating is
// true when the failure was in making the file.
int writeNewFile(const std::string& path, std::string_view bytes, FileMode mode, Existing existing,
                 const struct stat* replaced, bool* creating) {
    NewFile made;
    for (bool unnamed : {true, false}) {
        *creating = true;
        if (const int error = createBeside(path, unnamed, &made); error != 0) {
            return error;
        }
        *creating = false;
        int error = setOwnerAndMode(made.file.fd, mode, replaced);
        errno = 0;
        if (error == 0 && writeAll(made.file.fd, bytes.data(), bytes.size()) != 0) {
            error = errno == 0 ? EIO : errno; // a full disk, a size limit
        }
        if (error == 0) {
            error = placeNewFile(made, path, existing);
        }
        // A file system that makes unnamed files but cannot link them (no
        // /proc, no privilege) gets the named way.
        if (error != 0 && made.name.empty() && unnamed && (error == ENOENT || error == EPERM)) {
            (void)::close(made.file.release());
            continue;
        }
        // close after the rename: nothing reads this descriptor's data
        // differently, and a failed close still counts.
        if (::close(made.file.release()) != 0 && error == 0) {
            error = errno;
        }
        return error;
    }
    return EIO;
}

// A read-only directory: the file at path, which this user may write, is
// rewritten where it stands, with the same checks as any write open.
int rewriteInPlace(const char* path, std::string_view bytes, FileMode mode) {
    int error = 0;
    Descriptor file(openChecked(path, FileAccess::WriteExclusive, &error));
    if (file.fd < 0) {
        return error;
    }
    if (mode == FileMode::OwnerOnly) {
        (void)fchmod(file.fd, S_IRUSR | S_IWUSR); // only its owner may
    }
    errno = 0;
    if (writeAll(file.fd, bytes.data(), bytes.size()) != 0) {
        return errno == 0 ? EIO : errno;
    }
    if (ftruncate(file.fd, static_cast<off_t>(bytes.size())) != 0) {
        return errno;
    }
    return ::close(file.release()) == 0 ? 0 : errno;
}

} // namespace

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

OpenFailure replaceFile(const char* path, std::string_view bytes, FileMode mode,
                        Existing existing) {
    struct stat old {};
    const bool regular = lstat(path, &old) == 0 && S_ISREG(old.st_mode);
    // A read-only file stays, as its owner meant, root's runs included.
    if (existing == Existing::ReplaceWritable && regular &&
        ((old.st_mode & 0222U) == 0 || faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) != 0)) {
        return OpenFailure::AccessDenied;
    }
    const HeldSignals held;
    bool creating = false;
    const struct stat* replaced = regular && existing != Existing::Keep ? &old : nullptr;
    const int error = writeNewFile(path, bytes, mode, existing, replaced, &creating);
    if (error != 0 && creating && (error == EACCES || error == EROFS) &&
        existing == Existing::ReplaceWritable && regular) {
        const int inPlace = rewriteInPlace(path, bytes, mode);
        return inPlace == 0 ? OpenFailure::None : classify(inPlace);
    }
    return error == 0 ? OpenFailure::None : classify(error);
}

std::string currentDirectory() {
    const std::unique_ptr<char, void (*)(void*)> path(getcwd(nullptr, 0), std::free);
    return path ? std::string(path.get()) : std::string(".");
}

bool pathExists(const char* path) {
    // The entry itself: a link that leads nowhere still names something.
    struct stat info {};
    return lstat(path, &info) == 0;
}

namespace {

// How many spellings of one path are worth naming.
constexpr std::size_t kMostMatches = 8;

// Extends each of paths by the entries of its directory that match
// component without regard to case: the exact name alone when it exists.
std::vector<std::string> extendCaseBlind(const std::vector<std::string>& paths,
                                         const std::string& component) {
    std::vector<std::string> extended;
    for (const std::string& base : paths) {
        const std::string prefix = base.empty() ? "" : base == "/" ? "/" : base + "/";
        struct stat info {};
        if (lstat((prefix + component).c_str(), &info) == 0 || component == "." ||
            component == "..") {
            extended.push_back(prefix + component);
            continue;
        }
        const std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(base.empty() ? "." : base.c_str()),
                                                      closedir);
        if (!dir) {
            continue;
        }
        while (const dirent* entry = readdir(dir.get())) {
            if (strcasecmp(entry->d_name, component.c_str()) == 0 &&
                extended.size() < kMostMatches) {
                extended.push_back(prefix + entry->d_name);
            }
        }
    }
    return extended;
}

} // namespace

std::vector<std::string> matchCaseBlind(const std::string& path) {
    std::vector<std::string> matches{path.size() > 0 && path[0] == '/' ? "/" : ""};
    std::size_t start = 0;
    while (start < path.size() && !matches.empty()) {
        const std::size_t slash = path.find('/', start);
        const std::size_t end = slash == std::string::npos ? path.size() : slash;
        if (end > start) {
            matches = extendCaseBlind(matches, path.substr(start, end - start));
        }
        start = end + 1;
    }
    if (matches.size() == 1 && (matches[0].empty() || matches[0] == "/")) {
        matches.clear(); // no component at all
    }
    return matches;
}

std::string resolveDosName(const char* name) {
    struct stat info {};
    if (std::strchr(name, '/') != nullptr || lstat(name, &info) == 0 || errno != ENOENT) {
        return name;
    }
    const std::vector<std::string> matches = matchCaseBlind(name);
    return matches.size() == 1 ? matches[0] : std::string(name);
}

} // namespace platform
