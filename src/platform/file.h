// Files: opening with a sharing discipline, raw reads and writes, replacing a
// file by a new one, and directory lookups.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class OpenFailure {
    None,
    NotFound,
    TooManyOpen,
    AccessDenied,
    Exists,
    NotRegular,
    Busy,         // another program has the file open and kept it past the wait
    NoSpace,      // a full disk, a quota or the file-size limit
    NotDirectory, // a directory in the path, or one asked for, is something else
    NameTooLong,
    Other,
};

// Every access opens an existing file and never creates, truncates or waits
// on one: a FIFO, socket, device or directory at the name is NotRegular.
enum class FileAccess {
    // Read-only, excluding nobody (deny-none).
    ReadShared,
    // Write-only, never through a symbolic link, refused while any other
    // process has the file open (deny-all); a holder that lets go within a
    // second is waited for.
    WriteExclusive,
    // Read and write under the same sole use, for a read-change-write.
    ReadWriteExclusive,
};

// An open file, closed when the object ends. Bytes pass untranslated.
class File {
public:
    File() = default;
    ~File();
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Opens path. On failure the result is closed and *failure says why.
    static File open(const char* path, FileAccess access, OpenFailure* failure);

    bool isOpen() const { return fd_ >= 0; }
    // One read or write request. Returns the count moved, or -1 on an error.
    long read(void* buffer, std::size_t size);
    long write(const void* data, std::size_t size);
    // Moves back to the first byte. Returns 0, or -1.
    int rewind();
    // Cuts the file to size bytes, or extends it with zeros. Returns 0, or -1.
    int resize(std::size_t size);
    // Returns 0, or -1 when the system reported an error. Closing twice is a
    // no-op. Closing ends the sole use of an exclusive access.
    int close();

private:
    explicit File(int fd) : fd_(fd) {}
    int fd_ = -1;
};

enum class FileMode {
    // Read and write for the owner alone, whatever the umask; a replaced
    // file's owner and group are kept where this user may give them (root).
    OwnerOnly,
    // A new file: the usual mode under the umask. Replacing a regular file:
    // that file's mode and, where this user may give it (root), its owner
    // and group.
    Default,
};

enum class Existing {
    Keep, // any entry at path is left alone and the result is Exists
    // What stood at path (a file, a symbolic link, a FIFO) is replaced whole,
    // never written through or waited on; but a regular file with no write
    // bit, or one that this user may not write, is refused as AccessDenied.
    ReplaceWritable,
    Replace, // replaced whatever it is, a read-only file too
};

enum class Swap {
    // The new file is renamed over the old one, so that the name leads to one
    // whole file at every instant: for a file others read at any moment
    // (PCBOARD.SYS). On Linux a kill between naming the new file and the
    // rename, SIGKILL alone, can leave it under path's name plus ".xxxxxx".
    Rename,
    // The old file is removed and the new one linked in its place: for a file
    // only a program started afterwards reads (REMOTE.INF, drop files). For
    // that instant there is no file at the name; in exchange no kill leaves a
    // temporary name, and ext4 does not force the data out at once as it
    // does for a file renamed over another.
    RemoveThenLink,
};

// Writes bytes to a new file in path's directory and gives it path's name
// only once it is whole, so that no reader sees a part of it. On Linux the
// new file has no name until then, and the signals that end a program are
// held off meanwhile. Where no new file can be made in the directory
// (read-only), a writable regular file at path is rewritten in place instead
// (ReplaceWritable). A replaced file's owner and group are kept where this
// user may give them; a new one made by root gets those of the file ownerOf
// names (the node's PCBOARD.SYS), so that a sysop's run as root leaves the
// node's user able to replace it. Returns OpenFailure::None on success.
OpenFailure replaceFile(const char* path, std::string_view bytes, FileMode mode, Existing existing,
                        Swap swap, const char* ownerOf = nullptr);

// "" when this user may put a new file at path in place of what is there
// (its directory writable, and an existing file writable too, as a
// replacement of ReplaceWritable asks; in a read-only directory, an existing
// writable file, which that replacement rewrites in place); else why not,
// naming an existing file's owner and mode.
[[nodiscard]] std::string replaceProblem(const std::string& path);

// "" when the file at path is this user's and nobody else may read or write
// it (as ssh wants of a private key); else why not.
[[nodiscard]] std::string privateFileProblem(const std::string& path);

// Run as root: "" unless users other than the file's owner and root may
// write it (a command they put there would run as root); else that, named.
[[nodiscard]] std::string othersMayWrite(const std::string& path);

// The whole of the regular file at path, or nothing when it cannot be read.
std::optional<std::string> readWholeFile(const char* path);

// The current directory's absolute path, or "." when it cannot be had.
std::string currentDirectory();

// True when a directory entry of that name exists (file, directory, device,
// or a symbolic link, even one that leads nowhere).
bool pathExists(const char* path);

// True when this user may start path as a program: on POSIX a file with the
// execute bit it may use; on Windows any file, the interpreter going by the
// name.
bool mayExecute(const char* path);

// The existing paths that match path when each of its components is compared
// without regard to case, as DOS would: one for a unique match, several when
// names differ only in case, none when nothing matches. On a case-blind file
// system (Windows) path itself when it exists.
std::vector<std::string> matchCaseBlind(const std::string& path);

// The name to use for a DOS file name of the current directory.
struct DosName {
    std::string name;
    // Set when name does not exist but several entries match it without
    // regard to case: a writer refuses rather than make yet another.
    std::vector<std::string> variants;
};

// On a case-sensitive file system, when name does not exist but exactly one
// entry matches it case-insensitively, that entry's name; otherwise name,
// with the matches when there are several.
DosName resolveDosName(const char* name);

// A directory of one run's own: made with mode 0700 under TMPDIR (or /tmp)
// and removed, with whatever it holds, when the object ends.
class PrivateDirectory {
public:
    PrivateDirectory() = default;
    ~PrivateDirectory();
    PrivateDirectory(const PrivateDirectory&) = delete;
    PrivateDirectory& operator=(const PrivateDirectory&) = delete;

    // Makes it; "" or why it could not.
    [[nodiscard]] std::string create(const char* prefix);
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

} // namespace platform
