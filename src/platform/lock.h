// Locks the kernel keeps for an open file and lets go of when the file is
// closed or its process ends, however it ends: a node's place in a door
// outlives no crashed launcher. Each lock file says who holds it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

class HeldLock {
public:
    // A descriptor, or a Windows handle's value.
    using Handle = std::intptr_t;
    static constexpr Handle kNone = -1;

    HeldLock() = default;
    // Takes over an open file, closed when the object ends.
    explicit HeldLock(Handle handle) : handle_(handle) {}
    ~HeldLock();
    HeldLock(HeldLock&& other) noexcept;
    HeldLock& operator=(HeldLock&& other) noexcept;
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

    bool held() const { return handle_ != kNone; }
    Handle handle() const { return handle_; }
    // Puts text in the file for whoever reads it (who holds it, since when).
    // Returns "" or why not.
    std::string describe(const std::string& text);

private:
    Handle handle_ = kNone;
};

struct LockAttempt {
    enum class Result { Taken, Busy, Failed } result = Result::Failed;
    HeldLock lock;     // Taken: held until it ends
    std::string error; // Failed: the system's words
};

// Takes the lock of the file at path, made (0644) when it is not there,
// without waiting for another holder. The launcher holds it, never a program
// it starts: where it must outlast a killed launcher until the door is gone,
// its handle() goes to the run's guardian (LaunchContext::held).
LockAttempt tryLock(const std::string& path);

// True when a process holds the lock of the file at path; *text is then
// what the file says.
bool lockHeld(const std::string& path, std::string* text);

// Makes the directory (0755 under the umask) unless it is there: "" or why not.
[[nodiscard]] std::string makeDirectory(const std::string& path);

// The names in a directory, "." and ".." left out, in no order; empty when
// it cannot be read.
std::vector<std::string> directoryNames(const std::string& path);

} // namespace platform
