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

// Opens the record file; a name that is no regular file fails as the
// transfer would, with that message.
int openRecord(FileHandle& file, const char* path, platform::FileAccess access,
               const char* notRegularMessage) {
    if (file.open(platform::resolveDosName(path).c_str(), access) == 0) {
        return 0;
    }
    if (file.notRegular()) {
        platform::consoleWrite(notRegularMessage);
    }
    return -1;
}

// Writes the record over the file's first bytes, then closes it. A failed
// close can still lose the data just written, so it counts too.
int storeAndClose(FileHandle& file, const PcboardRecord& source) {
    if (file.write(&source, sizeof source) != static_cast<long>(sizeof source) ||
        file.close() != 0) {
        platform::consoleWrite(kWriteFailed);
        return -1;
    }
    return 0;
}

} // namespace

int FileHandle::open(const char* path, platform::FileAccess access) {
    file_ = platform::File::open(path, access, &failure_);
    if (file_.isOpen()) {
        return 0;
    }
    if (!notRegular()) {
        platform::errorWrite(std::string("Error:: ") + failureText(failure_) + "\n");
    }
    return -1;
}

int readRecord(PcboardRecord& destination, const char* path) {
    FileHandle file;
    if (openRecord(file, path, platform::FileAccess::ReadShared, kReadFailed) != 0) {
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
    if (openRecord(file, path, platform::FileAccess::WriteExclusive, kWriteFailed) != 0) {
        return -1;
    }
    return storeAndClose(file, source);
}

int updateRecord(const std::function<void(PcboardRecord&)>& change, const char* path) {
    FileHandle file;
    if (openRecord(file, path, platform::FileAccess::ReadWriteExclusive, kReadFailed) != 0) {
        return -1;
    }
    PcboardRecord record{};
    if (file.read(&record, sizeof record) < 0) {
        platform::consoleWrite(kReadFailed);
        return -1;
    }
    change(record);
    if (file.rewind() != 0) {
        platform::consoleWrite(kWriteFailed);
        return -1;
    }
    return storeAndClose(file, record);
}
