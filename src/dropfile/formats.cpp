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
    // The limit of nine digits keeps stol from overflowing and the result within an int. It counts
    // leading zeros too, so "0000000007" is refused although its value is 7.
    const std::string_view digits = withoutBlanks(text);
    long value = -1;
    if (allDigits(digits) && digits.size() <= 9) {
        value = std::stol(std::string(digits));
    }
    // Text that is no number has left value at -1, below the low of 0 that the readers here pass,
    // so one test refuses both bad text and a number out of range. *out is set only after it.
    if (value < low || value > high) {
        return std::string(what) + " is not a number from " + std::to_string(low) + " to " +
               std::to_string(high);
    }
    *out = static_cast<int>(value);
    return "";
}

// A rate in bits a second: digits, at most six of them.
std::string readRate(std::string_view text, std::optional<std::string>* out) {
    // The rate stays text, as it is written back and compared as text: "0" and "019200" both pass
    // and keep their form. Six digits leave room for 115200.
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
    // The comparison is exact, capitals included: "y" is neither "Y" nor "N" and is refused, not
    // taken as false.
    const std::string_view word = withoutBlanks(text);
    if (word != yes && word != no) {
        return std::string(what) + " is neither " + yes + " nor " + no;
    }
    *out = word == yes;
    return "";
}

// Text as it stands, its trailing blanks dropped.
void readText(std::string_view text, std::optional<std::string>* out) {
    // Only spaces at the end go; leading ones belong to the text. A line of nothing but spaces
    // sets *out to an empty string, which still differs from a field that no line has set.
    while (!text.empty() && text.back() == ' ') {
        text.remove_suffix(1);
    }
    *out = std::string(text);
}

std::string readClock(std::string_view text, const char* what, std::optional<std::string>* out) {
    const std::string_view clock = withoutBlanks(text);
    // The text is taken only when clockTime gives back exactly what it was handed, so a time it
    // would return in another form is refused and not quietly changed.
    if (clockTime(clock) != clock) {
        return std::string(what) + " is not a time HH:MM";
    }
    *out = std::string(clock);
    return "";
}

// Turns a count of seconds into the same HH:MM text that readClock stores, so the record has one
// form of time whichever format it came from. The range ends at 86399, the last second of a day.
std::string readSecondsAfterMidnight(std::string_view text, std::optional<std::string>* out) {
    std::optional<int> seconds;
    if (std::string why = readNumber(text, "the logon time", 0, 86399, &seconds); !why.empty()) {
        return why;
    }
    // The odd seconds are dropped. 45296 gives 754 minutes: 754 / 600 is 1, 754 / 60 % 10 is 2,
    // 754 % 60 / 10 is 3 and 754 % 10 is 4, so "12:34". The highest input, 86399, gives 1439
    // minutes and "23:59", so each place stays a single digit.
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
    // The length is tested first, which keeps port[3] and substr(4) within the text. With after as
    // ":" only five characters such as "COM1:" pass; with it empty, only four such as "COM1".
    if (port.size() != 4 + after.size() || port.substr(0, 3) != "COM" || port[3] < '0' ||
        port[3] > '9' || port.substr(4) != after) {
        return "the port is not COM0 to COM9" + std::string(after);
    }
    r.port = port[3] - '0';
    return "";
}

// The bare-number form of the port, with the same range of 0 to 9 as the COM form, so either kind
// of line fills r.port alike.
std::string readPort(std::string_view text, R& r) {
    return readNumber(text, "the port", 0, 9, &r.port);
}

// Plain text has nothing to refuse, so the text readers return "" whatever the line holds. They
// return a string at all only because the tables need one signature for every reader.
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
// The record keeps minutes, so seconds are rounded down: 3599 becomes 59. The count goes into a
// local first, so that r.minutes is touched only when the line is good. The top of the range,
// 86400, is the 1440 minutes that readMinutes allows.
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
// The ANSI flag has several spellings among the formats. This reader and those for letters, TRUE
// or FALSE and COLOR or MONO all fill r.ansi, and the table picks the one that suits its format.
std::string readAnsiDigit(std::string_view t, R& r) {
    return readChoice(t, "the ANSI flag", "1", "0", &r.ansi);
}
std::string readAnsiLetter(std::string_view t, R& r) {
    return readChoice(t, "the ANSI flag", "Y", "N", &r.ansi);
}
std::string readLogin(std::string_view t, R& r) {
    return readClock(t, "the logon time", &r.login);
}
// Fills the same field as readLogin, from a count of seconds.
std::string readLoginSeconds(std::string_view t, R& r) {
    return readSecondsAfterMidnight(t, &r.login);
}
std::string readErrorFreeLetter(std::string_view t, R& r) {
    return readChoice(t, "the error-free flag", "Y", "N", &r.errorFree);
}

// ---- writing ----

std::string secondsAfterMidnight(const std::string& clock) {
    // The digits are taken by position, so clock must already be a full HH:MM; nothing is checked
    // here. "12:34" gives 754 minutes and so 45240. A logon read as 45296 is therefore written
    // back as 45240, since the record holds no seconds.
    const int hours = (clock[0] - '0') * 10 + (clock[1] - '0');
    const int minutes = (clock[3] - '0') * 10 + (clock[4] - '0');
    return std::to_string((hours * 60 + minutes) * 60);
}

// The writers of values that several tables share have names; a form that only one format uses is
// mostly written as a lambda in its table. Each takes the whole set of values, so that a line may
// be built from more than one of them.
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
// The inverse of readSeconds for whole minutes: 90 is written as 5400 and read back as 90.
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
// Written for doors to find their files, but no table reads it back: the record gets no directory
// from a dropfile.
std::string writeNodeDirectory(const V& v) {
    return v.nodeDirectory;
}
// The values hold this flag as the text "Y" or "N", while a reading holds it as a bool. Formats
// with other words for it compare with "Y" when they write.
std::string writeErrorFreeLetter(const V& v) {
    return v.errorFree;
}

// Wildcat's codes for the usual rates; Synchronet's 6 and 7 beyond them.
std::string baudCode(const V& v) {
    // The local session comes first: it is code 5 whatever rate the values hold.
    if (v.local()) {
        return "5";
    }
    for (const auto& [rate, code] : {std::pair<const char*, const char*>{"2400", "0"},
                                     {"300", "1"},
                                     {"1200", "2"},
                                     {"9600", "3"},
                                     {"19200", "4"},
                                     {"38400", "6"}}) {
        // Rates are compared as text, so only these exact spellings match. "38400" gives 6, while
        // "57600" and "115200" match no pair and fall through to 7.
        if (v.dte == rate) {
            return code;
        }
    }
    return "7";
}

// ---- the values, each written and read by one case ----

} // namespace

// Every value a line of a table carries. The tables name them, and one
// switch each writes and reads them, so that the tables hold no pointers:
// nothing in them for the loader to fix at every start of the launcher.
enum class LineValue : std::uint8_t {
    Fixed, // the line's constant text
    ComPortColon,
    ComPort,
    Port,
    Speed,
    SpeedOrZero, // 0 for a local session
    Dte,
    DteOrKb,   // KB for the keyboard
    DteOrZero, // 0 for a local session
    BaudLine,  // RATE BAUD,N,8,1
    BaudCode,
    Node,
    Name,
    First,
    Last,
    Password,
    Security,
    UserRecord,
    Minutes,
    MinutesOrUnknown, // -1 read as no value
    Seconds,
    Graphics,
    AnsiDigit,
    AnsiLetter,
    AnsiTrueFalse,
    Emulation, // written as the ANSI digit, read as 0 to 4
    ColourMode,
    IbmGraphics,
    ErrorFreeLetter,
    ErrorFreeTrueFalse,
    Connection,
    Login,
    LoginSeconds,
    LoginDate, // HH:MM 01/01/70
    DateLogin, // 01/01/70 HH:MM
    Event,
    Board,
    Sysop,
    SysopFirst,
    SysopLast,
    NodeDirectory,
    CommType,
    CommHandle,
    RemoteFlag,
    LocalRemote,
};

namespace {

using L = LineValue;

std::string written(LineValue value, const V& v) {
    switch (value) {
    case L::Fixed:
        return "";
    case L::ComPortColon:
        return "COM" + v.port + ":";
    case L::ComPort:
        return "COM" + v.port;
    case L::Port:
        return writePort(v);
    case L::Speed:
        return writeSpeed(v);
    case L::SpeedOrZero:
        return v.local() ? "0" : v.speed;
    case L::Dte:
        return writeDte(v);
    case L::DteOrKb:
        return v.local() ? "KB" : v.dte;
    case L::DteOrZero:
        return v.local() ? std::string("0") : v.dte;
    case L::BaudLine:
        return v.speed + " BAUD,N,8,1";
    case L::BaudCode:
        return baudCode(v);
    case L::Node:
        return writeNode(v);
    case L::Name:
        return writeName(v);
    case L::First:
        return writeFirst(v);
    case L::Last:
        return v.last;
    case L::Password:
        return writePassword(v);
    case L::Security:
        return writeSecurity(v);
    case L::UserRecord:
        return writeUserRecord(v);
    case L::Minutes:
    case L::MinutesOrUnknown:
        return writeMinutes(v);
    case L::Seconds:
        return writeSeconds(v);
    case L::Graphics:
        return v.graphics;
    case L::AnsiDigit:
    case L::Emulation: // 0 ASCII, else ANSI and beyond
        return writeAnsiDigit(v);
    case L::AnsiLetter:
        return writeAnsiLetter(v);
    case L::AnsiTrueFalse:
        return v.ansi() ? "TRUE" : "FALSE";
    case L::ColourMode:
        return v.ansi() ? "COLOR" : "MONO";
    case L::IbmGraphics:
        return v.graphics == "7E" ? "0" : "1";
    case L::ErrorFreeLetter:
        return writeErrorFreeLetter(v);
    case L::ErrorFreeTrueFalse:
        return v.errorFree == "Y" ? "TRUE" : "FALSE";
    case L::Connection:
        return v.errorFree == "Y" ? "MNP/ARQ" : "Normal Connection";
    case L::Login:
        return writeLogin(v);
    case L::LoginSeconds:
        return writeLoginSeconds(v);
    case L::LoginDate:
        return v.login + " 01/01/70";
    case L::DateLogin:
        return "01/01/70 " + v.login;
    case L::Event:
        return v.event;
    case L::Board:
        return writeBoard(v);
    case L::Sysop:
        return writeSysop(v);
    case L::SysopFirst:
        return splitFirstWord(v.sysop).first;
    case L::SysopLast:
        return splitFirstWord(v.sysop).second;
    case L::NodeDirectory:
        return writeNodeDirectory(v);
    case L::CommType:
        // A door on Linux reads comm type 1 with handle 0 as "standard
        // input and output"; a front end that passes a socket says so
        // with type 2.
        return v.commType == CommType::Socket ? "2" : v.local() ? "0" : "1";
    case L::CommHandle:
        return v.commType == CommType::Socket && v.socketHandle ? std::to_string(*v.socketHandle)
                                                                : std::string("0");
    case L::RemoteFlag:
        return v.local() ? "0" : "1";
    case L::LocalRemote:
        return v.local() ? "LOCAL" : "REMOTE";
    }
    return "";
}

// Takes the line's value into the reading; returns "" or what is wrong.
std::string readInto(LineValue value, std::string_view t, R& r) {
    switch (value) {
    case L::Fixed:
    case L::BaudCode:
    case L::IbmGraphics:
    case L::LoginDate:
    case L::DateLogin:
    case L::SysopFirst:
    case L::SysopLast:
    case L::NodeDirectory:
    case L::RemoteFlag: // the port says it
    case L::LocalRemote:
        return "";
    case L::ComPortColon:
        return readComPort(t, ":", r);
    case L::ComPort:
        return readComPort(t, "", r);
    case L::Port:
        return readPort(t, r);
    case L::Speed:
    case L::SpeedOrZero: // a speed all the same, which the record keeps as it is
        return readSpeed(t, r);
    case L::Dte:
        return readDte(t, r);
    case L::DteOrKb:
        return withoutBlanks(t) == "KB" ? std::string() : readRate(t, &r.dte);
    case L::DteOrZero:
        return withoutBlanks(t) == "0" ? std::string() : readRate(t, &r.dte);
    case L::BaudLine: {
        const std::size_t blank = t.find(' ');
        if (blank == std::string_view::npos || t.substr(blank) != " BAUD,N,8,1") {
            return "the line is not RATE BAUD,N,8,1";
        }
        return readRate(t.substr(0, blank), &r.speed);
    }
    case L::Node:
        return readNode(t, r);
    case L::Name:
        return readName(t, r);
    case L::First:
        return readFirst(t, r);
    case L::Last:
        return readLast(t, r);
    case L::Password:
        return readPassword(t, r);
    case L::Security:
        return readSecurity(t, r);
    case L::UserRecord:
        return readUserRecord(t, r);
    case L::Minutes:
        return readMinutes(t, r);
    case L::MinutesOrUnknown:
        return withoutBlanks(t) == "-1" ? std::string() : readMinutes(t, r);
    case L::Seconds:
        return readSeconds(t, r);
    case L::Graphics: {
        const std::string_view g = withoutBlanks(t);
        if (g != "GR" && g != "NG" && g != "7E") {
            return "the graphics mode is not GR, NG or 7E";
        }
        r.graphics = std::string(g);
        return "";
    }
    case L::AnsiDigit:
        return readAnsiDigit(t, r);
    case L::AnsiLetter:
        return readAnsiLetter(t, r);
    case L::AnsiTrueFalse:
        return readChoice(t, "the ANSI flag", "TRUE", "FALSE", &r.ansi);
    case L::Emulation: {
        std::optional<int> emulation;
        std::string why = readNumber(t, "the emulation", 0, 4, &emulation);
        if (why.empty()) {
            r.ansi = *emulation != 0;
        }
        return why;
    }
    case L::ColourMode:
        return readChoice(t, "the colour mode", "COLOR", "MONO", &r.ansi);
    case L::ErrorFreeLetter:
        return readErrorFreeLetter(t, r);
    case L::ErrorFreeTrueFalse:
        return readChoice(t, "the error-correction flag", "TRUE", "FALSE", &r.errorFree);
    case L::Connection:
        return readChoice(t, "the connection", "MNP/ARQ", "Normal Connection", &r.errorFree);
    case L::Login:
        return readLogin(t, r);
    case L::LoginSeconds:
        return readLoginSeconds(t, r);
    case L::Event:
        return readClock(t, "the event time", &r.event);
    case L::Board:
        return readBoard(t, r);
    case L::Sysop:
        return readSysop(t, r);
    case L::CommType: {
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
    }
    case L::CommHandle: {
        std::optional<int> handle;
        std::string why = readNumber(t, "the comm handle", 0, 999999, &handle);
        if (why.empty() && *handle != 0) {
            r.socketHandle = handle;
        }
        return why;
    }
    }
    return "";
}

// The compiler joins the two literals, so QUENDAL_VERSION has to be a macro that expands to a
// quoted string.
constexpr char kSoftware[] = "quendal " QUENDAL_VERSION;

// ---- the tables ----

constexpr std::uint16_t kLine = 255; // what a reader takes of a line it does not limit

// A text too long for the line's array does not compile.
template <std::size_t N>
constexpr DropfileLine fixed(const char (&text)[N], std::uint16_t buffer = kLine) {
    static_assert(N <= sizeof(DropfileLine::fixed), "a constant line longer than its array");
    DropfileLine line{};
    line.value = L::Fixed;
    line.buffer = buffer;
    for (std::size_t i = 0; i < N; ++i) {
        line.fixed[i] = text[i];
    }
    return line;
}

// A value the line carries and the file's reader takes back.
constexpr DropfileLine value(LineValue carried, std::uint16_t buffer = kLine) {
    DropfileLine line{};
    line.value = carried;
    line.read = true;
    line.buffer = buffer;
    return line;
}

// A value written that a reading does not take: the record holds it, or
// another line says it.
constexpr DropfileLine unread(LineValue carried, std::uint16_t buffer = kLine) {
    DropfileLine line = value(carried, buffer);
    line.read = false;
    return line;
}

// One value a line, in the order doors read them.
constexpr DropfileLine kDoorSys[] = {
    value(L::ComPortColon),    // 1 the port, 0 for a local session
    value(L::Speed, 80),       // 2
    fixed("8", 80),            // 3 data bits
    value(L::Node),            // 4
    value(L::Dte),             // 5
    fixed("Y", 80),            // 6 screen
    fixed("N", 80),            // 7 printer
    fixed("N", 80),            // 8 page bell
    fixed("N", 80),            // 9 caller alarm
    value(L::Name),            // 10
    fixed(""),                 // 11 location
    fixed(""),                 // 12 home phone
    fixed(""),                 // 13 data phone
    value(L::Password),        // 14
    value(L::Security),        // 15
    fixed("0"),                // 16 times on
    fixed("01/01/70"),         // 17 last call
    unread(L::Seconds),        // 18 seconds left: line 19 says it in minutes
    value(L::Minutes),         // 19 minutes left
    value(L::Graphics),        // 20 GR, NG or 7E
    fixed("24"),               // 21 screen lines
    fixed("N", 80),            // 22 expert mode
    fixed("", 80),             // 23 conferences
    fixed("", 80),             // 24 conference
    fixed("12/31/99", 80),     // 25 expiry
    value(L::UserRecord),      // 26
    fixed("Z", 80),            // 27 protocol
    fixed("0"),                // 28 uploads
    fixed("0"),                // 29 downloads
    fixed("0"),                // 30 kilobytes today
    fixed("999999", 80),       // 31 kilobyte limit
    fixed("01/01/70", 80),     // 32 birth date
    fixed("", 80),             // 33 main path
    fixed("", 80),             // 34 general path
    value(L::Sysop, 80),       // 35
    unread(L::Name, 80),       // 36 alias
    value(L::Event),           // 37 next event
    value(L::ErrorFreeLetter), // 38
    unread(L::AnsiLetter, 80), // 39 ANSI: line 20 says more
    fixed("Y", 80),            // 40 record locking
    fixed("7", 80),            // 41 colour
    fixed("0", 80),            // 42 time credits
    fixed("01/01/70", 80),     // 43 last new-files scan
    value(L::Login),           // 44 time of this call
    fixed("00:00"),            // 45 time of the last call
    fixed("32768", 80),        // 46 files a day
    fixed("0", 80),            // 47 files today
    fixed("0"),                // 48 kilobytes uploaded
    fixed("0"),                // 49 kilobytes downloaded
    fixed(""),                 // 50 comment
    fixed("0", 80),            // 51 doors opened
    fixed("0"),                // 52 messages left
};

constexpr DropfileLine kDorinfo[] = {
    value(L::Board),        // 1
    unread(L::SysopFirst),  // 2 sysop
    unread(L::SysopLast),   // 3
    value(L::ComPort),      // 4
    value(L::BaudLine, 80), // 5
    fixed("0", 80),         // 6 networked
    value(L::First),        // 7
    value(L::Last),         // 8
    fixed(""),              // 9 location
    value(L::AnsiDigit),    // 10 ANSI
    value(L::Security),     // 11
    value(L::Minutes),      // 12
    fixed("-1"),            // 13 FOSSIL
};

constexpr DropfileLine kDoor32[] = {
    value(L::CommType),   // 1 comm type
    value(L::CommHandle), // 2 handle
    value(L::Dte, 80),    // 3 baud
    fixed(kSoftware),     // 4 BBS software
    value(L::UserRecord), // 5
    value(L::Name, 35),   // 6 real name
    unread(L::Name, 35),  // 7 alias: the record has none
    value(L::Security),   // 8
    value(L::Minutes),    // 9 minutes left
    value(L::Emulation),  // 10 emulation: 0 ASCII, else ANSI and beyond
    value(L::Node),       // 11
};

constexpr DropfileLine kChain[] = {
    value(L::UserRecord),         // 1
    unread(L::Name, 35),          // 2 alias
    value(L::Name, 35),           // 3 real name
    fixed("", 12),                // 4 callsign
    fixed("0", 80),               // 5 age
    fixed("?"),                   // 6 sex unknown
    fixed("0", 80),               // 7 gold
    fixed("01/01/70"),            // 8 last call
    fixed("80"),                  // 9 columns
    fixed("24"),                  // 10 rows
    value(L::Security),           // 11
    fixed("0"),                   // 12 co-sysop
    fixed("0"),                   // 13 sysop
    value(L::AnsiDigit),          // 14
    unread(L::RemoteFlag),        // 15 remote: the port says it
    value(L::Seconds),            // 16 seconds left
    unread(L::NodeDirectory, 80), // 17 text files
    unread(L::NodeDirectory, 80), // 18 data
    fixed("node.log", 80),        // 19 log file
    value(L::DteOrKb),            // 20 baud, KB for the keyboard
    value(L::Port),               // 21
    value(L::Board, 80),          // 22
    // 23: read into 15 bytes, a longer one moves only the lines after it,
    // which doors ignore.
    value(L::Sysop), value(L::LoginSeconds, 80), // 24 logon
    fixed("0", 80),                              // 25 seconds on
    fixed("0", 80),                              // 26 kilobytes up
    fixed("0", 80),                              // 27 files up
    fixed("0", 80),                              // 28 kilobytes down
    fixed("0", 80),                              // 29 files down
    fixed("8N1", 80),                            // 30 line settings
};

constexpr DropfileLine kCallinfo[] = {
    value(L::Name),          // 1
    unread(L::BaudCode),     // 2 baud code
    fixed(""),               // 3 calling from
    value(L::Security),      // 4
    value(L::Minutes),       // 5
    value(L::ColourMode),    // 6
    value(L::Password),      // 7
    value(L::UserRecord),    // 8
    fixed("0"),              // 9 time on
    value(L::Login),         // 10
    unread(L::LoginDate),    // 11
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
    unread(L::LocalRemote),  // 28
    value(L::ComPort),       // 29
    fixed("01/01/70"),       // 30 birth date
    value(L::Dte),           // 31 port speed
    fixed("FALSE"),          // 32 already connected
    value(L::Connection),    // 33
    unread(L::DateLogin),    // 34
    value(L::Node),          // 35
    fixed("0"),              // 36 door number
};

constexpr DropfileLine kSfdoors[] = {
    value(L::UserRecord),         // 1
    value(L::Name),               // 2
    value(L::Password),           // 3
    value(L::First, 80),          // 4
    value(L::DteOrZero),          // 5 baud, 0 local
    value(L::Port),               // 6
    value(L::Minutes),            // 7
    value(L::LoginSeconds, 80),   // 8 door entry
    unread(L::NodeDirectory, 80), // 9 BBS path
    value(L::AnsiTrueFalse),      // 10
    value(L::Security),           // 11
    fixed("0"),                   // 12 uploads
    fixed("0"),                   // 13 downloads
    unread(L::Minutes, 80),       // 14 minutes this call
    unread(L::LoginSeconds, 80),  // 15 logon
    fixed("0", 80),               // 16 seconds gained
    fixed("FALSE"),               // 17
    fixed("FALSE", 80),           // 18
    fixed("FALSE", 80),           // 19
    value(L::Dte, 80),            // 20 maximum baud
    value(L::ErrorFreeTrueFalse), // 21
    fixed("0"),                   // 22 conference
    fixed("0"),                   // 23 file area
    value(L::Node),               // 24
    fixed("0", 80),               // 25 files a day
    fixed("0", 80),               // 26 files today
    fixed("0", 80),               // 27 bytes a day
    fixed("0"),                   // 28 bytes today
    fixed("0"),                   // 29 kilobytes up
    fixed("0"),                   // 30 kilobytes down
    fixed(""),                    // 31 phone
    fixed(""),                    // 32 city
};

constexpr DropfileLine kTribbs[] = {
    value(L::UserRecord),   // 1
    value(L::Name, 35),     // 2
    value(L::Password, 15), // 3
    value(L::Security),     // 4
    fixed("N"),             // 5 expert
    value(L::AnsiLetter),   // 6
    value(L::Minutes),      // 7
    fixed(""),              // 8 phone
    fixed(""),              // 9 city
    fixed("01/01/70"),      // 10 birth date
    value(L::Node),         // 11
    value(L::Port),         // 12
    // 13 connect baud, 0 for a local session: a speed all the same, which
    // the record keeps as it is.
    value(L::SpeedOrZero),
    value(L::Dte),             // 14 locked rate
    fixed("Y"),                // 15 RTS/CTS
    value(L::ErrorFreeLetter), // 16
    value(L::Board),           // 17
    value(L::Sysop),           // 18
    unread(L::Name, 35),       // 19 alias
    fixed("N"),                // 20 RIP
};

constexpr DropfileLine kDoorfileSr[] = {
    value(L::Name),             // 1
    value(L::AnsiDigit),        // 2
    unread(L::IbmGraphics),     // 3 IBM graphics
    fixed("24"),                // 4 page length
    value(L::Dte),              // 5
    value(L::Port),             // 6
    value(L::MinutesOrUnknown), // 7, -1 unknown
    unread(L::Name),            // 8 real name
};

// N is taken from the array itself, so the count follows the table when an entry is added or
// removed. minimum is given by hand and must not exceed N: reading stops after N lines, and a
// higher minimum would refuse every file.
template <std::size_t N>
constexpr DropfileFormat format(const char* key, const char* name, const DropfileLine (&lines)[N],
                                std::size_t minimum) {
    return {key, name, lines, N, minimum};
}

bool endsWithCaseBlind(std::string_view text, std::string_view end) {
    // This test keeps the subtraction below from wrapping round when text is the shorter one.
    if (text.size() < end.size()) {
        return false;
    }
    const std::string_view tail = text.substr(text.size() - end.size());
    for (std::size_t i = 0; i < end.size(); ++i) {
        // Only text is turned to lower case, and only A to Z, so end must be given in lower case.
        // The locale plays no part.
        const char a = tail[i] >= 'A' && tail[i] <= 'Z' ? static_cast<char>(tail[i] + 32) : tail[i];
        if (a != end[i]) {
            return false;
        }
    }
    return true;
}

// Both separators count, so "C:\BBS\DOOR.SYS" and "/bbs/door.sys" each give the bare name. A path
// that ends in a separator gives an empty name, which matches no format.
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
        // Equal length turns the test of the ending into a test of the whole name, so "mydoor.sys"
        // does not pass for "door.sys". The keys in the table have to be lower case. The pointer
        // returned is into that table, and the caller does not own it.
        if (key.size() == std::strlen(f.key) && endsWithCaseBlind(key, f.key)) {
            return &f;
        }
    }
    return nullptr;
}

std::optional<int> dorinfoNode(std::string_view path) {
    const std::string_view name = lastComponent(path);
    // Twelve characters are "dorinfo", one for the node and ".def". Testing the length first makes
    // name[7] valid, and as the first seven characters are cut to the length of "dorinfo", the
    // ending test on them is one for equality.
    if (name.size() != 12 || !endsWithCaseBlind(name.substr(0, 7), "dorinfo") ||
        !endsWithCaseBlind(name, ".def")) {
        return std::nullopt;
    }
    // The digits 1 to 9 name their own nodes and the letters go on from there: A is 10 and Z is
    // 35. 0 and any other character name no node.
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
    // The DORINFO names are tried first because the table's key covers only node 1: "DORINFOB.DEF"
    // would find nothing there. The index 1 relies on DORINFO1.DEF being second in
    // kDropfileFormats, so the order of that table matters.
    if (dorinfoNode(name)) {
        return &kDropfileFormats[1];
    }
    return findFormat(name);
}

std::string writeDropfile(const DropfileFormat& format, const DropfileValues& values) {
    std::string out;
    for (std::size_t i = 0; i < format.count; ++i) {
        const DropfileLine& line = format.lines[i];
        out +=
            line.value == LineValue::Fixed ? std::string(line.fixed) : written(line.value, values);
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
        if (entry.read) {
            if (std::string why = readInto(entry.value, line, *reading); !why.empty()) {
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
