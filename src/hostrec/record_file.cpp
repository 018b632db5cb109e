/*
 * Moves the caller record between memory and disk as one block, and either prints a failure or
 * hands it back. The three record routines each build a Reporter, whose pointer settles which of
 * the two happens for the open and the transfer alike. An early return needs no cleanup, since the
 * FileHandle closes its file when it goes out of scope. Both routines that write end in
 * storeAndClose, so they agree on what counts as stored.
 */
#include "hostrec/record_file.h"

#include "platform/console.h"

#include <string>

namespace {

// The \a sounds the terminal's bell. updateRecord uses this text up to its rewind and the write
// text from there on.
constexpr char kReadFailed[] = "\aCould not read PCBOARD.SYS\n";
constexpr char kWriteFailed[] = "\aError writing to PCBOARD.SYS\n";

// The same texts on every platform, whatever the system's own wording.
const char* failureText(platform::OpenFailure failure) {
    switch (failure) {
    case platform::OpenFailure::NotFound:
        return "No such file or directory";
    case platform::OpenFailure::TooManyOpen:
        return "Too many open files";
    case platform::OpenFailure::NotDirectory: // DOS: path not found
        return "No such file or directory";
    case platform::OpenFailure::AccessDenied:
    case platform::OpenFailure::Busy: // DOS reports a sharing violation so
        return "Permission denied";
    // Causes such as a full disk or a name that is too long end here when printed;
    // describeRecordError has its own words for them.
    default:
        return "Unknown error";
    }
}

// Where a routine's failures go: its own messages, or the caller's error.
struct Reporter {
    // Null means messages are printed. Otherwise it points to the caller's object, which is
    // written on failure alone, so a reused one keeps its old cause after a success.
    RecordError* silent;

    // Opens the record file; a name that is no regular file fails as the
    // transfer would, with that message.
    int open(FileHandle& file, const char* path, platform::FileAccess access,
             const char* notRegularMessage) const {
        // The handle has to be told as well, or it would print its own error line for a silent
        // caller.
        const Report report = silent != nullptr ? Report::Silent : Report::Messages;
        if (file.open(platform::resolveDosName(path).name.c_str(), access, report) == 0) {
            return 0;
        }
        if (silent != nullptr) {
            silent->open = file.failure();
        } else if (file.notRegular()) {
            // For other causes the handle has already printed its line, so nothing is added.
            platform::consoleWrite(notRegularMessage);
        }
        return -1;
    }

    int transferFailed(const char* message) const {
        if (silent != nullptr) {
            silent->transferFailed = true;
        } else {
            platform::consoleWrite(message);
        }
        return -1;
    }

    // Writes the record over the file's first bytes, then closes it. A failed
    // close can still lose the data just written, so it counts too.
    int storeAndClose(FileHandle& file, const PcboardRecord& source) const {
        // A short write counts as a failure. The close is tried here only after a full write;
        // otherwise the handle's end closes the file.
        if (file.write(&source, sizeof source) != static_cast<long>(sizeof source) ||
            file.close() != 0) {
            return transferFailed(kWriteFailed);
        }
        return 0;
    }
};

} // namespace

std::string describeRecordError(const RecordError& error) {
    switch (error.open) {
    // None means the open succeeded, so only here can the transfer flag tell what went wrong.
    case platform::OpenFailure::None:
        return error.transferFailed ? "the transfer failed" : "no error";
    case platform::OpenFailure::NotRegular:
        return "not a regular file";
    case platform::OpenFailure::Busy:
        return "another program has it open";
    case platform::OpenFailure::NoSpace:
        return "no space for it (a full disk, a quota or the file-size limit)";
    case platform::OpenFailure::NotDirectory:
        return "Not a directory";
    case platform::OpenFailure::NameTooLong:
        return "File name too long";
    case platform::OpenFailure::Other:
        return "the system refused it";
    // Not found, too many open files and access denied use the printed wording; Busy and
    // NotDirectory are told apart above, where the printed texts merge them with other causes.
    default:
        return failureText(error.open);
    }
}

int FileHandle::open(const char* path, platform::FileAccess access, Report report) {
    file_ = platform::File::open(path, access, &failure_);
    if (file_.isOpen()) {
        return 0;
    }
    // A name that is no regular file stays without a line here, so that Reporter can print the
    // transfer message for it.
    if (!notRegular() && report == Report::Messages) {
        platform::errorWrite(std::string("Error:: ") + failureText(failure_) + "\n");
    }
    return -1;
}

int readRecord(PcboardRecord& destination, const char* path, RecordError* silent) {
    const Reporter report{silent};
    FileHandle file;
    if (report.open(file, path, platform::FileAccess::ReadShared, kReadFailed) != 0) {
        return -1;
    }
    // Only a negative result is a failure; a smaller count than asked for passes.
    if (file.read(&destination, sizeof destination) < 0) {
        return report.transferFailed(kReadFailed);
    }
    (void)file.close(); // read-only: nothing can be lost
    return 0;
}

int writeRecord(const PcboardRecord& source, const char* path) {
    const Reporter report{nullptr};
    FileHandle file;
    if (report.open(file, path, platform::FileAccess::WriteExclusive, kWriteFailed) != 0) {
        return -1;
    }
    return report.storeAndClose(file, source);
}

int updateRecord(const std::function<void(PcboardRecord&)>& change, const char* path,
                 RecordError* silent) {
    const Reporter report{silent};
    FileHandle file;
    if (report.open(file, path, platform::FileAccess::ReadWriteExclusive, kReadFailed) != 0) {
        return -1;
    }
    // Zeroed because a short file fills only its part: after 100 bytes the rest is zeros, and the
    // write back makes the file 144 bytes long.
    PcboardRecord record{};
    if (file.read(&record, sizeof record) < 0) {
        return report.transferFailed(kReadFailed);
    }
    // Nothing has been written yet, so an exception from change leaves the file's content as it
    // was.
    change(record);
    // The read moved the file position; without going back, the record would be written behind the
    // bytes just read.
    if (file.rewind() != 0) {
        return report.transferFailed(kWriteFailed);
    }
    return report.storeAndClose(file, record);
}
