// PCBOARD.SYS on disk: FileHandle and the record's read and write.
#pragma once

#include "hostrec/pcboard_record.h"
#include "platform/file.h"

#include <functional>
#include <string>

// The host's file, in the current directory.
constexpr char kRecordFileName[] = "PCBOARD.SYS";

// Whether a routine writes its own messages (the launcher's fixed texts) or
// leaves the wording to its caller and only says why it failed.
enum class Report { Messages, Silent };

// An open file that reports a failed open as "Error:: <cause>" on standard
// error. Closed by close() or at the end of the object.
class FileHandle {
public:
    // Returns 0 when path is open, or -1: after the error line, or silently
    // when path is no regular file (see notRegular) or report is Silent.
    int open(const char* path, platform::FileAccess access, Report report = Report::Messages);
    platform::OpenFailure failure() const { return failure_; }
    // True after an open refused because the name is a FIFO, socket, device,
    // directory or, for writing, a symbolic link.
    bool notRegular() const { return failure_ == platform::OpenFailure::NotRegular; }
    long read(void* buffer, std::size_t size) { return file_.read(buffer, size); }
    long write(const void* data, std::size_t size) { return file_.write(data, size); }
    int rewind() { return file_.rewind(); }
    int close() { return file_.close(); }

private:
    platform::File file_;
    platform::OpenFailure failure_ = platform::OpenFailure::None;
};

// Why a record routine failed, for a caller that words its own message.
struct RecordError {
    platform::OpenFailure open = platform::OpenFailure::None; // None: opened
    bool transferFailed = false;                              // the read or the write itself failed
};

// The cause in a few words ("No such file or directory", "another program
// has it open", "not a regular file").
std::string describeRecordError(const RecordError& error);

// readRecord and updateRecord take an optional RecordError: given one, they
// write no message and fill it on failure instead.

// Fills destination from the first 144 bytes of the file. A short file is a
// success: bytes it does not supply keep their earlier values. Anything but a
// regular file is a read failure. Returns 0, or -1 after reporting the cause.
int readRecord(PcboardRecord& destination, const char* path = kRecordFileName,
               RecordError* silent = nullptr);

// Stores source over the first 144 bytes of an existing file, never creating
// it and keeping any bytes after the 144th; refused while the file is open
// elsewhere. Returns 0, or -1 after reporting the cause.
int writeRecord(const PcboardRecord& source, const char* path = kRecordFileName);

// Reads the record (a short file reads as zeros), lets change edit it and
// writes it back, all under one sole use of the file, so that no other
// writer's update can fall between the read and the write and be lost.
// Reports like readRecord and writeRecord. Returns 0, or -1.
int updateRecord(const std::function<void(PcboardRecord&)>& change,
                 const char* path = kRecordFileName, RecordError* silent = nullptr);
