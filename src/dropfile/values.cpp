/*
 * Gathers the values drop files are written from, out of a host record and the settings given
 * beside it. dropfileValues has buildCallerProfile read the named fields, reads further bytes by
 * offset through hostBytes, and cleans both into plain values. Order matters inside it: the DTE
 * rate falls back on the speed, the default comm type needs the port, and the last rate check
 * needs the comm type. The import code goes the other way with setHostBytes, setHostWord and
 * splitFirstWord.
 */
#include "dropfile/values.h"

#include "hostrec/caller_profile.h"
#include "platform/process.h"

#include <algorithm>
#include <tuple>

namespace {

// "" for text that is all blanks.
std::string nonBlank(const std::string& text) {
    return text.find_first_not_of(' ') == std::string::npos ? std::string() : text;
}

// The rate a remote caller's files give when the record has none: a common
// locked rate.
constexpr char kRemoteRate[] = "38400";

// The longest path a door keeps on a line of 80 bytes, CR LF included.
constexpr std::size_t kMaxPathLine = 77;

} // namespace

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

std::pair<std::string, std::string> splitFirstWord(std::string_view text) {
    // Trimming first keeps a leading blank from giving an empty first word: "  ONE TWO THREE "
    // gives "ONE" and "TWO THREE".
    text = withoutBlanks(text);
    const std::size_t blank = text.find(' ');
    if (blank == std::string_view::npos) {
        return {std::string(text), ""};
    }
    return {std::string(text.substr(0, blank)), std::string(withoutBlanks(text.substr(blank)))};
}

// The result is a view into the caller's own text, which must outlive it. Only the space counts as
// a blank; a tab stays.
std::string_view withoutBlanks(std::string_view text) {
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    while (!text.empty() && text.back() == ' ') {
        text.remove_suffix(1);
    }
    return text;
}

std::string clockTime(std::string_view text) {
    // The size test comes first, so that the fixed positions after it exist. Two-digit texts
    // compare as their numbers do: "23:59" is kept, while "24:00" fails because "24" sorts after
    // "23".
    const bool valid = text.size() == 5 && allDigits(text.substr(0, 2)) && text[2] == ':' &&
                       allDigits(text.substr(3, 2)) && text.substr(0, 2) <= "23" &&
                       text.substr(3, 2) <= "59";
    return valid ? std::string(text) : "00:00";
}

CommType defaultCommType(std::string_view port) {
    return platform::doorsUseStandardIo() || port != "0" ? CommType::Remote : CommType::Local;
}

std::string_view hostBytes(const PcboardRecord& record, const HostBytes& place) {
    // The offset counts from the record's first byte. The view is of the record itself, so it
    // shows later changes and must not outlive it.
    return std::string_view(reinterpret_cast<const char*>(&record) + place.offset, place.width);
}

int hostWord(const PcboardRecord& record, const HostBytes& place) {
    const std::string_view bytes = hostBytes(record, place);
    // Going through unsigned char stops a byte from 0x80 up from spreading its sign into the
    // higher bits. The bytes 0x2C 0x01 give 44 + 256 = 300.
    return static_cast<unsigned char>(bytes[0]) | (static_cast<unsigned char>(bytes[1]) << 8);
}

void setHostBytes(PcboardRecord& record, const HostBytes& place, std::string_view text) {
    char* bytes = reinterpret_cast<char*>(&record) + place.offset;
    for (std::size_t i = 0; i < place.width; ++i) {
        // The whole width is written, so nothing of a longer old value is left behind a shorter
        // new one.
        bytes[i] = i < text.size() ? text[i] : ' ';
    }
}

void setHostWord(PcboardRecord& record, const HostBytes& place, int value) {
    char* bytes = reinterpret_cast<char*>(&record) + place.offset;
    // Only the low 16 bits of value are stored.
    bytes[0] = static_cast<char>(value & 0xFF);
    bytes[1] = static_cast<char>((value >> 8) & 0xFF);
}

DropfileValues dropfileValues(const PcboardRecord& record, const DropfileSettings& settings) {
    // The launcher's own readings, so that a door sees the same caller
    // whichever way it is started.
    CallerProfile profile = buildCallerProfile(record);
    DropfileValues v;
    // Line breaks made blanks first, so that trailing ones are trimmed too.
    std::string name = oneLine(profile.fullName);
    v.name = nonBlank(trimUpper(name, Case::Keep));
    std::tie(v.first, v.last) = splitFirstWord(v.name);
    std::string password = oneLine(profile.password);
    v.password = nonBlank(trimUpper(password, Case::Keep));
    const std::string_view speed = withoutBlanks(profile.connectSpeed);
    v.speed = allDigits(speed) ? std::string(speed) : "0"; // "Local" and the like
    const std::string_view dte = withoutBlanks(hostBytes(record, kDteRate));
    // A DTE field that is blank or not a number takes the speed settled just above.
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
    // With no known letter in the graphics byte, the record's ANSI flag decides, and 7E cannot
    // result.
    default:
        v.graphics = profile.ansiMode == "ON" ? "GR" : "NG";
        break;
    }
    // A setting wins over the record, whose own reading turns 0 into 60 and stops at 1440.
    v.minutes = settings.minutes ? *settings.minutes : minutesLeftReading(record);
    v.security = settings.security;
    // The record's word is signed; doors read it unsigned, and no user has
    // a negative number.
    v.userRecord = std::max(0, static_cast<int>(record.getUserRecordNumber()));
    v.event = clockTime(hostBytes(record, kEventTime));
    v.login = clockTime(hostBytes(record, kLoginTime));
    // The comparison covers both bytes of the field, so blanks or any other content mean N.
    v.errorFree = hostBytes(record, kErrorFreeFlag) == "-1" ? "Y" : "N";
    v.board = oneLine(settings.board);
    v.sysop = oneLine(settings.sysop);
    v.socketHandle = settings.socketHandle;
    // A comm type set outright comes first, then a socket handle, and only then the default by
    // port.
    v.commType = settings.commType       ? *settings.commType
                 : settings.socketHandle ? CommType::Socket
                                         : defaultCommType(v.port);
    // Doors read a rate of 0 as a local session too.
    if (!v.local() && v.dte == "0") {
        v.dte = kRemoteRate;
    }
    // Doors keep a path line in 80 bytes, its CR LF included.
    v.nodeDirectory =
        settings.nodeDirectory.size() <= kMaxPathLine ? oneLine(settings.nodeDirectory) : ".";
    return v;
}

std::string settingNameProblem(std::string_view name) {
    if (name.size() > kMaxSettingName) {
        return "at most " + std::to_string(kMaxSettingName) + " characters (what doors keep)";
    }
    for (char c : name) {
        // Taken as unsigned, so that bytes from 0x80 up do not fall below 0x20 where char is
        // signed.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            return "no control characters";
        }
    }
    return "";
}

std::string dorinfoName(std::string_view node, bool lower) {
    int number = 0;
    for (char c : node) {
        // Once number reaches 1000 each further character gives 1000 again, so a long run of
        // digits cannot overflow and a stray character cannot be undone by digits after it. An
        // empty node leaves 0. Both fall outside the ranges below and keep '1'.
        number = c >= '0' && c <= '9' && number < 1000 ? number * 10 + (c - '0') : 1000;
    }
    char x = '1';
    if (number >= 1 && number <= 9) {
        x = static_cast<char>('0' + number);
    } else if (number >= 10 && number <= 35) {
        // Node 10 gives 'A', node 12 gives 'C' and node 35 gives 'Z'.
        x = static_cast<char>('A' + number - 10);
    }
    return std::string(lower ? "dorinfo" : "DORINFO") + x + (lower ? ".def" : ".DEF");
}
