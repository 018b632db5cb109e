#include "hostrec/record_file.h"

#include "platform/console.h"

#include <string>

namespace {

constexpr char kReadFailed[] = "\aCould not read PCBOARD.SYS\n";
constexpr char kWriteFailed[] = "\aError writing to PCBOARD.SYS\n";

// The same texts on every platform, whatever the system's own wording.
const char* failureText(platform::OpenFailure failure) {
    switch (failure) {
    case platform::OpenFailure::NotFound:
        return "No such file or directory";
    case platform::OpenFailure::TooManyOpen:
        return "Too many open files";
    case platform::OpenFailure::AccessDenied:
        return "Permission denied";
    default:
        return "Unknown error";
    }
}

} // namespace

int FileHandle::open(const char* path, platform::FileAccess access) {
    platform::OpenFailure failure = platform::OpenFailure::None;
    file_ = platform::File::open(path, access, &failure);
    if (file_.isOpen()) {
        return 0;
    }
    platform::errorWrite(std::string("Error:: ") + failureText(failure) + "\n");
    return -1;
}

int readRecord(PcboardRecord& destination, const char* path) {
    FileHandle file;
    if (file.open(platform::resolveDosName(path).c_str(), platform::FileAccess::ReadShared) != 0) {
        return -1;
    }
    if (file.read(&destination, sizeof destination) < 0) {
        platform::consoleWrite(kReadFailed);
        return -1;
    }
    (void)file.close(); // read-only: nothing can be lost
    return 0;
}

int writeRecord(const PcboardRecord& source, const char* path) {
    FileHandle file;
    if (file.open(platform::resolveDosName(path).c_str(), platform::FileAccess::WriteExclusive) !=
        0) {
        return -1;
    }
    // A failed close can still lose the data just written, so it counts too.
    if (file.write(&source, sizeof source) != static_cast<long>(sizeof source) ||
        file.close() != 0) {
        platform::consoleWrite(kWriteFailed);
        return -1;
    }
    return 0;
}
