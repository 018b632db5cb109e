#include "dropfile/formats.h"

#include "util/text.h"

#include <cstring>

namespace {

using V = DropfileValues;
using R = DropfileReading;

// ---- reading a line's value ----

// A reading's message never quotes the line's value: in a file whose lines
// are shifted (a line missing, a CR-only file read as one line) any line may
// hold the caller's password, and the messages go to the host's log. The
// line's number, which the caller of a reader adds, finds it.

// A whole decimal number from low to high, blanks around it allowed.
std::string readNumber(std::string_view text, const char* what, int low, int high,
                       std::optional<int>* out) {
    const std::string_view digits = withoutBlanks(text);
    long value = -1;
    if (allDigits(digits) && digits.size() <= 9) {
        value = std::stol(std::string(digits));
    }
    if (value < low || value > high) {
        return std::string(what) + " is not a number from " + std::to_string(low) + " to " +
               std::to_string(high);
    }
    *out = static_cast<int>(value);
    return "";
}

// A rate in bits a second: digits, at most six of them.
std::string readRate(std::string_view text, std::optional<std::string>* out) {
    const std::string_view digits = withoutBlanks(text);
    if (!allDigits(digits) || digits.size() > 6) {
        return "the rate is not a number of bits a second";
    }
    *out = std::string(digits);
    return "";
}

// One of two words; sets *out to whether it was the first.
std::string readChoice(std::string_view text, const char* what, const char* yes, const char* no,
                       std::optional<bool>* out) {
    const std::string_view word = withoutBlanks(text);
    if (word != yes && word != no) {
        return std::string(what) + " is neither " + yes + " nor " + no;
    }
    *out = word == yes;
    return "";
}

// Text as it stands, its trailing blanks dropped.
void readText(std::string_view text, std::optional<std::string>* out) {
    while (!text.empty() && text.back() == ' ') {
        text.remove_suffix(1);
    }
    *out = std::string(text);
}

std::string readClock(std::string_view text, const char* what, std::optional<std::string>* out) {
    const std::string_view clock = withoutBlanks(text);
    if (clockTime(clock) != clock) {
        return std::string(what) + " is not a time HH:MM";
    }
    *out = std::string(clock);
    return "";
}

std::string readSecondsAfterMidnight(std::string_view text, std::optional<std::string>* out) {
    std::optional<int> seconds;
    if (std::string why = readNumber(text, "the logon time", 0, 86399, &seconds); !why.empty()) {
        return why;
    }
    const int minutes = *seconds / 60;
    const char clock[] = {
        static_cast<char>('0' + minutes / 600), static_cast<char>('0' + minutes / 60 % 10), ':',
        static_cast<char>('0' + minutes % 60 / 10), static_cast<char>('0' + minutes % 10)};
    *out = std::string(clock, sizeof clock);
    return "";
}

// "COMn" with a port digit, then what follows it (":" on DOOR.SYS).
std::string readComPort(std::string_view text, std::string_view after, R& r) {
    const std::string_view port = withoutBlanks(text);
    if (port.size() != 4 + after.size() || port.substr(0, 3) != "COM" || port[3] < '0' ||
        port[3] > '9' || port.substr(4) != after) {
        return "the port is not COM0 to COM9" + std::string(after);
    }
    r.port = port[3] - '0';
    return "";
}

std::string readPort(std::string_view text, R& r) {
    return readNumber(text, "the port", 0, 9, &r.port);
}

std::string readName(std::string_view t, R& r) {
    readText(t, &r.name);
    return "";
}
std::string readFirst(std::string_view t, R& r) {
    readText(t, &r.first);
    return "";
}
std::string readLast(std::string_view t, R& r) {
    readText(t, &r.last);
    return "";
}
std::string readPassword(std::string_view t, R& r) {
    readText(t, &r.password);
    return "";
}
std::string readBoard(std::string_view t, R& r) {
    readText(t, &r.board);
    return "";
}
std::string readSysop(std::string_view t, R& r) {
    readText(t, &r.sysop);
    return "";
}
std::string readSpeed(std::string_view t, R& r) {
    return readRate(t, &r.speed);
}
std::string readDte(std::string_view t, R& r) {
    return readRate(t, &r.dte);
}
std::string readNode(std::string_view t, R& r) {
    return readNumber(t, "the node", 0, 128, &r.node);
}
std::string readMinutes(std::string_view t, R& r) {
    return readNumber(t, "the minutes left", 0, 1440, &r.minutes);
}
std::string readSeconds(std::string_view t, R& r) {
    std::optional<int> seconds;
    std::string why = readNumber(t, "the seconds left", 0, 1440 * 60, &seconds);
    if (why.empty()) {
        r.minutes = *seconds / 60;
    }
    return why;
}
std::string readSecurity(std::string_view t, R& r) {
    return readNumber(t, "the security level", 0, 32767, &r.security);
}
std::string readUserRecord(std::string_view t, R& r) {
    return readNumber(t, "the user record", 0, 32767, &r.userRecord);
}
std::string readAnsiDigit(std::string_view t, R& r) {
    return readChoice(t, "the ANSI flag", "1", "0", &r.ansi);
}
std::string readAnsiLetter(std::string_view t, R& r) {
    return readChoice(t, "the ANSI flag", "Y", "N", &r.ansi);
}
std::string readLogin(std::string_view t, R& r) {
    return readClock(t, "the logon time", &r.login);
}
std::string readLoginSeconds(std::string_view t, R& r) {
    return readSecondsAfterMidnight(t, &r.login);
}
std::string readErrorFreeLetter(std::string_view t, R& r) {
    return readChoice(t, "the error-free flag", "Y", "N", &r.errorFree);
}

// ---- writing ----

std::string secondsAfterMidnight(const std::string& clock) {
    const int hours = (clock[0] - '0') * 10 + (clock[1] - '0');
    const int minutes = (clock[3] - '0') * 10 + (clock[4] - '0');
    return std::to_string((hours * 60 + minutes) * 60);
}

std::string writeName(const V& v) {
    return v.name;
}
std::string writeFirst(const V& v) {
    return v.first;
}
std::string writePassword(const V& v) {
    return v.password;
}
std::string writeSpeed(const V& v) {
    return v.speed;
}
std::string writeDte(const V& v) {
    return v.dte;
}
std::string writePort(const V& v) {
    return v.port;
}
std::string writeNode(const V& v) {
    return v.node;
}
std::string writeMinutes(const V& v) {
    return std::to_string(v.minutes);
}
std::string writeSeconds(const V& v) {
    return std::to_string(v.minutes * 60);
}
std::string writeSecurity(const V& v) {
    return std::to_string(v.security);
}
std::string writeUserRecord(const V& v) {
    return std::to_string(v.userRecord);
}
std::string writeAnsiDigit(const V& v) {
    return v.ansi() ? "1" : "0";
}
std::string writeAnsiLetter(const V& v) {
    return v.ansi() ? "Y" : "N";
}
std::string writeLogin(const V& v) {
    return v.login;
}
std::string writeLoginSeconds(const V& v) {
    return secondsAfterMidnight(v.login);
}
std::string writeBoard(const V& v) {
    return v.board;
}
std::string writeSysop(const V& v) {
    return v.sysop;
}
std::string writeNodeDirectory(const V& v) {
    return v.nodeDirectory;
}
std::string writeErrorFreeLetter(const V& v) {
    return v.errorFree;
}

constexpr char kSoftware[] = "quendal " QUENDAL_VERSION;

// ---- the tables ----

constexpr std::size_t kLine = 255; // what a reader takes of a line it does not limit

constexpr DropfileLine fixed(const char* text, std::size_t buffer = kLine) {
    return {text, nullptr, nullptr, buffer};
}

constexpr DropfileLine value(std::string (*write)(const V&),
                             std::string (*read)(std::string_view, R&),
                             std::size_t buffer = kLine) {
    return {nullptr, write, read, buffer};
}

// One value a line, in the order doors read them.
const DropfileLine kDoorSys[] = {
    value([](const V& v)
              -> std::string { return "COM" + v.port + ":"; }, // 1 the port, 0 for a local session
          [](std::string_view t, R& r) { return readComPort(t, ":", r); }),
    value(writeSpeed, readSpeed, 80),   // 2
    fixed("8", 80),                     // 3 data bits
    value(writeNode, readNode),         // 4
    value(writeDte, readDte),           // 5
    fixed("Y", 80),                     // 6 screen
    fixed("N", 80),                     // 7 printer
    fixed("N", 80),                     // 8 page bell
    fixed("N", 80),                     // 9 caller alarm
    value(writeName, readName),         // 10
    fixed(""),                          // 11 location
    fixed(""),                          // 12 home phone
    fixed(""),                          // 13 data phone
    value(writePassword, readPassword), // 14
    value(writeSecurity, readSecurity), // 15
    fixed("0"),                         // 16 times on
    fixed("01/01/70"),                  // 17 last call
    value(writeSeconds, nullptr),       // 18 seconds left: line 19 says it in minutes
    value(writeMinutes, readMinutes),   // 19 minutes left
    value([](const V& v) -> std::string { return v.graphics; }, // 20 GR, NG or 7E
          [](std::string_view t, R& r) -> std::string {
              const std::string_view g = withoutBlanks(t);
              if (g != "GR" && g != "NG" && g != "7E") {
                  return "the graphics mode is not GR, NG or 7E";
              }
              r.graphics = std::string(g);
              return "";
          }),
    fixed("24"),                                             // 21 screen lines
    fixed("N", 80),                                          // 22 expert mode
    fixed("", 80),                                           // 23 conferences
    fixed("", 80),                                           // 24 conference
    fixed("12/31/99", 80),                                   // 25 expiry
    value(writeUserRecord, readUserRecord),                  // 26
    fixed("Z", 80),                                          // 27 protocol
    fixed("0"),                                              // 28 uploads
    fixed("0"),                                              // 29 downloads
    fixed("0"),                                              // 30 kilobytes today
    fixed("999999", 80),                                     // 31 kilobyte limit
    fixed("01/01/70", 80),                                   // 32 birth date
    fixed("", 80),                                           // 33 main path
    fixed("", 80),                                           // 34 general path
    value(writeSysop, readSysop, 80),                        // 35
    value(writeName, nullptr, 80),                           // 36 alias
    value([](const V& v) -> std::string { return v.event; }, // 37 next event
          [](std::string_view t, R& r) { return readClock(t, "the event time", &r.event); }),
    value(writeErrorFreeLetter, readErrorFreeLetter), // 38
    value(writeAnsiLetter, nullptr, 80),              // 39 ANSI: line 20 says more
    fixed("Y", 80),                                   // 40 record locking
    fixed("7", 80),                                   // 41 colour
    fixed("0", 80),                                   // 42 time credits
    fixed("01/01/70", 80),                            // 43 last new-files scan
    value(writeLogin, readLogin),                     // 44 time of this call
    fixed("00:00"),                                   // 45 time of the last call
    fixed("32768", 80),                               // 46 files a day
    fixed("0", 80),                                   // 47 files today
    fixed("0"),                                       // 48 kilobytes uploaded
    fixed("0"),                                       // 49 kilobytes downloaded
    fixed(""),                                        // 50 comment
    fixed("0", 80),                                   // 51 doors opened
    fixed("0"),                                       // 52 messages left
};

const DropfileLine kDorinfo[] = {
    value(writeBoard, readBoard), // 1
    value([](const V& v) -> std::string { return splitFirstWord(v.sysop).first; },
          nullptr), // 2 sysop
    value([](const V& v) -> std::string { return splitFirstWord(v.sysop).second; }, nullptr), // 3
    value([](const V& v) -> std::string { return "COM" + v.port; },                           // 4
          [](std::string_view t, R& r) { return readComPort(t, "", r); }),
    value([](const V& v) -> std::string { return v.speed + " BAUD,N,8,1"; }, // 5
          [](std::string_view t, R& r) -> std::string {
              const std::size_t blank = t.find(' ');
              if (blank == std::string_view::npos || t.substr(blank) != " BAUD,N,8,1") {
                  return "the line is not RATE BAUD,N,8,1";
              }
              return readRate(t.substr(0, blank), &r.speed);
          },
          80),
    fixed("0", 80),                                                    // 6 networked
    value(writeFirst, readFirst),                                      // 7
    value([](const V& v) -> std::string { return v.last; }, readLast), // 8
    fixed(""),                                                         // 9 location
    value(writeAnsiDigit, readAnsiDigit),                              // 10 ANSI
    value(writeSecurity, readSecurity),                                // 11
    value(writeMinutes, readMinutes),                                  // 12
    fixed("-1"),                                                       // 13 FOSSIL
};

const DropfileLine kDoor32[] = {
    // A door on Linux reads comm type 1 with handle 0 as "standard input and
    // output"; a front end that passes a socket says so with type 2.
    value(
        [](const V& v) -> std::string {
            return v.commType == CommType::Socket ? "2" : v.local() ? "0" : "1";
        }, // 1 comm type
        [](std::string_view t, R& r) -> std::string {
            std::optional<int> type;
            std::string why = readNumber(t, "the comm type", 0, 2, &type);
            if (why.empty()) {
                r.commType = *type == 0   ? CommType::Local
                             : *type == 1 ? CommType::Remote
                                          : CommType::Socket;
                // The record says local or remote by its port: 0, or the
                // first, as the file names none.
                r.port = *type == 0 ? 0 : 1;
            }
            return why;
        }),
    value(
        [](const V& v) -> std::string {
            return v.commType == CommType::Socket && v.socketHandle
                       ? std::to_string(*v.socketHandle)
                       : std::string("0");
        }, // 2 handle
        [](std::string_view t, R& r) -> std::string {
            std::optional<int> handle;
            std::string why = readNumber(t, "the comm handle", 0, 999999, &handle);
            if (why.empty() && *handle != 0) {
                r.socketHandle = handle;
            }
            return why;
        }),
    value(writeDte, readDte, 80),           // 3 baud
    fixed(kSoftware),                       // 4 BBS software
    value(writeUserRecord, readUserRecord), // 5
    value(writeName, readName, 35),         // 6 real name
    value(writeName, nullptr, 35),          // 7 alias: the record has none
    value(writeSecurity, readSecurity),     // 8
    value(writeMinutes, readMinutes),       // 9 minutes left
    value(writeAnsiDigit,                   // 10 emulation: 0 ASCII, else ANSI and beyond
          [](std::string_view t, R& r) -> std::string {
              std::optional<int> emulation;
              std::string why = readNumber(t, "the emulation", 0, 4, &emulation);
              if (why.empty()) {
                  r.ansi = *emulation != 0;
              }
              return why;
          }),
    value(writeNode, readNode), // 11
};

const DropfileLine kChain[] = {
    value(writeUserRecord, readUserRecord),                                // 1
    value(writeName, nullptr, 35),                                         // 2 alias
    value(writeName, readName, 35),                                        // 3 real name
    fixed("", 12),                                                         // 4 callsign
    fixed("0", 80),                                                        // 5 age
    fixed("?"),                                                            // 6 sex unknown
    fixed("0", 80),                                                        // 7 gold
    fixed("01/01/70"),                                                     // 8 last call
    fixed("80"),                                                           // 9 columns
    fixed("24"),                                                           // 10 rows
    value(writeSecurity, readSecurity),                                    // 11
    fixed("0"),                                                            // 12 co-sysop
    fixed("0"),                                                            // 13 sysop
    value(writeAnsiDigit, readAnsiDigit),                                  // 14
    value([](const V& v) -> std::string { return v.local() ? "0" : "1"; }, // 15 remote
          nullptr),                                                        // the port says it
    value(writeSeconds, readSeconds),                                      // 16 seconds left
    value(writeNodeDirectory, nullptr, 80),                                // 17 text files
    value(writeNodeDirectory, nullptr, 80),                                // 18 data
    fixed("node.log", 80),                                                 // 19 log file
    value([](const V& v)
              -> std::string { return v.local() ? "KB" : v.dte; }, // 20 baud, KB for the keyboard
          [](std::string_view t, R& r) {
              return withoutBlanks(t) == "KB" ? std::string() : readRate(t, &r.dte);
          }),
    value(writePort, readPort),       // 21
    value(writeBoard, readBoard, 80), // 22
    // 23: read into 15 bytes, a longer one moves only the lines after it,
    // which doors ignore.
    value(writeSysop, readSysop), value(writeLoginSeconds, readLoginSeconds, 80), // 24 logon
    fixed("0", 80),                                                               // 25 seconds on
    fixed("0", 80),                                                               // 26 kilobytes up
    fixed("0", 80),                                                               // 27 files up
    fixed("0", 80),   // 28 kilobytes down
    fixed("0", 80),   // 29 files down
    fixed("8N1", 80), // 30 line settings
};

// Wildcat's codes for the usual rates; Synchronet's 6 and 7 beyond them.
std::string baudCode(const V& v) {
    if (v.local()) {
        return "5";
    }
    for (const auto& [rate, code] : {std::pair<const char*, const char*>{"2400", "0"},
                                     {"300", "1"},
                                     {"1200", "2"},
                                     {"9600", "3"},
                                     {"19200", "4"},
                                     {"38400", "6"}}) {
        if (v.dte == rate) {
            return code;
        }
    }
    return "7";
}

const DropfileLine kCallinfo[] = {
    value(writeName, readName),                                                  // 1
    value(baudCode, nullptr),                                                    // 2 baud code
    fixed(""),                                                                   // 3 calling from
    value(writeSecurity, readSecurity),                                          // 4
    value(writeMinutes, readMinutes),                                            // 5
    value([](const V& v) -> std::string { return v.ansi() ? "COLOR" : "MONO"; }, // 6
          [](std::string_view t, R& r) {
              return readChoice(t, "the colour mode", "COLOR", "MONO", &r.ansi);
          }),
    value(writePassword, readPassword),                                              // 7
    value(writeUserRecord, readUserRecord),                                          // 8
    fixed("0"),                                                                      // 9 time on
    value(writeLogin, readLogin),                                                    // 10
    value([](const V& v) -> std::string { return v.login + " 01/01/70"; }, nullptr), // 11
    fixed(""),               // 12 conferences
    fixed("0"),              // 13
    fixed("0"),              // 14
    fixed("0"),              // 15
    fixed("0"),              // 16 downloads
    fixed(""),               // 17 phone
    fixed("01/01/70 00:00"), // 18 last call
    fixed("NOVICE"),         // 19
    fixed("All"),            // 20 protocol
    fixed("01/01/70"),       // 21 new files since
    fixed("0"),              // 22 times on
    fixed("24"),             // 23 lines a page
    fixed("0"),              // 24
    fixed("0"),              // 25
    fixed("0"),              // 26
    fixed("8"),              // 27 data bits
    value([](const V& v) -> std::string { return v.local() ? "LOCAL" : "REMOTE"; }, nullptr), // 28
    value([](const V& v) -> std::string { return "COM" + v.port; },                           // 29
          [](std::string_view t, R& r) { return readComPort(t, "", r); }),
    fixed("01/01/70"),        // 30 birth date
    value(writeDte, readDte), // 31 port speed
    fixed("FALSE"),           // 32 already connected
    value([](const V& v)
              -> std::string { return v.errorFree == "Y" ? "MNP/ARQ" : "Normal Connection"; }, // 33
          [](std::string_view t, R& r) {
              return readChoice(t, "the connection", "MNP/ARQ", "Normal Connection", &r.errorFree);
          }),
    value([](const V& v) -> std::string { return "01/01/70 " + v.login; }, nullptr), // 34
    value(writeNode, readNode),                                                      // 35
    fixed("0"), // 36 door number
};

std::string readTrueFalseAnsi(std::string_view t, R& r) {
    return readChoice(t, "the ANSI flag", "TRUE", "FALSE", &r.ansi);
}

const DropfileLine kSfdoors[] = {
    value(writeUserRecord, readUserRecord), // 1
    value(writeName, readName),             // 2
    value(writePassword, readPassword),     // 3
    value(writeFirst, readFirst, 80),       // 4
    value([](const V& v)
              -> std::string { return v.local() ? std::string("0") : v.dte; }, // 5 baud, 0 local
          [](std::string_view t, R& r) {
              return withoutBlanks(t) == "0" ? std::string() : readRate(t, &r.dte);
          }),
    value(writePort, readPort),                     // 6
    value(writeMinutes, readMinutes),               // 7
    value(writeLoginSeconds, readLoginSeconds, 80), // 8 door entry
    value(writeNodeDirectory, nullptr, 80),         // 9 BBS path
    value([](const V& v) -> std::string { return v.ansi() ? "TRUE" : "FALSE"; },
          readTrueFalseAnsi),              // 10
    value(writeSecurity, readSecurity),    // 11
    fixed("0"),                            // 12 uploads
    fixed("0"),                            // 13 downloads
    value(writeMinutes, nullptr, 80),      // 14 minutes this call
    value(writeLoginSeconds, nullptr, 80), // 15 logon
    fixed("0", 80),                        // 16 seconds gained
    fixed("FALSE"),                        // 17
    fixed("FALSE", 80),                    // 18
    fixed("FALSE", 80),                    // 19
    value(writeDte, readDte, 80),          // 20 maximum baud
    value([](const V& v) -> std::string { return v.errorFree == "Y" ? "TRUE" : "FALSE"; }, // 21
          [](std::string_view t, R& r) {
              return readChoice(t, "the error-correction flag", "TRUE", "FALSE", &r.errorFree);
          }),
    fixed("0"),                 // 22 conference
    fixed("0"),                 // 23 file area
    value(writeNode, readNode), // 24
    fixed("0", 80),             // 25 files a day
    fixed("0", 80),             // 26 files today
    fixed("0", 80),             // 27 bytes a day
    fixed("0"),                 // 28 bytes today
    fixed("0"),                 // 29 kilobytes up
    fixed("0"),                 // 30 kilobytes down
    fixed(""),                  // 31 phone
    fixed(""),                  // 32 city
};

const DropfileLine kTribbs[] = {
    value(writeUserRecord, readUserRecord), // 1
    value(writeName, readName, 35),         // 2
    value(writePassword, readPassword, 15), // 3
    value(writeSecurity, readSecurity),     // 4
    fixed("N"),                             // 5 expert
    value(writeAnsiLetter, readAnsiLetter), // 6
    value(writeMinutes, readMinutes),       // 7
    fixed(""),                              // 8 phone
    fixed(""),                              // 9 city
    fixed("01/01/70"),                      // 10 birth date
    value(writeNode, readNode),             // 11
    value(writePort, readPort),             // 12
    // 13 connect baud, 0 for a local session: a speed all the same, which
    // the record keeps as it is.
    value([](const V& v) -> std::string { return v.local() ? "0" : v.speed; }, readSpeed),
    value(writeDte, readDte),                         // 14 locked rate
    fixed("Y"),                                       // 15 RTS/CTS
    value(writeErrorFreeLetter, readErrorFreeLetter), // 16
    value(writeBoard, readBoard),                     // 17
    value(writeSysop, readSysop),                     // 18
    value(writeName, nullptr, 35),                    // 19 alias
    fixed("N"),                                       // 20 RIP
};

const DropfileLine kDoorfileSr[] = {
    value(writeName, readName),           // 1
    value(writeAnsiDigit, readAnsiDigit), // 2
    value([](const V& v) -> std::string { return v.graphics == "7E" ? "0" : "1"; },
          nullptr),             // 3 IBM graphics
    fixed("24"),                // 4 page length
    value(writeDte, readDte),   // 5
    value(writePort, readPort), // 6
    value(writeMinutes,         // 7, -1 unknown
          [](std::string_view t, R& r) {
              return withoutBlanks(t) == "-1" ? std::string() : readMinutes(t, r);
          }),
    value(writeName, nullptr), // 8 real name
};

template <std::size_t N>
constexpr DropfileFormat format(const char* key, const char* name, const DropfileLine (&lines)[N],
                                std::size_t minimum) {
    return {key, name, lines, N, minimum};
}

bool endsWithCaseBlind(std::string_view text, std::string_view end) {
    if (text.size() < end.size()) {
        return false;
    }
    const std::string_view tail = text.substr(text.size() - end.size());
    for (std::size_t i = 0; i < end.size(); ++i) {
        const char a = tail[i] >= 'A' && tail[i] <= 'Z' ? static_cast<char>(tail[i] + 32) : tail[i];
        if (a != end[i]) {
            return false;
        }
    }
    return true;
}

std::string_view lastComponent(std::string_view path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

} // namespace

// The minimums are what doors require (DOOR.SYS: the 31 lines of its first
// layout, which hosts still write; TRIBBS.SYS: 19, which Synchronet writes).
const DropfileFormat kDropfileFormats[8] = {
    format("door.sys", "DOOR.SYS", kDoorSys, 31),
    format("dorinfo1.def", "DORINFO1.DEF", kDorinfo, 12),
    format("door32.sys", "DOOR32.SYS", kDoor32, 11),
    format("chain.txt", "CHAIN.TXT", kChain, 30),
    format("callinfo.bbs", "CALLINFO.BBS", kCallinfo, 31),
    format("sfdoors.dat", "SFDOORS.DAT", kSfdoors, 32),
    format("tribbs.sys", "TRIBBS.SYS", kTribbs, 19),
    format("doorfile.sr", "DOORFILE.SR", kDoorfileSr, 8),
};

const DropfileFormat* findFormat(std::string_view key) {
    for (const DropfileFormat& f : kDropfileFormats) {
        if (key.size() == std::strlen(f.key) && endsWithCaseBlind(key, f.key)) {
            return &f;
        }
    }
    return nullptr;
}

std::optional<int> dorinfoNode(std::string_view path) {
    const std::string_view name = lastComponent(path);
    if (name.size() != 12 || !endsWithCaseBlind(name.substr(0, 7), "dorinfo") ||
        !endsWithCaseBlind(name, ".def")) {
        return std::nullopt;
    }
    const char x = name[7];
    if (x >= '1' && x <= '9') {
        return x - '0';
    }
    if (x >= 'A' && x <= 'Z') {
        return x - 'A' + 10;
    }
    if (x >= 'a' && x <= 'z') {
        return x - 'a' + 10; // a lower-case letter names the same node
    }
    return std::nullopt;
}

const DropfileFormat* formatOfFileName(std::string_view path) {
    const std::string_view name = lastComponent(path);
    if (dorinfoNode(name)) {
        return &kDropfileFormats[1];
    }
    return findFormat(name);
}

std::string writeDropfile(const DropfileFormat& format, const DropfileValues& values) {
    std::string out;
    for (std::size_t i = 0; i < format.count; ++i) {
        const DropfileLine& line = format.lines[i];
        out += line.fixed != nullptr ? std::string(line.fixed) : line.write(values);
        out += '\n';
    }
    return out;
}

DropfileProblem readDropfile(const DropfileFormat& format, std::string_view text,
                             DropfileReading* reading) {
    std::size_t number = 0;
    std::string_view line;
    while (number < format.count && takeLine(&text, &line)) {
        ++number;
        if (line.find('\0') != std::string_view::npos) {
            return {number, "a NUL byte, which a DOS text file cannot hold"};
        }
        const DropfileLine& entry = format.lines[number - 1];
        if (line.size() + 3 > entry.buffer) {
            return {number, std::to_string(line.size()) + " characters, more than the " +
                                std::to_string(entry.buffer - 3) + " its readers take"};
        }
        if (entry.read != nullptr) {
            if (std::string why = entry.read(line, *reading); !why.empty()) {
                return {number, why};
            }
        }
    }
    if (number < format.minimum) {
        return {number + 1, std::string("missing: ") +
                                (format.name ? format.name : "DORINFOx.DEF") + " has at least " +
                                std::to_string(format.minimum) + " lines"};
    }
    if (text.find('\0') != std::string_view::npos) {
        return {number + 1, "a NUL byte, which a DOS text file cannot hold"};
    }
    return {};
}
