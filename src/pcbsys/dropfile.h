// pcbsys dropfile: the drop files that doors read (DOOR.SYS, DORINFOx.DEF,
// DOOR32.SYS, CHAIN.TXT, CALLINFO.BBS, SFDOORS.DAT, TRIBBS.SYS, DOORFILE.SR),
// made from PCBOARD.SYS with the launcher's own readings of the caller values.
#pragma once

#include "hostrec/pcboard_record.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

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

// What the sysop sets on the command line.
struct DropfileSettings {
    std::string board = "quendal";
    std::string sysop = "Sysop";
    int security = 10;
    std::optional<int> minutes;      // else the record's, else 60
    std::optional<int> socketHandle; // DOOR32.SYS: a socket the front end passes
    std::string nodeDirectory = "."; // the node's directory, for the formats that name it
};

// The longest board or sysop name: what doors keep of it.
constexpr std::size_t kMaxSettingName = 39;

// "" when name fits every format (at most kMaxSettingName characters, no
// control character), else why not.
std::string settingNameProblem(std::string_view name);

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
    bool local() const { return port == "0"; }
    bool ansi() const { return graphics == "GR"; }
};

DropfileValues dropfileValues(const PcboardRecord& record, const DropfileSettings& settings);

// The files' text: every line, the last too, ends in "\n", which DOS text
// mode (the console stream, platform::toDosText) writes as CR LF.
std::string doorSys(const DropfileValues& values);
std::string dorinfo1Def(const DropfileValues& values);
std::string door32Sys(const DropfileValues& values);
std::string chainTxt(const DropfileValues& values);
std::string callinfoBbs(const DropfileValues& values);
std::string sfdoorsDat(const DropfileValues& values);
std::string tribbsSys(const DropfileValues& values);
std::string doorfileSr(const DropfileValues& values);

// The name of the DORINFOx.DEF file that a door on this node looks for: x is
// the node's digit (1 to 9) or capital letter (10 to 35: A to Z), else 1.
// lower: the rest in lower case, the letter kept.
std::string dorinfoName(std::string_view node, bool lower);
