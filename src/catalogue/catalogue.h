// The sysop's doors, one INI section each (doors.ini(5)): what `quendal run
// NAME` starts and how. Read and checked whole before anything runs, so that
// a typing error is a line number, not a door that half starts.
#pragma once

#include "launcher/door_command.h"
#include "launcher/remote_door.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct DoorEntry {
    std::string name; // the section's, as written
    int line = 0;     // the section's line
    // What is wrong with the entry, "path:line: what", or "". A broken entry
    // is refused by its runs and named by check; the others run.
    std::string problem;
    // The door and its own words, each word one parameter; the placeholders
    // ({node}, ...) still in them.
    std::vector<std::string> command;
    std::string mode; // a door line's mode argument ("/F", "/R", "/E:NN:AN"), "" for none
    std::vector<std::string> dropfiles; // format keys, checked
    std::optional<std::string> dropfileDir;
    bool lower = false;
    std::optional<std::string> charset, callerCharset, timeLimit, idle, stall;
    bool dos = false, socketDoor = false;
    // The launcher's own texts (banner, progress) to the log only: the
    // default of a catalogue's run, whose caller reads no sysop's text.
    bool quiet = true;
    std::vector<std::string> dosSettings; // "section.key=value", checked
    int maxNodes = 0;                     // 0: as many nodes as come
    std::optional<std::string> busyMessage;
    // What a caller is told when the run cannot start the door.
    std::optional<std::string> unavailableMessage;
    // state-fallback = local: with the state's database out of reach, a
    // slot in the local state directory rather than no run.
    bool localFallback = false;
    DoorErrors errors = DoorErrors::Log;
    // A door on another system (command = rlogin://... or telnet://...),
    // with its own keys; remoteKey names the first of them, for a door that
    // is not remote.
    std::optional<RemoteLaunch> remote;
    RemoteLaunch remoteKeys;
    std::string remoteKey;
    int remoteKeyLine = 0;
};

struct Catalogue {
    std::string path;
    std::vector<DoorEntry> doors;
};

// The catalogue's path: option, else QUENDAL_CATALOGUE, else the system's.
std::string cataloguePath(const std::optional<std::string>& option);
constexpr char kDefaultCatalogue[] = "/etc/quendal/doors.ini";

// Reads the catalogue's text (from path, for the messages): every section a
// door, every key known and its value valid. What an entry holds wrong is
// that entry's problem, the first one, named by its line; the others stand.
// Returns what no entry can own (the file's syntax, a key outside any
// section), which stops every run, or "".
[[nodiscard]] std::string readCatalogue(std::string_view text, const std::string& path,
                                        Catalogue* catalogue);

// How many of the catalogue's entries are broken.
std::size_t brokenEntries(const Catalogue& catalogue);

// Reads the file at path: "" or why not.
[[nodiscard]] std::string loadCatalogue(const std::string& path, Catalogue* catalogue);

// The entry named name, in any case, or nullptr.
const DoorEntry* findDoor(const Catalogue& catalogue, std::string_view name);
