#include "platform/file.h"

#include "platform/console_os.h"

#include <cerrno>
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <string>
#include <sys/stat.h>
#include <windows.h>

namespace platform {
namespace {

OpenFailure classify(int error) {
    switch (error) {
    case ENOENT:
        return OpenFailure::NotFound;
    case EMFILE:
        return OpenFailure::TooManyOpen;
    case EACCES: // the C runtime's code for a sharing violation too
        return OpenFailure::AccessDenied;
    case EEXIST:
        return OpenFailure::Exists;
    default:
        return OpenFailure::Other;
    }
}

OpenFailure classifyWindows(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return OpenFailure::NotFound;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        return OpenFailure::AccessDenied;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
        return OpenFailure::Exists;
    default:
        return OpenFailure::Other;
    }
}

// A temporary file that is removed unless it was moved into place.
struct TemporaryFile {
    std::string name;
    bool kept = true;
    ~TemporaryFile() {
        if (!kept) {
            (void)DeleteFileA(name.c_str());
        }
    }
};

// Creates a new file of a name made from base; returns its descriptor or -1.
int createTemporary(const std::string& base, TemporaryFile* temporary, OpenFailure* failure) {
    const DWORD process = GetCurrentProcessId();
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        temporary->name = base + "." + std::to_string(process) + "-" + std::to_string(attempt);
        int fd = -1;
        const errno_t error = _sopen_s(&fd, temporary->name.c_str(),
                                       _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                                       _SH_DENYRW, _S_IREAD | _S_IWRITE);
        if (error == 0 && fd >= 0) {
            temporary->kept = false;
            return fd;
        }
        if (error != EEXIST) {
            *failure = classify(error);
            return -1;
        }
    }
    *failure = OpenFailure::Exists;
    return -1;
}

} // namespace

File File::open(const char* path, FileAccess access, OpenFailure* failure) {
    *failure = OpenFailure::None;
    // Binary, and not inherited by the child the launcher starts.
    int flags = _O_BINARY | _O_NOINHERIT;
    int share = _SH_DENYRW;
    switch (access) {
    case FileAccess::ReadShared:
        flags |= _O_RDONLY;
        share = _SH_DENYNO;
        break;
    case FileAccess::WriteExclusive:
        flags |= _O_WRONLY;
        break;
    case FileAccess::ReadWriteExclusive:
        flags |= _O_RDWR;
        break;
    }
    int fd = -1;
    const errno_t error = _sopen_s(&fd, path, flags, share, _S_IREAD | _S_IWRITE);
    if (error != 0 || fd < 0) {
        *failure = classify(error);
        return File();
    }
    File file(fd);
    struct _stat64 info {};
    if (_fstat64(fd, &info) != 0 || (info.st_mode & _S_IFMT) != _S_IFREG) {
        *failure = OpenFailure::NotRegular; // NUL, CON, a serial port
        (void)file.close();
    }
    return file;
}

long File::read(void* buffer, std::size_t size) {
    return _read(fd_, buffer, static_cast<unsigned>(size));
}

long File::write(const void* data, std::size_t size) {
    return _write(fd_, data, static_cast<unsigned>(size));
}

int File::rewind() {
    return _lseeki64(fd_, 0, SEEK_SET) == 0 ? 0 : -1;
}

int File::close() {
    if (fd_ < 0) {
        return 0;
    }
    const int result = _close(fd_);
    fd_ = -1;
    return result == 0 ? 0 : -1;
}

// Windows keeps no owner-only mode bits that the C runtime can set; the file
// takes its directory's permissions in both modes.
OpenFailure replaceFile(const char* path, std::string_view bytes, FileMode /*mode*/,
                        Existing existing) {
    const DWORD attributes = GetFileAttributesA(path);
    if (existing == Existing::Replace && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
        (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        return OpenFailure::AccessDenied; // a read-only file stays, as its owner meant
    }
    TemporaryFile temporary;
    OpenFailure failure = OpenFailure::None;
    const int fd = createTemporary(path, &temporary, &failure);
    if (fd < 0) {
        return failure;
    }
    const bool written = writeAll(fd, bytes.data(), bytes.size()) == 0;
    if (_close(fd) != 0 || !written) {
        return OpenFailure::Other;
    }
    const DWORD move = existing == Existing::Replace ? MOVEFILE_REPLACE_EXISTING : 0;
    if (MoveFileExA(temporary.name.c_str(), path, move) == 0) {
        return classifyWindows(GetLastError());
    }
    temporary.kept = true;
    return OpenFailure::None;
}

bool pathExists(const char* path) {
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

// Windows file names are case-insensitive already.
std::string resolveDosName(const char* name) {
    return name;
}

} // namespace platform
