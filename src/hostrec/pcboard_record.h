// PCBOARD.SYS in memory: the 144-byte record the bulletin-board host writes
// for the caller on a node, byte for byte as in the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

// Copies src into dest as a field of width characters: up to the first NUL of
// src or width characters, then blanks to the width. Writes no terminator and
// nothing beyond dest[width - 1]; a width of 0 or less writes nothing.
void padCopy(char* dest, std::string_view src, int width);

struct PcboardRecord {
    // Text fields are blank-filled without terminators; words are little-endian
    // byte pairs so that the layout holds on any host. Reserved bytes belong to
    // the host and are carried unchanged.
    unsigned char reserved0[8];
    char sysopFlag;
    unsigned char reserved9[9];
    char connectSpeed[5];
    unsigned char userRecordNumber[2];
    char firstName[15];
    char password[12];
    unsigned char reserved52[13];
    unsigned char conferenceByte;
    unsigned char reserved66[10];
    unsigned char conferenceAddTime[2];
    unsigned char reserved78[2];
    char languageExt[4];
    char fullName[25];
    unsigned char reserved109[2];
    unsigned char nodeNumber;
    unsigned char reserved112[13];
    unsigned char commPort;
    unsigned char reserved126[2];
    unsigned char ansiFlag;
    unsigned char reserved129[10];
    unsigned char exitedToDosFlag;
    unsigned char reserved140[2];
    unsigned char conferenceArea[2];

    // Text getters return exactly the field's width: its bytes up to the first
    // zero byte, then blanks. Text setters cut at the width or pad with blanks.
    std::string getFullName() const;
    std::string getFirstName() const;
    std::string getConnectSpeed() const;
    std::string getPassword() const;
    std::string getLanguageExt() const;
    void setFullName(std::string_view text);
    void setFirstName(std::string_view text);
    void setConnectSpeed(std::string_view text);
    void setPassword(std::string_view text);
    void setLanguageExt(std::string_view text);

    // Byte getters widen the signed byte (0xFF gives -1); the sysop flag is
    // the raw character. Setters store the 8 bits unchanged.
    char getSysopFlag() const;
    std::int16_t getNodeNumber() const;
    std::int16_t getCommPort() const;
    std::int16_t getAnsiFlag() const;
    std::int16_t getConferenceByte() const;
    std::int16_t getExitedToDosFlag() const;
    void setSysopFlag(char value);
    void setNodeNumber(std::int8_t value);
    void setCommPort(std::int8_t value);
    void setAnsiFlag(std::int8_t value);
    void setConferenceByte(std::int8_t value);
    void setExitedToDosFlag(std::int8_t value);

    // Words, signed 16-bit, little-endian in the file.
    std::int16_t getUserRecordNumber() const;
    std::int16_t getConferenceAddTime() const;
    std::int16_t getConferenceArea() const;
    void setUserRecordNumber(std::int16_t value);
    void setConferenceAddTime(std::int16_t value);
    void setConferenceArea(std::int16_t value);
};

constexpr std::size_t kRecordSize = 144;

static_assert(sizeof(PcboardRecord) == kRecordSize, "the record is the file's 144 bytes");
static_assert(std::is_trivially_copyable<PcboardRecord>::value, "read and written as one block");
static_assert(std::is_standard_layout<PcboardRecord>::value, "read and written as one block");
// The minutes the caller has left, as hosts keep them beyond the named
// fields (bytes 109 and 110, little-endian) and as the drop files and the
// launcher's time limit read them: 1 to 1440; more than a day (a host's
// "unlimited") is a day, and 0, which the record cannot tell from no value,
// an hour.
int minutesLeftReading(const PcboardRecord& record);

static_assert(offsetof(PcboardRecord, sysopFlag) == 8, "file layout");
static_assert(offsetof(PcboardRecord, connectSpeed) == 18, "file layout");
static_assert(offsetof(PcboardRecord, userRecordNumber) == 23, "file layout");
static_assert(offsetof(PcboardRecord, firstName) == 25, "file layout");
static_assert(offsetof(PcboardRecord, password) == 40, "file layout");
static_assert(offsetof(PcboardRecord, conferenceByte) == 65, "file layout");
static_assert(offsetof(PcboardRecord, conferenceAddTime) == 76, "file layout");
static_assert(offsetof(PcboardRecord, languageExt) == 80, "file layout");
static_assert(offsetof(PcboardRecord, fullName) == 84, "file layout");
static_assert(offsetof(PcboardRecord, nodeNumber) == 111, "file layout");
static_assert(offsetof(PcboardRecord, commPort) == 125, "file layout");
static_assert(offsetof(PcboardRecord, ansiFlag) == 128, "file layout");
static_assert(offsetof(PcboardRecord, exitedToDosFlag) == 139, "file layout");
static_assert(offsetof(PcboardRecord, conferenceArea) == 142, "file layout");
