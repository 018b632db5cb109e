// The values every drop file is made of, from PCBOARD.SYS with the
// launcher's own readings of the caller values, and the host bytes beyond
// the named fields that only the drop files use.
#pragma once

#include "hostrec/pcboard_record.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

// Bytes of the host maker's layout beyond the fourteen named fields, read
// only by dropfile and only where their value is plausible.
struct HostBytes {
    const char* name; // as pcbsys show lists them
    std::size_t offset;
    std::size_t width;
};
constexpr HostBytes kErrorFreeFlag{"error-free-flag", 9, 2}; // "-1" for yes
constexpr HostBytes kGraphicsByte{"graphics-byte", 11, 1};   // Y, N or 7
constexpr HostBytes kDteRate{"dte-rate", 13, 5};             // digits
constexpr HostBytes kLoginTime{"login-time", 56, 5};         // HH:MM
constexpr HostBytes kMinutesLeft{"minutes-left", 109, 2};    // little-endian word
constexpr HostBytes kEventTime{"event-time", 112, 5};        // HH:MM
constexpr HostBytes kDropfileBytes[] = {kErrorFreeFlag, kGraphicsByte, kDteRate,
                                        kLoginTime,     kMinutesLeft,  kEventTime};

// The bytes of that place in the record.
std::string_view hostBytes(const PcboardRecord& record, const HostBytes& place);
// The little-endian word at that place.
int hostWord(const PcboardRecord& record, const HostBytes& place);
// Stores text at that place, cut to its width or padded with blanks.
void setHostBytes(PcboardRecord& record, const HostBytes& place, std::string_view text);
void setHostWord(PcboardRecord& record, const HostBytes& place, int value);

// How the door talks to the caller, as DOOR32.SYS line 1 and the local flags
// of CHAIN.TXT, CALLINFO.BBS, SFDOORS.DAT and TRIBBS.SYS say it.
enum class CommType {
    Local,  // the console: doors read a local session
    Remote, // a serial port or, on Linux, standard input and output
    Socket, // a socket the front end passes (DOOR32.SYS handle)
};

// The comm type a record's caller gets when the sysop names none: where
// doors talk through standard input and output (POSIX), always Remote, for
// a door started on the caller's terminal talks to the caller whoever it
// is; on Windows Local for port 0, as the console is the local session.
CommType defaultCommType(std::string_view port);

// What the sysop sets on the command line.
struct DropfileSettings {
    std::string board = "quendal";
    std::string sysop = "Sysop";
    int security = 10;
    std::optional<int> minutes;       // else the record's, else 60
    std::optional<int> socketHandle;  // DOOR32.SYS: a socket the front end passes
    std::optional<CommType> commType; // else defaultCommType, Socket with a handle
    std::string nodeDirectory = ".";  // the node's directory, for the formats that name it
};

// The longest board or sysop name: what doors keep of it.
constexpr std::size_t kMaxSettingName = 39;

// "" when name fits every format (at most kMaxSettingName characters, no
// control character), else why not.
[[nodiscard]] std::string settingNameProblem(std::string_view name);

// The values every file is made of. A text value that is all blanks is
// empty: a door reads an empty line as nothing, a blank as a value.
struct DropfileValues {
    std::string name, first, last, password;
    std::string speed, dte, port, node, graphics; // graphics: GR, NG or 7E
    int minutes, security, userRecord;            // userRecord: 0 to 65535
    std::string event, login, errorFree;          // HH:MM, HH:MM, Y or N
    std::string board, sysop;
    std::optional<int> socketHandle;
    std::string nodeDirectory; // "." when a door could not keep the path
    CommType commType = CommType::Remote;
    bool local() const { return commType == CommType::Local; }
    bool ansi() const { return graphics == "GR"; }
};

DropfileValues dropfileValues(const PcboardRecord& record, const DropfileSettings& settings);

// text without the blanks before and after it.
std::string_view withoutBlanks(std::string_view text);
// True for text of decimal digits only, at least one.
bool allDigits(std::string_view text);
// The first word of text, and the rest after it, trimmed of blanks.
std::pair<std::string, std::string> splitFirstWord(std::string_view text);
// HH:MM with an hour 00 to 23 and a minute 00 to 59, else "00:00".
std::string clockTime(std::string_view text);

// The name of the DORINFOx.DEF file that a door on this node looks for: x is
// the node's digit (1 to 9) or capital letter (10 to 35: A to Z), else 1.
// lower: the rest in lower case, the letter kept.
std::string dorinfoName(std::string_view node, bool lower);
