// The drop files doors read (DOOR.SYS, DORINFOx.DEF, DOOR32.SYS, CHAIN.TXT,
// CALLINFO.BBS, SFDOORS.DAT, TRIBBS.SYS, DOORFILE.SR): one line table per
// format, which both the writer and the reader go by, so that the two cannot
// drift apart.
#pragma once

#include "dropfile/values.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// What a drop file says of its caller: each value the lines read carry, in
// the units of DropfileValues.
struct DropfileReading {
    std::optional<std::string> name, first, last, password;
    std::optional<std::string> speed, dte; // digits
    std::optional<int> port;               // 0 to 9, 0 for a local session
    std::optional<int> node, minutes, security, userRecord;
    std::optional<std::string> graphics;     // GR, NG or 7E
    std::optional<bool> ansi, errorFree;     // where graphics is not given
    std::optional<std::string> login, event; // HH:MM
    std::optional<std::string> board, sysop;
    std::optional<CommType> commType;
    std::optional<int> socketHandle;
};

// The values a line can carry (formats.cpp names them).
enum class LineValue : std::uint8_t;

// One line of a format: a constant, or the value it carries, written from
// the values and (where read) read back. No pointers: the tables are
// plain data, which the loader has nothing to fix in.
struct DropfileLine {
    LineValue value;      // LineValue::Fixed for the constant line
    bool read;            // the reading takes the value back
    std::uint16_t buffer; // the reader's buffer: a line may hold at most buffer - 3 characters
    char fixed[16];       // the constant line
};

struct DropfileFormat {
    const char* key;  // as typed on the command line: "door.sys"
    const char* name; // as written: "DOOR.SYS"; nullptr: DORINFOx.DEF, by node
    const DropfileLine* lines;
    std::size_t count;
    std::size_t minimum; // a file with fewer lines is refused, as doors refuse it
};

extern const DropfileFormat kDropfileFormats[8];

// The format of that key ("door.sys", "dorinfo1.def"), in any case; nullptr
// when there is none.
const DropfileFormat* findFormat(std::string_view key);

// The format a drop file's name says, in any case: DOOR.SYS, door32.sys, any
// DORINFOx.DEF; nullptr when the name is no drop file's.
const DropfileFormat* formatOfFileName(std::string_view path);

// The node that DORINFOx.DEF's x names (1 to 9, A to Z for 10 to 35), or
// nothing for another name.
std::optional<int> dorinfoNode(std::string_view path);

// The file's text: every line, the last too, ends in "\n", which DOS text
// mode (the console stream, platform::toDosText) writes as CR LF.
std::string writeDropfile(const DropfileFormat& format, const DropfileValues& values);

// Where a drop file is wrong: its line, from 1, and what is wrong with it.
struct DropfileProblem {
    std::size_t line = 0;
    std::string what; // "" when the file was read
};

// Reads text as format's file. CR LF and LF end lines alike, and a last
// line without an end is read; lines past the table are ignored. Refused: a
// NUL byte, fewer lines than the format's minimum, a line longer than its
// reader takes, a value that is not what its line holds.
DropfileProblem readDropfile(const DropfileFormat& format, std::string_view text,
                             DropfileReading* reading);
