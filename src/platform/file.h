// Files: opening with a sharing discipline, raw reads and writes, replacing a
// file by renaming a new one over it, and directory lookups.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

enum class OpenFailure { None, NotFound, TooManyOpen, AccessDenied, Exists, NotRegular, Other };

// Every access opens an existing file and never creates, truncates or waits
// on one: a FIFO, socket, device or directory at the name is NotRegular.
enum class FileAccess {
    // Read-only, excluding nobody (deny-none).
    ReadShared,
    // Write-only, never through a symbolic link, refused while any other
    // process has the file open (deny-all).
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
    // Returns 0, or -1 when the system reported an error. Closing twice is a
    // no-op. Closing ends the sole use of an exclusive access.
    int close();

private:
    explicit File(int fd) : fd_(fd) {}
    int fd_ = -1;
};

enum class FileMode {
    OwnerOnly, // read and write for the owner alone, whatever the umask
    Default,   // the usual mode of a new file under the umask
};

enum class Existing { Replace, Keep };

// Writes bytes to a new file in path's directory and renames it to path, so
// that what stood at path (a file, a symbolic link, a FIFO) is replaced whole
// and never written through or waited on. With Existing::Keep any entry at
// path is left alone and the result is Exists. An existing regular file that
// this user may not write is refused as AccessDenied, not replaced. On any
// failure no new file is left behind. Returns OpenFailure::None on success.
OpenFailure replaceFile(const char* path, std::string_view bytes, FileMode mode, Existing existing);

// True when a directory entry of that name exists (file, directory, device,
// or a symbolic link, even one that leads nowhere).
bool pathExists(const char* path);

// The name to open for a DOS file name of the current directory. On a
// case-sensitive file system, when name does not exist but exactly one entry
// matches it case-insensitively, that entry's name; otherwise name unchanged.
std::string resolveDosName(const char* name);

} // namespace platform
