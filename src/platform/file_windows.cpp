#include "platform/file_windows.h"

#include <cerrno>
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <string>
#include <sys/stat.h>

namespace platform {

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
    case ENOSPC:
        return OpenFailure::NoSpace;
    case ENOTDIR:
        return OpenFailure::NotDirectory;
    case ENAMETOOLONG:
        return OpenFailure::NameTooLong;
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
    case ERROR_DIRECTORY:
        return OpenFailure::NotDirectory;
    case ERROR_FILENAME_EXCED_RANGE:
        return OpenFailure::NameTooLong;
    default:
        return OpenFailure::Other;
    }
}

namespace {

// How long an exclusive open waits for another program to close the file,
// as the POSIX build waits for a lease. By the clock, not by tries: under
// load (Wine's one server for every process) a try can take far longer
// than the pause.
constexpr ULONGLONG kBusyWaitMilliseconds = 1000;
constexpr DWORD kBusyPauseMilliseconds = 5;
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
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        const errno_t error = _sopen_s(&fd, path, flags, share, _S_IREAD | _S_IWRITE);
        if (error == 0 && fd >= 0) {
            break;
        }
        // The C runtime says EACCES for a sharing violation too; the system's
        // own code tells the two apart.
        const bool busy = error == EACCES && _doserrno == ERROR_SHARING_VIOLATION;
        if (!busy || GetTickCount64() - start >= kBusyWaitMilliseconds) {
            *failure = busy ? OpenFailure::Busy : classify(error);
            // Opening a directory is refused as access denied.
            const DWORD attributes = GetFileAttributesA(path);
            if (attributes != INVALID_FILE_ATTRIBUTES &&
                (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
                *failure = OpenFailure::NotRegular;
            }
            return File();
        }
        Sleep(kBusyPauseMilliseconds);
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

int File::resize(std::size_t size) {
    return _chsize_s(fd_, static_cast<__int64>(size)) == 0 ? 0 : -1;
}

int File::close() {
    if (fd_ < 0) {
        return 0;
    }
    const int result = _close(fd_);
    fd_ = -1;
    return result == 0 ? 0 : -1;
}

std::string currentDirectory() {
    char path[MAX_PATH + 1];
    const DWORD size = GetCurrentDirectoryA(sizeof path, path);
    return size > 0 && size <= MAX_PATH ? std::string(path, size) : std::string(".");
}

bool pathExists(const char* path) {
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

bool mayExecute(const char* path) {
    return pathExists(path);
}

std::string replaceProblem(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        return path + " is read-only";
    }
    return "";
}

std::string privateFileProblem(const std::string& path) {
    return pathExists(path.c_str()) ? "" : path + " is not there";
}

std::string othersMayWrite(const std::string&) {
    return ""; // no root to run what another user wrote
}

} // namespace platform
