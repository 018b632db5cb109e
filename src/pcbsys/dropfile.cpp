#include "pcbsys/dropfile.h"

#include "launcher/caller_profile.h"

#include <algorithm>
#include <tuple>
#include <vector>

namespace {

bool allDigits(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    while (!text.empty() && text.back() == ' ') {
        text.remove_suffix(1);
    }
    return text;
}

// HH:MM with an hour 00 to 23 and a minute 00 to 59, else the default.
std::string clockTime(std::string_view text) {
    const bool valid = text.size() == 5 && allDigits(text.substr(0, 2)) && text[2] == ':' &&
                       allDigits(text.substr(3, 2)) && text.substr(0, 2) <= "23" &&
                       text.substr(3, 2) <= "59";
    return valid ? std::string(text) : "00:00";
}

// The first word of text, and the rest after it, trimmed.
std::pair<std::string, std::string> splitFirstWord(std::string_view text) {
    text = trimmed(text);
    const std::size_t blank = text.find(' ');
    if (blank == std::string_view::npos) {
        return {std::string(text), ""};
    }
    return {std::string(text.substr(0, blank)), std::string(trimmed(text.substr(blank)))};
}

// "" for text that is all blanks.
std::string nonBlank(const std::string& text) {
    return text.find_first_not_of(' ') == std::string::npos ? std::string() : text;
}

// The longest path a door keeps on a line of 80 bytes, CR LF included.
constexpr std::size_t kMaxPathLine = 77;

// Seconds after midnight of HH:MM.
std::string secondsAfterMidnight(const std::string& clock) {
    const int hours = (clock[0] - '0') * 10 + (clock[1] - '0');
    const int minutes = (clock[3] - '0') * 10 + (clock[4] - '0');
    return std::to_string((hours * 60 + minutes) * 60);
}

std::string textLines(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) {
        out += line;
        out += '\n';
    }
    return out;
}

} // namespace

std::string_view hostBytes(const PcboardRecord& record, const HostBytes& place) {
    return std::string_view(reinterpret_cast<const char*>(&record) + place.offset, place.width);
}

int hostWord(const PcboardRecord& record, const HostBytes& place) {
    const std::string_view bytes = hostBytes(record, place);
    return static_cast<unsigned char>(bytes[0]) | (static_cast<unsigned char>(bytes[1]) << 8);
}

DropfileValues dropfileValues(const PcboardRecord& record, const DropfileSettings& settings) {
    // The launcher's own readings, so that a door sees the same caller
    // whichever way it is started.
    CallerProfile profile = buildCallerProfile(record);
    DropfileValues v;
    v.name = nonBlank(oneLine(trimUpper(profile.fullName, Case::Keep)));
    std::tie(v.first, v.last) = splitFirstWord(v.name);
    v.password = nonBlank(oneLine(trimUpper(profile.password, Case::Keep)));
    const std::string_view speed = trimmed(profile.connectSpeed);
    v.speed = allDigits(speed) ? std::string(speed) : "0"; // "Local" and the like
    const std::string_view dte = trimmed(hostBytes(record, kDteRate));
    v.dte = allDigits(dte) ? std::string(dte) : v.speed;
    v.port = profile.commPort;
    v.node = profile.nodeNumber;
    switch (hostBytes(record, kGraphicsByte)[0]) {
    case 'Y':
        v.graphics = "GR";
        break;
    case 'N':
        v.graphics = "NG";
        break;
    case '7':
        v.graphics = "7E";
        break;
    default:
        v.graphics = profile.ansiMode == "ON" ? "GR" : "NG";
        break;
    }
    const int stored = hostWord(record, kMinutesLeft);
    v.minutes =
        settings.minutes ? *settings.minutes : (stored >= 1 && stored <= 1440 ? stored : 60);
    v.security = settings.security;
    // The record's word is signed; doors read it unsigned, and no user has
    // a negative number.
    v.userRecord = std::max(0, static_cast<int>(record.getUserRecordNumber()));
    v.event = clockTime(hostBytes(record, kEventTime));
    v.login = clockTime(hostBytes(record, kLoginTime));
    v.errorFree = hostBytes(record, kErrorFreeFlag) == "-1" ? "Y" : "N";
    v.board = oneLine(settings.board);
    v.sysop = oneLine(settings.sysop);
    v.socketHandle = settings.socketHandle;
    // Doors keep a path line in 80 bytes, its CR LF included.
    v.nodeDirectory =
        settings.nodeDirectory.size() <= kMaxPathLine ? oneLine(settings.nodeDirectory) : ".";
    return v;
}

std::string doorSys(const DropfileValues& v) {
    const std::string minutes = std::to_string(v.minutes);
    const std::string security = std::to_string(v.security);
    // One value a line, in the order doors read them.
    return textLines({
        "COM" + v.port + ":",           // 1 the port, 0 for a local session
        v.speed,                        // 2
        "8",                            // 3 data bits
        v.node,                         // 4
        v.dte,                          // 5
        "Y",                            // 6 screen
        "N",                            // 7 printer
        "N",                            // 8 page bell
        "N",                            // 9 caller alarm
        v.name,                         // 10
        "",                             // 11 location
        "",                             // 12 home phone
        "",                             // 13 data phone
        v.password,                     // 14
        security,                       // 15
        "0",                            // 16 times on
        "01/01/70",                     // 17 last call
        std::to_string(v.minutes * 60), // 18 seconds left
        minutes,                        // 19 minutes left
        v.graphics,                     // 20 GR, NG or 7E
        "24",                           // 21 screen lines
        "N",                            // 22 expert mode
        "",                             // 23 conferences
        "",                             // 24 conference
        "12/31/99",                     // 25 expiry
        std::to_string(v.userRecord),   // 26
        "Z",                            // 27 protocol
        "0",                            // 28 uploads
        "0",                            // 29 downloads
        "0",                            // 30 kilobytes today
        "999999",                       // 31 kilobyte limit
        "01/01/70",                     // 32 birth date
        "",                             // 33 main path
        "",                             // 34 general path
        v.sysop,                        // 35
        v.name,                         // 36 alias
        v.event,                        // 37 next event
        v.errorFree,                    // 38
        v.graphics == "GR" ? "Y" : "N", // 39 ANSI
        "Y",                            // 40 record locking
        "7",                            // 41 colour
        "0",                            // 42 time credits
        "01/01/70",                     // 43 last new-files scan
        v.login,                        // 44 time of this call
        "00:00",                        // 45 time of the last call
        "32768",                        // 46 files a day
        "0",                            // 47 files today
        "0",                            // 48 kilobytes uploaded
        "0",                            // 49 kilobytes downloaded
        "",                             // 50 comment
        "0",                            // 51 doors opened
        "0",                            // 52 messages left
    });
}

std::string dorinfo1Def(const DropfileValues& v) {
    const auto [sysopFirst, sysopRest] = splitFirstWord(v.sysop);
    return textLines({
        v.board,                        // 1
        sysopFirst,                     // 2
        sysopRest,                      // 3
        "COM" + v.port,                 // 4
        v.speed + " BAUD,N,8,1",        // 5
        "0",                            // 6 networked
        v.first,                        // 7
        v.last,                         // 8
        "",                             // 9 location
        v.graphics == "GR" ? "1" : "0", // 10 ANSI
        std::to_string(v.security),     // 11
        std::to_string(v.minutes),      // 12
        "-1",                           // 13 FOSSIL
    });
}

std::string settingNameProblem(std::string_view name) {
    if (name.size() > kMaxSettingName) {
        return "at most " + std::to_string(kMaxSettingName) + " characters (what doors keep)";
    }
    for (char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            return "no control characters";
        }
    }
    return "";
}

constexpr char kSoftware[] = "quendal " QUENDAL_VERSION;

std::string door32Sys(const DropfileValues& v) {
    // A door on Linux reads comm type 1 with handle 0 as "standard input and
    // output"; a front end that passes a socket says so with type 2.
    const std::string type = v.socketHandle ? "2" : v.local() ? "0" : "1";
    return textLines({
        type,                                                   // 1 comm type
        v.socketHandle ? std::to_string(*v.socketHandle) : "0", // 2 handle
        v.dte,                                                  // 3 baud
        kSoftware,                                              // 4 BBS software
        std::to_string(v.userRecord),                           // 5
        v.name,                                                 // 6 real name
        v.name,                                                 // 7 alias: the record has none
        std::to_string(v.security),                             // 8
        std::to_string(v.minutes),                              // 9 minutes left
        v.ansi() ? "1" : "0",                                   // 10 emulation
        v.node,                                                 // 11
    });
}

std::string chainTxt(const DropfileValues& v) {
    const std::string zero = "0";
    return textLines({
        std::to_string(v.userRecord),   // 1
        v.name,                         // 2 alias
        v.name,                         // 3 real name
        "",                             // 4 callsign
        zero,                           // 5 age
        "?",                            // 6 sex unknown
        zero,                           // 7 gold
        "01/01/70",                     // 8 last call
        "80",                           // 9 columns
        "24",                           // 10 rows
        std::to_string(v.security),     // 11
        zero,                           // 12 co-sysop
        zero,                           // 13 sysop
        v.ansi() ? "1" : "0",           // 14
        v.local() ? "0" : "1",          // 15 remote
        std::to_string(v.minutes * 60), // 16 seconds left
        v.nodeDirectory,                // 17 text files
        v.nodeDirectory,                // 18 data
        "node.log",                     // 19 log file
        v.local() ? "KB" : v.dte,       // 20 baud, KB for the keyboard
        v.port,                         // 21
        v.board,                        // 22
        v.sysop,                        // 23
        secondsAfterMidnight(v.login),  // 24 logon
        zero,
        zero,
        zero,
        zero,
        zero,  // 25-29 seconds on, uploads, downloads
        "8N1", // 30 line settings
    });
}

std::string callinfoBbs(const DropfileValues& v) {
    // Wildcat's codes for the usual rates; Synchronet's 6 and 7 beyond them.
    std::string code = "7";
    for (const auto& [rate, value] : {std::pair<const char*, const char*>{"2400", "0"},
                                      {"300", "1"},
                                      {"1200", "2"},
                                      {"9600", "3"},
                                      {"19200", "4"},
                                      {"38400", "6"}}) {
        code = v.dte == rate ? value : code;
    }
    const std::string zero = "0";
    return textLines({
        v.name,                       // 1
        v.local() ? "5" : code,       // 2 baud code
        "",                           // 3 calling from
        std::to_string(v.security),   // 4
        std::to_string(v.minutes),    // 5
        v.ansi() ? "COLOR" : "MONO",  // 6
        v.password,                   // 7
        std::to_string(v.userRecord), // 8
        zero,                         // 9 time on
        v.login,                      // 10
        v.login + " 01/01/70",        // 11
        "",                           // 12 conferences
        zero,
        zero,
        zero,
        zero,             // 13-16 downloads
        "",               // 17 phone
        "01/01/70 00:00", // 18 last call
        "NOVICE",         // 19
        "All",            // 20 protocol
        "01/01/70",       // 21 new files since
        zero,             // 22 times on
        "24",             // 23 lines a page
        zero,
        zero,
        zero,                                                 // 24-26
        "8",                                                  // 27 data bits
        v.local() ? "LOCAL" : "REMOTE",                       // 28
        "COM" + v.port,                                       // 29
        "01/01/70",                                           // 30 birth date
        v.dte,                                                // 31 port speed
        "FALSE",                                              // 32 already connected
        v.errorFree == "Y" ? "MNP/ARQ" : "Normal Connection", // 33
        "01/01/70 " + v.login,                                // 34
        v.node,                                               // 35
        zero,                                                 // 36 door number
    });
}

std::string sfdoorsDat(const DropfileValues& v) {
    const std::string zero = "0";
    const std::string login = secondsAfterMidnight(v.login);
    return textLines({
        std::to_string(v.userRecord), // 1
        v.name,                       // 2
        v.password,                   // 3
        v.first,                      // 4
        v.local() ? zero : v.dte,     // 5 baud, 0 local
        v.port,                       // 6
        std::to_string(v.minutes),    // 7
        login,                        // 8 door entry
        v.nodeDirectory,              // 9 BBS path
        v.ansi() ? "TRUE" : "FALSE",  // 10
        std::to_string(v.security),   // 11
        zero,
        zero,                      // 12, 13 uploads, downloads
        std::to_string(v.minutes), // 14 minutes this call
        login,                     // 15 logon
        zero,                      // 16 seconds gained
        "FALSE",
        "FALSE",
        "FALSE",                               // 17-19
        v.dte,                                 // 20 maximum baud
        v.errorFree == "Y" ? "TRUE" : "FALSE", // 21
        zero,
        zero,   // 22, 23 conference, file area
        v.node, // 24
        zero,
        zero,
        zero,
        zero,
        zero,
        zero, // 25-30 file and byte counts
        "",
        "", // 31, 32 phone, city
    });
}

std::string tribbsSys(const DropfileValues& v) {
    return textLines({
        std::to_string(v.userRecord), // 1
        v.name,                       // 2
        v.password,                   // 3
        std::to_string(v.security),   // 4
        "N",                          // 5 expert
        v.ansi() ? "Y" : "N",         // 6
        std::to_string(v.minutes),    // 7
        "",                           // 8 phone
        "",                           // 9 city
        "01/01/70",                   // 10 birth date
        v.node,                       // 11
        v.port,                       // 12
        v.local() ? "0" : v.speed,    // 13 connect baud
        v.dte,                        // 14 locked rate
        "Y",                          // 15 RTS/CTS
        v.errorFree,                  // 16
        v.board,                      // 17
        v.sysop,                      // 18
        v.name,                       // 19 alias
        "N",                          // 20 RIP
    });
}

std::string doorfileSr(const DropfileValues& v) {
    return textLines({
        v.name,                         // 1
        v.ansi() ? "1" : "0",           // 2
        v.graphics == "7E" ? "0" : "1", // 3 IBM graphics
        "24",                           // 4 page length
        v.dte,                          // 5
        v.port,                         // 6
        std::to_string(v.minutes),      // 7
        v.name,                         // 8 real name
    });
}

std::string dorinfoName(std::string_view node, bool lower) {
    int number = 0;
    for (char c : node) {
        number = c >= '0' && c <= '9' && number < 1000 ? number * 10 + (c - '0') : 1000;
    }
    char x = '1';
    if (number >= 1 && number <= 9) {
        x = static_cast<char>('0' + number);
    } else if (number >= 10 && number <= 35) {
        x = static_cast<char>('A' + number - 10);
    }
    return std::string(lower ? "dorinfo" : "DORINFO") + x + (lower ? ".def" : ".DEF");
}
