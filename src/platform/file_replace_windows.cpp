// Replacing a file whole: a new file beside the old one, written, closed and
// moved over it, with the console's stop events held off in between.
#include "platform/console_os.h"
#include "platform/file_windows.h"

#include <cerrno>
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <string>
#include <sys/stat.h>

namespace platform {
namespace {

// How long the final move is retried. Virus scanners and indexers open a new
// file for a moment and make MoveFileEx fail with a sharing violation or
// access denied; tools that replace files on Windows retry for about this.
constexpr DWORD kMoveRetryMilliseconds = 2000;
constexpr DWORD kMovePauseMilliseconds = 10;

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
int createTemporary(const std::string& base, TemporaryFile* temporary, int* error) {
    const DWORD process = GetCurrentProcessId();
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        temporary->name = base + "." + std::to_string(process) + "-" + std::to_string(attempt);
        int fd = -1;
        *error = _sopen_s(&fd, temporary->name.c_str(),
                          _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _SH_DENYRW,
                          _S_IREAD | _S_IWRITE);
        if (*error == 0 && fd >= 0) {
            temporary->kept = false;
            return fd;
        }
        if (*error != EEXIST) {
            return -1;
        }
    }
    return -1;
}

// The console's Ctrl+C, Ctrl+Break and close events are held off for the few
// calls of a replacement, as the POSIX build holds off signals, so that none
// ends the program between making the temporary file and moving it. One
// that came ends the program afterwards, as it would have. The handler runs
// on a thread of its own, hence the flag outside any object.
volatile LONG gHeldEvent = -1;

BOOL WINAPI holdEvent(DWORD event) {
    (void)InterlockedCompareExchange(&gHeldEvent, static_cast<LONG>(event), -1);
    return TRUE;
}

class HeldConsoleEvents {
public:
    HeldConsoleEvents() { installed_ = SetConsoleCtrlHandler(holdEvent, TRUE) != 0; }
    ~HeldConsoleEvents() {
        if (!installed_) {
            return;
        }
        (void)SetConsoleCtrlHandler(holdEvent, FALSE);
        if (InterlockedExchange(&gHeldEvent, -1) != -1) {
            ExitProcess(STATUS_CONTROL_C_EXIT); // what the default handler does
        }
    }
    HeldConsoleEvents(const HeldConsoleEvents&) = delete;
    HeldConsoleEvents& operator=(const HeldConsoleEvents&) = delete;

private:
    bool installed_ = false;
};

bool moveMayPass(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED ||
           error == ERROR_LOCK_VIOLATION;
}

// MoveFileEx, retried while a scanner may be holding either file.
DWORD moveIntoPlace(const char* from, const char* to, DWORD flags) {
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        if (MoveFileExA(from, to, flags) != 0) {
            return ERROR_SUCCESS;
        }
        const DWORD error = GetLastError();
        if (!moveMayPass(error) || GetTickCount64() - start >= kMoveRetryMilliseconds) {
            return error;
        }
        Sleep(kMovePauseMilliseconds);
    }
}

// A read-only directory: the file at path is rewritten where it stands.
OpenFailure rewriteInPlace(const char* path, std::string_view bytes) {
    OpenFailure failure = OpenFailure::None;
    File file = File::open(path, FileAccess::WriteExclusive, &failure);
    if (!file.isOpen()) {
        return failure;
    }
    if (file.write(bytes.data(), bytes.size()) != static_cast<long>(bytes.size()) ||
        file.resize(bytes.size()) != 0 || file.close() != 0) {
        return OpenFailure::Other;
    }
    return OpenFailure::None;
}

} // namespace

// Windows keeps no owner-only mode bits that the C runtime can set; the file
// takes its directory's permissions in both modes, and a replaced file's
// read-only attribute.
// A move replaces the file at once on Windows, so both swaps are one.
OpenFailure replaceFile(const char* path, std::string_view bytes, FileMode /*mode*/,
                        Existing existing, Swap /*swap*/, const char* /*ownerOf*/) {
    const DWORD attributes = GetFileAttributesA(path);
    const bool regular =
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    const bool readOnly = regular && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    if (existing == Existing::ReplaceWritable && readOnly) {
        return OpenFailure::AccessDenied; // a read-only file stays, as its owner meant
    }
    if (attributes != INVALID_FILE_ATTRIBUTES && !regular) {
        return OpenFailure::NotRegular; // no file replaces a directory
    }
    const HeldConsoleEvents held;
    TemporaryFile temporary;
    int error = 0;
    const int fd = createTemporary(path, &temporary, &error);
    if (fd < 0) {
        if (error == EACCES && existing == Existing::ReplaceWritable && regular) {
            return rewriteInPlace(path, bytes);
        }
        return error == EEXIST ? OpenFailure::Exists : classify(error);
    }
    errno = 0;
    const bool written = writeAll(fd, bytes.data(), bytes.size()) == 0;
    const int writeError = errno;
    if (_close(fd) != 0 || !written) {
        return writeError == ENOSPC ? OpenFailure::NoSpace : OpenFailure::Other;
    }
    // MoveFileEx refuses to replace a read-only file: --force lifts the
    // attribute for the move and gives it to the new file.
    if (readOnly &&
        SetFileAttributesA(path, attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY)) == 0) {
        return classifyWindows(GetLastError());
    }
    const DWORD move = existing == Existing::Keep ? 0 : MOVEFILE_REPLACE_EXISTING;
    const DWORD moved = moveIntoPlace(temporary.name.c_str(), path, move);
    if (readOnly) {
        (void)SetFileAttributesA(path, attributes);
    }
    if (moved != ERROR_SUCCESS) {
        return classifyWindows(moved);
    }
    temporary.kept = true;
    return OpenFailure::None;
}

} // namespace platform
