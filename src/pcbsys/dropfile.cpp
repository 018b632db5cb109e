#include "pcbsys/dropfile.h"

#include "launcher/caller_profile.h"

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
    v.name = oneLine(trimUpper(profile.fullName, Case::Keep));
    std::tie(v.first, v.last) = splitFirstWord(v.name);
    v.password = oneLine(trimUpper(profile.password, Case::Keep));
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
    v.userRecord = record.getUserRecordNumber();
    v.event = clockTime(hostBytes(record, kEventTime));
    v.login = clockTime(hostBytes(record, kLoginTime));
    v.errorFree = hostBytes(record, kErrorFreeFlag) == "-1" ? "Y" : "N";
    v.board = oneLine(settings.board);
    v.sysop = oneLine(settings.sysop);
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
