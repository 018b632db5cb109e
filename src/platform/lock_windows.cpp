/*
 * Marks a file as held by locking one byte far beyond its text, through handles that keep the lock
 * until they are closed. tryLock opens or makes the file, locks the byte and passes the handle on
 * in a HeldLock, whose describe then writes the holder's text at the start. lockHeld tests the
 * same byte through a handle of its own and reads the text only when the lock is refused. Both
 * sides must use the same offset, or neither would see the other's lock.
 */
#include "platform/lock.h"

#include <windows.h>

#include <cstdio>

namespace platform {

namespace {

// The locked byte lies past any text the file holds: a range Windows locks
// cannot be read, and readers must see who holds it.
constexpr DWORD kLockOffset = 1UL << 30;

HANDLE handleOf(std::intptr_t value) {
    return reinterpret_cast<HANDLE>(value);
}

// Code 5 gives "system error 5"; the longest DWORD takes 10 digits, 24 bytes with the prefix and
// the final zero, so 32 suffice.
std::string describeError(DWORD code) {
    char text[32];
    (void)std::snprintf(text, sizeof text, "system error %lu", static_cast<unsigned long>(code));
    return text;
}

// Locks one byte without waiting: a conflict makes the call fail at once. The byte may lie past
// the end of the file, which does not grow for it.
bool lockRange(HANDLE file) {
    OVERLAPPED at{};
    at.Offset = kLockOffset;
    return LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != 0;
}

// The share flags let lockHeld open a file its holder still has open; without them the open would
// fail and a held lock would look free.
HANDLE openShared(const std::string& path, DWORD access, DWORD disposition) {
    return CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

} // namespace

HeldLock::~HeldLock() {
    if (handle_ != kNone) {
        (void)CloseHandle(handleOf(handle_)); // and the lock with it
    }
}

HeldLock::HeldLock(HeldLock&& other) noexcept : handle_(other.handle_) {
    // Emptied, so that only one of the two objects closes the handle.
    other.handle_ = kNone;
}

HeldLock& HeldLock::operator=(HeldLock&& other) noexcept {
    if (this != &other) {
        // Closing the old handle gives up the lock this object held before.
        if (handle_ != kNone) {
            (void)CloseHandle(handleOf(handle_));
        }
        handle_ = other.handle_;
        other.handle_ = kNone;
    }
    return *this;
}

std::string HeldLock::describe(const std::string& text) {
    const HANDLE file = handleOf(handle_);
    // A zeroed OVERLAPPED writes at offset 0, wherever the file pointer stands.
    OVERLAPPED at{};
    DWORD written = 0;
    if (WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, &at) == 0 ||
        written != text.size()) {
        return describeError(GetLastError());
    }
    // SetEndOfFile cuts at the file pointer, so that is moved first: 20 bytes written over 30
    // leave 20.
    LARGE_INTEGER end{};
    end.QuadPart = static_cast<LONGLONG>(text.size());
    if (SetFilePointerEx(file, end, nullptr, FILE_BEGIN) == 0 || SetEndOfFile(file) == 0) {
        return describeError(GetLastError());
    }
    return "";
}

LockAttempt tryLock(const std::string& path) {
    LockAttempt attempt;
    // Not inherited: a door holding it would keep the node's place.
    const HANDLE file = openShared(path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
    if (file == INVALID_HANDLE_VALUE) {
        attempt.error = describeError(GetLastError());
        return attempt;
    }
    // From here the early returns close the handle too.
    HeldLock lock(reinterpret_cast<std::intptr_t>(file));
    if (!lockRange(file)) {
        const DWORD error = GetLastError();
        if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) {
            attempt.result = LockAttempt::Result::Busy;
        } else {
            // result stays Failed, its initial value.
            attempt.error = describeError(error);
        }
        return attempt;
    }
    attempt.result = LockAttempt::Result::Taken;
    attempt.lock = std::move(lock);
    return attempt;
}

bool lockHeld(const std::string& path, std::string* text) {
    // OPEN_EXISTING keeps a mere question from creating the file; one that is missing counts as
    // not held.
    const HANDLE file = openShared(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    HeldLock reader(reinterpret_cast<std::intptr_t>(file));
    // Windows cannot ask who holds a lock: taking it is the test.
    if (lockRange(file)) {
        OVERLAPPED at{};
        at.Offset = kLockOffset;
        (void)UnlockFileEx(file, 0, 1, 0, &at);
        return false;
    }
    text->clear();
    char buffer[512];
    DWORD n = 0;
    // The size is tested before each append: after eight full reads text has 4096 bytes and the
    // ninth is dropped.
    while (ReadFile(file, buffer, sizeof buffer, &n, nullptr) != 0 && n > 0 &&
           text->size() < 4096) {
        text->append(buffer, n);
    }
    return true;
}

std::string makeDirectory(const std::string& path) {
    if (CreateDirectoryA(path.c_str(), nullptr) != 0) {
        return "";
    }
    // Saved first, because GetFileAttributesA may overwrite the last error.
    const DWORD error = GetLastError();
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (error == ERROR_ALREADY_EXISTS && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return "";
    }
    return error == ERROR_ALREADY_EXISTS ? "not a directory" : describeError(error);
}

std::vector<std::string> directoryNames(const std::string& path) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found{};
    const HANDLE search = FindFirstFileA((path + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return names;
    }
    // FindFirstFileA has already filled in the first entry, so the body runs before the next is
    // fetched.
    do {
        const std::string name = found.cFileName;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    } while (FindNextFileA(search, &found) != 0);
    (void)FindClose(search);
    return names;
}

} // namespace platform
