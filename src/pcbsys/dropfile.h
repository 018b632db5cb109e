// pcbsys dropfile: the classic drop files DOOR.SYS and DORINFO1.DEF, made
// from PCBOARD.SYS with the launcher's own readings of the caller values.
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
    std::optional<int> minutes; // else the record's, else 60
};

// The values both files are made of.
struct DropfileValues {
    std::string name, first, last, password;
    std::string speed, dte, port, node, graphics; // graphics: GR, NG or 7E
    int minutes, security, userRecord;
    std::string event, login, errorFree; // HH:MM, HH:MM, Y or N
    std::string board, sysop;
};

DropfileValues dropfileValues(const PcboardRecord& record, const DropfileSettings& settings);

// The files' text: every line, the last too, ends in "\n", which DOS text
// mode (the console stream, platform::toDosText) writes as CR LF.
std::string doorSys(const DropfileValues& values);
std::string dorinfo1Def(const DropfileValues& values);
