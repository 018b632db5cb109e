/*
 * Checks how a 144-byte record is read from, written to and updated in PCBOARD.SYS when that file
 * is short, long, missing, in use or named in another case. The fixture runs an operation with
 * both output streams captured, so a test can compare the return value, the messages and the bytes
 * on disk. The operations return 0 on success and -1 on failure. Reading gets along with other
 * readers, while a write is refused as long as the file is open elsewhere. An update hands the
 * record it has read to a callback and writes the result back.
 */
#include "hostrec/record_file.h"

#include "platform/console.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

// The length is given explicitly because a record may contain zero bytes, which would end a C
// string.
std::string bytesOf(const PcboardRecord& record) {
    return std::string(reinterpret_cast<const char*>(&record), kRecordSize);
}

// The bytes repeat every 50, and 144 is not a multiple of 50: byte 144 holds seed + 44, not seed.
// Data taken from the wrong side of the record's end therefore differs.
std::string pattern(std::size_t size, char seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>(seed + static_cast<char>(i % 50));
    }
    return bytes;
}

// pattern(size, 'a') never produces an R, so a test can tell bytes that came from the file from
// bytes that were already in memory.
PcboardRecord filledRecord() {
    PcboardRecord record{};
    std::memset(&record, 'R', sizeof record);
    return record;
}

class RecordFile : public ::testing::Test {
protected:
    // Runs operation, returning what it wrote to standard error and the console.
    template <typename Operation> int capture(Operation operation) {
        // googletest allows one capture per stream at a time, so operation must not call capture
        // itself.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int result = operation();
        // Flushed while the capture is still on, so text the console may hold back counts for this
        // operation and not for a later one.
        platform::consoleFlush();
        stdout_ = testing::internal::GetCapturedStdout();
        stderr_ = testing::internal::GetCapturedStderr();
        return result;
    }

    TempDir dir_;
    // Replaced by each capture, so a test has to check both strings before it runs its next
    // operation.
    std::string stdout_;
    std::string stderr_;
};

// A short file is no error. With 100 bytes on disk, bytes 0 to 99 come from the file and 100 to
// 143 keep their R; with 200 bytes, those from 144 on are ignored.
TEST_F(RecordFile, ReadTakesTheFirst144BytesAndKeepsWhatAShortFileLacks) {
    const struct {
        std::size_t fileSize;
    } cases[] = {{0}, {1}, {100}, {143}, {144}, {145}, {200}, {1000}};
    for (const auto& c : cases) {
        const std::string content = pattern(c.fileSize, 'a');
        writeFile("PCBOARD.SYS", content);
        PcboardRecord record = filledRecord();
        ASSERT_EQ(capture([&] { return readRecord(record); }), 0) << c.fileSize;
        std::string expected = bytesOf(filledRecord());
        expected.replace(0, std::min(c.fileSize, kRecordSize), content.substr(0, kRecordSize));
        EXPECT_EQ(bytesOf(record), expected) << c.fileSize;
        EXPECT_EQ(stdout_ + stderr_, "") << c.fileSize;
    }
}

TEST_F(RecordFile, MissingFileIsReportedAndNeverCreated) {
    PcboardRecord record{};
    EXPECT_EQ(capture([&] { return readRecord(record); }), -1);
    EXPECT_EQ(stderr_, "Error:: No such file or directory\r\n");
    EXPECT_EQ(stdout_, "");

    // Writing needs an existing file too, so it fails with the same message as the read.
    EXPECT_EQ(capture([&] { return writeRecord(record); }), -1);
    EXPECT_EQ(stderr_, "Error:: No such file or directory\r\n");
    EXPECT_FALSE(std::filesystem::exists("PCBOARD.SYS"));
}

TEST_F(RecordFile, ADirectoryIsNoRecord) {
    std::filesystem::create_directory("PCBOARD.SYS");
    PcboardRecord record{};
    EXPECT_EQ(capture([&] { return readRecord(record); }), -1);
    // POSIX opens a directory and then fails to read it; Windows refuses the open.
    EXPECT_TRUE(stdout_ == "\aCould not read PCBOARD.SYS\r\n" ||
                stderr_ == "Error:: Permission denied\r\n")
        << stdout_ << stderr_;
}

// Files of 0 and 100 bytes grow to 144, while a 200-byte file keeps its bytes 144 to 199.
// Truncating the file on opening would lose that tail.
TEST_F(RecordFile, WriteReplacesTheFirst144BytesOnly) {
    const struct {
        std::size_t fileSize;
        std::size_t sizeAfter;
    } cases[] = {{0, 144}, {100, 144}, {144, 144}, {200, 200}, {1000, 1000}};
    for (const auto& c : cases) {
        const std::string content = pattern(c.fileSize, 'a');
        writeFile("PCBOARD.SYS", content);
        const PcboardRecord record = filledRecord();
        ASSERT_EQ(capture([&] { return writeRecord(record); }), 0) << c.fileSize;
        const std::string after = readFile("PCBOARD.SYS");
        ASSERT_EQ(after.size(), c.sizeAfter);
        EXPECT_EQ(after.substr(0, kRecordSize), bytesOf(record));
        // substr throws std::out_of_range when it starts past the end, which
        // content.substr(kRecordSize) would do for the 100-byte file.
        if (c.fileSize > kRecordSize) {
            EXPECT_EQ(after.substr(kRecordSize), content.substr(kRecordSize)) << "tail kept";
        }
        EXPECT_EQ(stdout_ + stderr_, "");
    }
}

TEST_F(RecordFile, WriteIsRefusedWhileTheFileIsOpenElsewhere) {
    const std::string content = pattern(144, 'a');
    writeFile("PCBOARD.SYS", content);
    {
        // A plain reader is enough to block the write. It is opened in this same process, so the
        // exclusion has to work between two opens, not just between two processes.
        std::ifstream other("PCBOARD.SYS", std::ios::binary);
        ASSERT_TRUE(other.is_open());
        EXPECT_EQ(capture([&] { return writeRecord(filledRecord()); }), -1);
        EXPECT_EQ(stderr_, "Error:: Permission denied\r\n");
        EXPECT_EQ(readFile("PCBOARD.SYS"), content) << "nothing written";
    }
    // Once the other user is gone the write goes through, and a later read is
    // not held up by a lease left behind.
    EXPECT_EQ(capture([&] { return writeRecord(filledRecord()); }), 0);
    PcboardRecord back{};
    EXPECT_EQ(capture([&] { return readRecord(back); }), 0);
    EXPECT_EQ(bytesOf(back), bytesOf(filledRecord()));
}

TEST_F(RecordFile, UpdateHoldsTheFileFromTheReadToTheWrite) {
    writeFile("PCBOARD.SYS", std::string(kRecordSize, 'a') + "tail");
    int intruder = 0;
    const int result = capture([&] {
        // The callback runs after the read and before the write, which is the moment the file has
        // to be held.
        return updateRecord([&](PcboardRecord& record) {
            // Another writer between this read and this write would be lost.
            intruder = writeRecord(filledRecord());
            record.setFullName("changed");
        });
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(intruder, -1) << "a write while the update holds the file";
    // This message comes from the refused inner write; the update itself succeeds.
    EXPECT_EQ(stderr_, "Error:: Permission denied\r\n");
    const std::string after = readFile("PCBOARD.SYS");
    // The full name takes bytes 84 to 108: 7 letters and 18 blanks make 25.
    EXPECT_EQ(after.substr(84, 25), "changed" + std::string(18, ' '));
    EXPECT_EQ(after.substr(0, 84), std::string(84, 'a')) << "the rest as read";
    EXPECT_EQ(after.substr(kRecordSize), "tail");
}

// A plain read leaves the caller's bytes where the file is short, but an update starts from zeros.
// A 100-byte file thus grows to 144 even if the callback changes nothing.
TEST_F(RecordFile, UpdateOfAShortOrMissingFile) {
    writeFile("PCBOARD.SYS", std::string(100, 'a'));
    EXPECT_EQ(capture([] { return updateRecord([](PcboardRecord&) {}); }), 0);
    EXPECT_EQ(readFile("PCBOARD.SYS"), std::string(100, 'a') + std::string(44, '\0'))
        << "the bytes a short file lacks read as zeros";
    std::filesystem::remove("PCBOARD.SYS");
    bool changed = false;
    // With no file there is no record to hand over, so the callback must not run.
    EXPECT_EQ(capture([&] { return updateRecord([&](PcboardRecord&) { changed = true; }); }), -1);
    EXPECT_EQ(stderr_, "Error:: No such file or directory\r\n");
    EXPECT_FALSE(changed);
    EXPECT_FALSE(std::filesystem::exists("PCBOARD.SYS")) << "never created";
}

// The same kind of open stream that makes a write fail must not disturb a read.
TEST_F(RecordFile, ReadingDoesNotExcludeOtherReaders) {
    writeFile("PCBOARD.SYS", pattern(144, 'a'));
    std::ifstream other("PCBOARD.SYS", std::ios::binary);
    ASSERT_TRUE(other.is_open());
    PcboardRecord record{};
    EXPECT_EQ(capture([&] { return readRecord(record); }), 0);
}

// The lookup takes the exact name first, then a name that differs only in case if there is just
// one. Several such names count as a missing file, since picking one would be a guess.
TEST_F(RecordFile, ADifferentlyCasedNameIsFoundWhenItIsTheOnlyOne) {
    writeFile("pcboard.sys", pattern(144, 'a'));
    // Only the lower-case file has been created, so finding the upper-case name means that the
    // file system ignores case. The names below could not exist side by side there.
    if (std::filesystem::exists("PCBOARD.SYS")) {
        GTEST_SKIP() << "the file system ignores case itself";
    }
    PcboardRecord record{};
    EXPECT_EQ(capture([&] { return readRecord(record); }), 0);
    EXPECT_EQ(bytesOf(record), pattern(144, 'a'));
    EXPECT_EQ(capture([&] { return writeRecord(filledRecord()); }), 0);
    EXPECT_EQ(readFile("pcboard.sys"), bytesOf(filledRecord()));
    EXPECT_FALSE(std::filesystem::exists("PCBOARD.SYS")) << "no second file";

    // Two candidates and no exact name: neither is taken.
    writeFile("Pcboard.Sys", pattern(144, 'b'));
    EXPECT_EQ(capture([&] { return readRecord(record); }), -1);
    EXPECT_EQ(stderr_, "Error:: No such file or directory\r\n");

    // The exact name wins over the others.
    writeFile("PCBOARD.SYS", pattern(144, 'c'));
    EXPECT_EQ(capture([&] { return readRecord(record); }), 0);
    EXPECT_EQ(bytesOf(record), pattern(144, 'c'));
}

} // namespace
