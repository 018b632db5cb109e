// Files: opening with a sharing discipline, raw reads and writes, existence.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

enum class OpenFailure { None, NotFound, TooManyOpen, AccessDenied, Exists, Other };

enum class FileAccess {
    // An existing file, read-only, excluding nobody (deny-none).
    ReadShared,
    // An existing file, write-only, never created or truncated, refused while
    // any other process has it open (deny-all).
    WriteExclusive,
    // A file created or emptied for writing; no sharing mode asked for.
    CreateTruncate,
    // A file created for writing that must not exist yet.
    CreateNew,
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
    // Returns 0, or -1 when the system reported an error. Closing twice is a no-op.
    int close();

private:
    File(int fd, FileAccess access) : fd_(fd), access_(access) {}
    int fd_ = -1;
    FileAccess access_ = FileAccess::ReadShared;
    // POSIX: the SIGIO disposition to restore once a write lease is released.
    void (*savedSigio_)(int) = nullptr;
};

// True when a directory entry of that name exists (file, directory or device).
bool pathExists(const char* path);

// The name to open for a DOS file name of the current directory. On a
// case-sensitive file system, when name does not exist but exactly one entry
// matches it case-insensitively, that entry's name; otherwise name unchanged.
std::string resolveDosName(const char* name);

} // namespace platform
