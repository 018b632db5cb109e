#include "platform/file.h"

#include <cerrno>
#include <fcntl.h>
#include <io.h>
#include <share.h>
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

} // namespace

File File::open(const char* path, FileAccess access, OpenFailure* failure) {
    *failure = OpenFailure::None;
    // Binary, and not inherited by the child the launcher starts.
    int flags = _O_BINARY | _O_NOINHERIT;
    int share = _SH_DENYNO;
    switch (access) {
    case FileAccess::ReadShared:
        flags |= _O_RDONLY;
        break;
    case FileAccess::WriteExclusive:
        flags |= _O_WRONLY;
        share = _SH_DENYRW;
        break;
    case FileAccess::CreateTruncate:
        flags |= _O_WRONLY | _O_CREAT | _O_TRUNC;
        break;
    case FileAccess::CreateNew:
        flags |= _O_WRONLY | _O_CREAT | _O_EXCL;
        break;
    }
    int fd = -1;
    const errno_t error = _sopen_s(&fd, path, flags, share, _S_IREAD | _S_IWRITE);
    if (error != 0 || fd < 0) {
        *failure = classify(error);
        return File();
    }
    return File(fd, access);
}

long File::read(void* buffer, std::size_t size) {
    return _read(fd_, buffer, static_cast<unsigned>(size));
}

long File::write(const void* data, std::size_t size) {
    return _write(fd_, data, static_cast<unsigned>(size));
}

int File::close() {
    if (fd_ < 0) {
        return 0;
    }
    const int result = _close(fd_);
    fd_ = -1;
    return result == 0 ? 0 : -1;
}

bool pathExists(const char* path) {
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

// Windows file names are case-insensitive already.
std::string resolveDosName(const char* name) {
    return name;
}

} // namespace platform
