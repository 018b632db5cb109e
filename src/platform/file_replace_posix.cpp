// Replacing a file whole: a new file made beside the old one, written, and
// only then given the name, with the signals that would end the program in
// between held off.
#include "platform/console_os.h"
#include "platform/file_posix.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

namespace platform {
namespace {

// Every signal whose default action ends a program, held off for the few
// calls of a replacement, so that none ends the program between making the
// new file and naming it. One that came is acted on when they are released,
// after the replacement. Not held: SIGKILL and SIGSTOP, which cannot be, and
// the faults the program raises itself, which held would hang or kill it
// regardless.
class HeldSignals {
public:
    HeldSignals() {
        sigset_t set;
        sigfillset(&set);
        for (int signal : {SIGKILL, SIGSTOP, SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT, SIGCHLD, SIGURG,
                           SIGWINCH, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT}) {
            sigdelset(&set, signal);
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

// A temporary name's stem beside path: path itself, its last component cut
// where the seven characters of ".xxxxxx" would make it longer than a name
// may be, so that any name the final file may have can be replaced.
std::string temporaryStem(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    constexpr std::size_t kRoom = NAME_MAX - 7;
    return path.size() - start > kRoom ? path.substr(0, start + kRoom) : path;
}

// A name beside path that nothing has: the stem, a dot and six letters.
std::string freshName(const std::string& path, unsigned attempt) {
    timespec now{};
    (void)clock_gettime(CLOCK_MONOTONIC, &now);
    unsigned long bits = static_cast<unsigned long>(now.tv_nsec) ^
                         (static_cast<unsigned long>(getpid()) << 20U) ^ (attempt * 2654435761UL);
    std::string name = temporaryStem(path) + ".";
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
    std::string name = temporaryStem(path) + ".XXXXXX";
    made->file.fd = mkostemp(name.data(), O_CLOEXEC);
    if (made->file.fd < 0) {
        return errno;
    }
    made->name = std::move(name);
    return 0;
}

// Gives the unnamed file a name. AT_EMPTY_PATH is the one call, but the
// kernel grants it only with a privilege (ENOENT otherwise); /proc/self/fd
// links are what an ordinary user may link from.
int nameUnnamed(int fd, const char* name) {
    if (linkat(fd, "", AT_FDCWD, name, AT_EMPTY_PATH) == 0) {
        return 0;
    }
    if (errno != ENOENT) {
        return errno;
    }
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name, AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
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

// Removes what is at path and links the unnamed file there. Another writer
// doing the same may link its file between the two calls (EEXIST): then its
// file goes and this one takes the name, so that one whole file is left.
int removeThenLink(int fd, const char* path) {
    for (int attempt = 0;; ++attempt) {
        if (unlink(path) != 0 && errno != ENOENT) {
            return errno;
        }
        const int error = nameUnnamed(fd, path);
        if (error != EEXIST || attempt == 100) {
            return error;
        }
    }
}

// Puts the new file at path. An unnamed file is linked straight to path
// when nothing may be replaced or the swap allows a moment without a file;
// else it is linked to a fresh name, which is renamed over path.
int placeNewFile(NewFile& made, const std::string& path, Existing existing, Swap swap) {
    if (made.name.empty()) {
        if (existing == Existing::Keep) {
            return nameUnnamed(made.file.fd, path.c_str());
        }
        if (swap == Swap::RemoveThenLink) {
            return removeThenLink(made.file.fd, path.c_str());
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

// The new file's owner and mode. A replaced file's owner and group are given
// where this user may (root may give any; others only a group they are in),
// first, as chown clears set-id bits: a run as root leaves the node user's
// files the node user's. An owner-only file stays 0600 whatever it was.
int setOwnerAndMode(int fd, FileMode mode, const struct stat* replaced, const char* ownerOf) {
    if (replaced != nullptr && fchown(fd, replaced->st_uid, replaced->st_gid) != 0 &&
        fchown(fd, static_cast<uid_t>(-1), replaced->st_gid) != 0) {
        // Not permitted: the new file stays this user's.
    }
    struct stat owner {};
    if (replaced == nullptr && ownerOf != nullptr && geteuid() == 0 && stat(ownerOf, &owner) == 0 &&
        fchown(fd, owner.st_uid, owner.st_gid) != 0) {
        // Not permitted (a file system without owners): root's, as before.
    }
    if (mode == FileMode::OwnerOnly) {
        return fchmod(fd, S_IRUSR | S_IWUSR) == 0 ? 0 : errno;
    }
    const mode_t bits = replaced != nullptr ? replaced->st_mode & 07777U : defaultMode();
    return fchmod(fd, bits) == 0 ? 0 : errno;
}

struct Replacement {
    FileMode mode;
    Existing existing;
    Swap swap;
    const struct stat* replaced; // the regular file at path, if any
    const char* ownerOf;         // whose owner a new file of root's gets
};

// Writes and names the new file. Returns 0, or an errno value; *creating is
// true when the failure was in making the file.
int writeNewFile(const std::string& path, std::string_view bytes, const Replacement& how,
                 bool* creating) {
    NewFile made;
    for (bool unnamed : {true, false}) {
        *creating = true;
        if (const int error = createBeside(path, unnamed, &made); error != 0) {
            return error;
        }
        *creating = false;
        int error = setOwnerAndMode(made.file.fd, how.mode, how.replaced, how.ownerOf);
        errno = 0;
        if (error == 0 && writeAll(made.file.fd, bytes.data(), bytes.size()) != 0) {
            error = errno == 0 ? EIO : errno; // a full disk, a size limit
        }
        if (error == 0) {
            error = placeNewFile(made, path, how.existing, how.swap);
        }
        // A file system that makes unnamed files but cannot link them (no
        // /proc, no privilege) gets the named way.
        if (error != 0 && made.name.empty() && unnamed && (error == ENOENT || error == EPERM)) {
            (void)::close(made.file.release());
            continue;
        }
        // close after the link: nothing reads this descriptor's data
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

OpenFailure replaceFile(const char* path, std::string_view bytes, FileMode mode, Existing existing,
                        Swap swap, const char* ownerOf) {
    struct stat old {};
    const bool regular = lstat(path, &old) == 0 && S_ISREG(old.st_mode);
    // A read-only file stays, as its owner meant, root's runs included.
    if (existing == Existing::ReplaceWritable && regular &&
        ((old.st_mode & 0222U) == 0 || faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) != 0)) {
        return OpenFailure::AccessDenied;
    }
    const HeldSignals held;
    bool creating = false;
    const Replacement how{mode, existing, swap,
                          regular && existing != Existing::Keep ? &old : nullptr, ownerOf};
    const int error = writeNewFile(path, bytes, how, &creating);
    if (error != 0 && creating && (error == EACCES || error == EROFS) &&
        existing == Existing::ReplaceWritable && regular) {
        const int inPlace = rewriteInPlace(path, bytes, mode);
        return inPlace == 0 ? OpenFailure::None : classify(inPlace);
    }
    return error == 0 ? OpenFailure::None : classify(error);
}

} // namespace platform
