/*
 * Turns a catalogue's INI text into DoorEntry values and finds them again by name. loadCatalogue
 * reads the file and passes its text to readCatalogue, which parses it and gives each section to
 * entryProblem. There each key is looked up in kKeys and its value stored, by readKey or straight
 * through a member pointer; rules that span several keys wait for remoteProblem, once the whole
 * section is read. The readers answer "" for success and a message otherwise, and entryProblem
 * puts path and line in front. A section's fault stays in its own entry, so only an unreadable or
 * unparsable file fails the load.
 */
#include "catalogue/catalogue.h"

#include "dos/emulator_setup.h"
#include "dropfile/place.h"
#include "launcher/launch_options.h"
#include "platform/environment.h"
#include "platform/file.h"
#include "platform/shell_quote.h"
#include "util/ini.h"
#include "util/text.h"

#include <utility>

namespace {

// A flag's words, each yes before its no; stderr's, in DoorErrors' order.
constexpr std::string_view kFlagWords[] = {"yes", "no", "true", "false", "1", "0"};
// readErrors goes by position: 0 is Log, 1 is Screen and the last is Null, so a word added or
// moved here needs the same change there.
constexpr std::string_view kErrorsWords[] = {"log", "screen", "null"};

// One of the words, in any case: its index, or nothing.
template <typename Words>
std::optional<std::size_t> choiceOf(std::string_view value, const Words& words) {
    // Only the value is lowered before comparing, so a table's words must themselves be in lower
    // case to match at all.
    std::size_t i = 0;
    for (std::string_view word : words) {
        if (lowered(value) == word) {
            return i;
        }
        ++i;
    }
    return std::nullopt;
}

// The index's parity is the answer: "true" is at 2, even, so yes; "0" is at 5, odd, so no. A word
// that matches nothing leaves *target at its default.
std::string flag(const std::string& value, bool* target) {
    const std::optional<std::size_t> i = choiceOf(value, kFlagWords);
    if (!i) {
        return "'" + value + "' is not yes or no";
    }
    *target = *i % 2 == 0;
    return "";
}

// Keeps the word itself, lowered, not its index, because the run's options take these settings as
// text. On a bad word *target stays unset, which applyEntry reads as not given.
template <typename Words>
std::string oneOf(const std::string& value, const Words& words,
                  std::optional<std::string>* target) {
    if (!choiceOf(value, words)) {
        return "'" + value + "' is not " + choiceList(words);
    }
    *target = lowered(value);
    return "";
}

// The value is checked as a number but kept as text, since applyEntry copies it into the options
// as it stands. autoToo admits the word "auto" as well, which readKey allows for time-limit but
// not for idle or stall.
std::string minutes(const std::string& value, bool autoToo, std::optional<std::string>* target) {
    if (!(autoToo && lowered(value) == "auto") && !minutesValue(value)) {
        return "'" + value + "' is not " + (autoToo ? "auto or " : "") + "1 to 1440 minutes";
    }
    *target = lowered(value);
    return "";
}

// A text value: as written, or without the double quotes around it all.
std::string textValue(const std::string& value) {
    // The size test keeps a lone quote from counting as both the opening and the closing one: it
    // is returned as written, while a pair of quotes with nothing between gives an empty text.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

std::string readCommand(const std::string& value, DoorEntry& entry) {
    if (std::string why = splitCommand(value, &entry.command); !why.empty()) {
        return why;
    }
    // The list is tested before its first word is touched. remoteProblem and the run both read
    // command[0] without a test of their own and rely on this refusal.
    if (entry.command.empty() || entry.command[0].empty()) {
        return "no door in the command";
    }
    // Placeholders are only checked here, not replaced: their values, such as the node's number,
    // are known only when a run starts.
    for (const std::string& word : entry.command) {
        if (std::string why = placeholderProblem(word); !why.empty()) {
            return why;
        }
    }
    return "";
}

// Builds the mode argument as a door line would have it: "e:nn:an" becomes "/E:NN:AN", and "none"
// becomes the empty string. Only the "E:" prefix is tested here, not the codes after it.
std::string readMode(const std::string& value, DoorEntry& entry) {
    std::string upper = value;
    for (char& c : upper) {
        c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    if (upper == "NONE") {
        entry.mode.clear();
    } else if (upper == "F" || upper == "R" || upper.rfind("E:", 0) == 0) {
        entry.mode = "/" + upper;
    } else {
        return "'" + value + "' is not F, R, E:codes or none";
    }
    return "";
}

// Commas become spaces first, so "a,b" and "a, b" both give two names. The formats chosen are
// dropped: chooseFormats is called for its verdict, and the run calls it again on the names kept
// in the entry.
std::string readDropfiles(const std::string& value, DoorEntry& entry) {
    std::string names = value;
    for (char& c : names) {
        c = c == ',' ? ' ' : c;
    }
    entry.dropfiles = platform::wordsOf(names);
    std::vector<DropfileChoice> formats;
    return entry.dropfiles.empty() ? "no drop file named"
                                   : chooseFormats(entry.dropfiles, &formats);
}

std::string readDosSettings(const std::string& value, DoorEntry& entry) {
    entry.dosSettings = platform::wordsOf(value);
    for (const std::string& setting : entry.dosSettings) {
        if (std::string why = dosSettingProblem(setting); !why.empty()) {
            return why;
        }
    }
    return "";
}

std::string readMaxNodes(const std::string& value, DoorEntry& entry) {
    // The order matters: std::stoi runs only on one to three digits, so it can neither throw nor
    // overflow. Zero is refused because a maxNodes of 0 stands for no limit; "007" is read as 7.
    if (value.empty() || value.size() > 3 ||
        value.find_first_not_of("0123456789") != std::string::npos || std::stoi(value) == 0) {
        return "'" + value + "' is not 1 to 999 nodes";
    }
    entry.maxNodes = std::stoi(value);
    return "";
}

std::string readErrors(const std::string& value, DoorEntry& entry) {
    const std::optional<std::size_t> i = choiceOf(value, kErrorsWords);
    if (!i) {
        return "'" + value + "' is not log, screen or null";
    }
    entry.errors = *i == 0 ? DoorErrors::Log : *i == 1 ? DoorErrors::Screen : DoorErrors::Null;
    return "";
}

std::string readVia(const std::string& value, DoorEntry& entry) {
    // Parsed into a local first, so that remoteKeys.via is set only by a value that parsed;
    // remoteProblem takes a set via as leave to use the ssh keys.
    SshTunnel tunnel;
    if (std::string why = parseVia(value, &tunnel); !why.empty()) {
        return why;
    }
    entry.remoteKeys.via = tunnel;
    return "";
}

std::string readConnectTimeout(const std::string& value, DoorEntry& entry) {
    // As in readMaxNodes, the length and digit tests come before std::stoi and keep it from
    // throwing. "300" passes and "301" does not.
    if (value.empty() || value.size() > 3 ||
        value.find_first_not_of("0123456789") != std::string::npos || std::stoi(value) < 1 ||
        std::stoi(value) > 300) {
        return "'" + value + "' is not 1 to 300 seconds";
    }
    entry.remoteKeys.connectSeconds = std::stoi(value);
    return "";
}

// The keys of a door's entry.
enum class Key : std::uint8_t {
    Command,
    Mode,
    Dropfile,
    DropfileDir,
    Lower,
    Charset,
    CallerCharset,
    TimeLimit,
    Idle,
    Stall,
    Dos,
    DosSettings,
    SocketDoor,
    MaxNodes,
    BusyMessage,
    UnavailableMessage,
    StateFallback,
    Stderr,
    Quiet,
    RemoteText, // taken as written, into the key's field
    Via,
    ConnectTimeout,
    RemoteFailedMessage,
};

// What a run does when its database state cannot be reached: refuse, or
// take a slot on this machine alone.
constexpr std::string_view kStateFallbacks[] = {"none", "local"};

// A bad word leaves fallback empty, and an empty optional equals no string, so localFallback is
// then false, as it is for "none". oneOf lowers the word, so "LOCAL" matches too.
std::string readStateFallback(const std::string& value, DoorEntry& entry) {
    std::optional<std::string> fallback;
    std::string why = oneOf(value, kStateFallbacks, &fallback);
    entry.localFallback = fallback == std::string("local");
    return why;
}

// Reads a key's value into the entry: "" or what is wrong.
std::string readKey(Key key, const std::string& value, DoorEntry& entry) {
    switch (key) {
    case Key::Command:
        return readCommand(value, entry);
    case Key::Mode:
        return readMode(value, entry);
    case Key::Dropfile:
        return readDropfiles(value, entry);
    case Key::DropfileDir:
        entry.dropfileDir = textValue(value);
        // Reached with a pair of quotes around nothing, which textValue strips to an empty text.
        // The run would otherwise put "/" and the file's name after it, and so write to the root
        // directory.
        return entry.dropfileDir->empty() ? "an empty directory" : "";
    case Key::Lower:
        return flag(value, &entry.lower);
    case Key::Charset:
        return oneOf(value, kDoorCharsets, &entry.charset);
    case Key::CallerCharset:
        return oneOf(value, kCallerCharsets, &entry.callerCharset);
    case Key::TimeLimit:
        return minutes(value, true, &entry.timeLimit);
    case Key::Idle:
        return minutes(value, false, &entry.idle);
    case Key::Stall:
        return minutes(value, false, &entry.stall);
    case Key::Dos:
        return flag(value, &entry.dos);
    case Key::DosSettings:
        return readDosSettings(value, entry);
    case Key::SocketDoor:
        return flag(value, &entry.socketDoor);
    case Key::MaxNodes:
        return readMaxNodes(value, entry);
    case Key::BusyMessage:
        entry.busyMessage = textValue(value);
        return "";
    case Key::UnavailableMessage:
        entry.unavailableMessage = textValue(value);
        return "";
    case Key::StateFallback:
        return readStateFallback(value, entry);
    case Key::Stderr:
        return readErrors(value, entry);
    case Key::Quiet:
        return flag(value, &entry.quiet);
    case Key::RemoteText:
        // Does nothing, because entryProblem stores these keys through their remoteText pointer
        // and does not call readKey for them. A RemoteText row without that pointer would lose its
        // value silently.
        return "";
    case Key::Via:
        return readVia(value, entry);
    case Key::ConnectTimeout:
        return readConnectTimeout(value, entry);
    case Key::RemoteFailedMessage:
        entry.remoteKeys.failedMessage = textValue(value);
        return "";
    }
    return "";
}

// A key: how it is read, or for a remote door's text (taken as written) its
// field; a remote door's key is noted, so that a local door with one is an
// error. The names are held in the table, not pointed to, so that the
// loader has nothing to fix in it at every start.
struct KeyName {
    // Room for 23 characters and the closing zero; the longest name now, remote-failed-message,
    // takes 21. A name that does not fit is a compile error.
    char key[24];
    Key read;
    bool remoteOnly = false;
    // Names a field of RemoteLaunch without an object; entryProblem applies it to the entry's
    // remoteKeys. Null means that readKey handles the key.
    std::string RemoteLaunch::*remoteText = nullptr;
};
constexpr KeyName kKeys[] = {
    {"command", Key::Command},
    {"mode", Key::Mode},
    {"dropfile", Key::Dropfile},
    {"dropfile-dir", Key::DropfileDir},
    {"lower", Key::Lower},
    {"charset", Key::Charset},
    {"caller-charset", Key::CallerCharset},
    {"time-limit", Key::TimeLimit},
    {"idle", Key::Idle},
    {"stall", Key::Stall},
    {"dos", Key::Dos},
    {"dos-settings", Key::DosSettings},
    {"socket-door", Key::SocketDoor},
    {"max-nodes", Key::MaxNodes},
    {"busy-message", Key::BusyMessage},
    {"unavailable-message", Key::UnavailableMessage},
    {"state-fallback", Key::StateFallback},
    {"stderr", Key::Stderr},
    {"quiet", Key::Quiet},
    {"server-user", Key::RemoteText, true, &RemoteLaunch::serverUser},
    {"client-user", Key::RemoteText, true, &RemoteLaunch::clientUser},
    {"term", Key::RemoteText, true, &RemoteLaunch::term},
    {"tag", Key::RemoteText, true, &RemoteLaunch::tag},
    {"via", Key::Via, true},
    {"ssh-key", Key::RemoteText, true, &RemoteLaunch::sshKey},
    {"ssh-known-hosts", Key::RemoteText, true, &RemoteLaunch::knownHosts},
    {"connect-timeout", Key::ConnectTimeout, true},
    {"remote-failed-message", Key::RemoteFailedMessage, true},
};

std::string keyList() {
    std::string list;
    for (const KeyName& k : kKeys) {
        list += (list.empty() ? "" : ", ") + std::string(k.key);
    }
    return list;
}

// A door's name names its lock files too: letters, digits, '-', '_', '.'.
bool isDoorName(std::string_view name) {
    // Refusing a leading dot also rules out "." and "..". With '/' outside the permitted
    // characters, a name stays a single path component wherever a file is named after it.
    if (name.empty() || name.size() > 64 || name.front() == '.') {
        return false;
    }
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
        if (!ok) {
            return false;
        }
    }
    return true;
}

// A remote door's URL and keys checked together: "" or what is wrong; a
// local door's remote key is named at its own line (*line), the rest at the
// command's.
std::string remoteProblem(DoorEntry& entry, int* line) {
    // *line is moved even when no remote key was given and remoteKeyLine is still 0; the caller
    // looks at it only when a message comes back.
    if (!looksRemote(entry.command[0])) {
        *line = entry.remoteKeyLine;
        return entry.remoteKey.empty()
                   ? ""
                   : entry.remoteKey + ": a key for remote doors only (rlogin://, telnet://)";
    }
    // Works on a copy, which gains the URL's parts and is checked as a whole, while entry.remote
    // stays unset until the end.
    RemoteLaunch remote = entry.remoteKeys;
    if (std::string why = parseRemoteUrl(entry.command[0], &remote.door); !why.empty()) {
        return "command: " + why;
    }
    if (entry.command.size() > 1) {
        return "command: a remote door takes no words after its URL";
    }
    if (entry.dos || entry.socketDoor) {
        return "a remote door is neither dos nor socket-door";
    }
    if (remote.door.protocol == RemoteDoor::Protocol::Telnet &&
        (!remote.serverUser.empty() || !remote.clientUser.empty() || !remote.term.empty())) {
        return "server-user, client-user and term are rlogin's: a telnet door has none";
    }
    if ((!remote.sshKey.empty() || !remote.knownHosts.empty()) && !remote.via) {
        return "ssh-key and ssh-known-hosts go with via = ssh:...";
    }
    for (const auto& [key, value] :
         {std::pair<const char*, const std::string*>{"server-user", &remote.serverUser},
          {"client-user", &remote.clientUser},
          {"term", &remote.term}}) {
        if (std::string why = remoteFieldProblem(*value); !why.empty()) {
            return std::string(key) + ": " + why;
        }
    }
    // Set only after every check has passed. A remote entry with a fault therefore has no remote
    // value, and runNamedDoor gives its caller the unavailable text as for a local door.
    entry.remote = remote;
    return "";
}

std::string at(const std::string& path, int line, const std::string& what) {
    return path + ":" + std::to_string(line) + ": " + what;
}

// Reads one section into *entry: "" or what is wrong with it, at its line.
std::string entryProblem(const IniSection& section, const std::string& path, DoorEntry* out) {
    // The entry is filled as the keys are read, and the first fault ends the reading: keys above
    // it stay stored, those below are not seen. A run uses the unavailable-message and stderr
    // settings even of a broken entry, so their place in the section counts.
    DoorEntry& entry = *out;
    if (!isDoorName(section.name)) {
        return at(path, section.line,
                  "[" + section.name + "]: a door's name is letters, digits, '-', '_' and '.'");
    }
    for (const IniEntry& value : section.entries) {
        const KeyName* known = nullptr;
        for (const KeyName& k : kKeys) {
            known = known == nullptr && sameKey(k.key, value.key) ? &k : known;
        }
        if (known == nullptr) {
            return at(path, value.line,
                      "'" + value.key + "' is not a key of a door (" + keyList() + ")");
        }
        if (known->remoteText != nullptr) {
            entry.remoteKeys.*known->remoteText = textValue(value.value);
        } else if (std::string why = readKey(known->read, value.value, entry); !why.empty()) {
            return at(path, value.line, std::string(known->key) + ": " + why);
        }
        if (known->remoteOnly && entry.remoteKey.empty()) {
            entry.remoteKey = known->key;
            entry.remoteKeyLine = value.line;
        }
    }
    // Must come before remoteProblem, which reads command[0]: a command key that got this far has
    // at least one word, by readCommand's check.
    if (findEntry(section, "command") == nullptr) {
        return at(path, section.line, "[" + section.name + "] has no command");
    }
    int line = findEntry(section, "command")->line;
    if (std::string why = remoteProblem(entry, &line); !why.empty()) {
        return at(path, line, why);
    }
    return "";
}

} // namespace

std::string cataloguePath(const std::optional<std::string>& option) {
    // An option that was given wins even when it is empty, whereas an empty variable counts as not
    // set and falls through to the default.
    if (option) {
        return *option;
    }
    const char* variable = platform::getVariable("QUENDAL_CATALOGUE");
    return variable != nullptr && *variable != '\0' ? variable : kDefaultCatalogue;
}

std::string readCatalogue(std::string_view text, const std::string& path, Catalogue* catalogue) {
    catalogue->path = path;
    // Emptied first, so that a Catalogue used again holds nothing of an earlier reading, and holds
    // no doors at all when the syntax is wrong.
    catalogue->doors.clear();
    IniFile file;
    if (const IniProblem problem = readIni(text, &file); problem.line != 0) {
        return at(path, problem.line, problem.what);
    }
    for (const IniSection& section : file.sections) {
        DoorEntry entry;
        entry.name = section.name;
        entry.line = section.line;
        entry.problem = entryProblem(section, path, &entry);
        // 0 here can only mean that max-nodes was not given, since readMaxNodes refuses it. A DOS
        // door with max-nodes = 4 keeps its 4.
        if (entry.problem.empty() && entry.maxNodes == 0 && entry.dos) {
            entry.maxNodes = 1; // a DOS door keeps its data as if it had the machine
        }
        // Broken entries are kept too, with name and line already set, so that findDoor still
        // finds them and a run can say what is wrong rather than that there is no such door.
        catalogue->doors.push_back(std::move(entry));
    }
    return "";
}

std::size_t brokenEntries(const Catalogue& catalogue) {
    std::size_t broken = 0;
    for (const DoorEntry& door : catalogue.doors) {
        broken += door.problem.empty() ? 0U : 1U;
    }
    return broken;
}

std::string loadCatalogue(const std::string& path, Catalogue* catalogue) {
    const std::optional<std::string> text = platform::readWholeFile(path.c_str());
    // This message has no line number, and the catalogue is left as it was, because readCatalogue
    // has not been called yet.
    if (!text) {
        return "cannot read the catalogue " + path;
    }
    return readCatalogue(*text, path, catalogue);
}

// The pointer leads into catalogue.doors, so it holds only while that vector lives and is not
// changed. The first match wins.
const DoorEntry* findDoor(const Catalogue& catalogue, std::string_view name) {
    for (const DoorEntry& door : catalogue.doors) {
        if (sameKey(door.name, name)) {
            return &door;
        }
    }
    return nullptr;
}
