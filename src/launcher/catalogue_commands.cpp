#include "launcher/catalogue_commands.h"

#include "dos/emulator_setup.h"
#include "dropfile/place.h"
#include "hostrec/record_file.h"
#include "launcher/door_plan.h"
#include "launcher/dos_launch.h"
#include "launcher/environment_mode.h"
#include "launcher/exit_status.h"
#include "launcher/node_lock.h"
#include "launcher/parameter_mode.h"
#include "launcher/remote_inf_mode.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "platform/file.h"
#include "platform/log.h"
#include "platform/process.h"
#include "util/ini.h"
#include "util/json.h"
#include "util/text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <utility>

const char kCommandsUsage[] =
    "Usage: quendal [--catalogue FILE] [--state-dir DIR] [--log=...] [--status=...] run NAME\n"
    "       quendal [--catalogue FILE] check NAME | doors check\n"
    "       quendal [--state-dir DIR] who [--json]\n"
    "       quendal stats [--since YYYY-MM-DD] [--door NAME] [--json] LOGFILE\n";

const CommandOption kCommandOptions[3] = {
    {"--json", "who, stats: as JSON"},
    {"--since YYYY-MM-DD", "stats: from that day on"},
    {"--door NAME", "stats: that door alone"},
};

namespace {

// Returns the status as well, so that a caller can report and leave in one statement.
int usageProblem(const std::string& what) {
    platform::errorWrite("quendal: " + what + "\n" + kCommandsUsage);
    return kExitFailure;
}

// Nothing is looked up or tidied: in /bbs/node1, "drop/DOOR.SYS" becomes
// "/bbs/node1/drop/DOOR.SYS", and a "." or ".." stays in the path.
std::string absolute(const std::string& path) {
    return !path.empty() && path[0] == '/' ? path : platform::currentDirectory() + "/" + path;
}

// The minutes a door is told: its time limit where it has one, else what
// the record leaves the caller.
int doorMinutes(const std::optional<RelaySettings>& relay, const PcboardRecord& record) {
    // Both the drop files and the {minutes} placeholder take their value from here, so a door is
    // told the same time in either way. launch.relay has to be filled before.
    return relay && relay->timeLimit ? *relay->timeLimit : minutesLeftReading(record);
}

// The entry's drop files, written before the door starts: "" or the line
// that says why one could not be. A socket door's DOOR32.SYS waits for its
// socket (the relay writes it).
std::string writeEntryDropfiles(const DoorEntry& door, LaunchContext& launch) {
    DropfileSettings settings;
    settings.nodeDirectory = platform::currentDirectory();
    settings.minutes = doorMinutes(launch.relay, launch.record);
    const DropfileValues values = dropfileValues(launch.record, settings);
    std::vector<DropfileChoice> formats;
    // The names passed this same check when the catalogue was read; here the formats themselves
    // are wanted.
    if (std::string why = chooseFormats(door.dropfiles, &formats); !why.empty()) {
        return why;
    }
    for (const DropfileChoice& format : formats) {
        // Only the directory is noted, for the relay, and the loop goes on. The file is therefore
        // not the one {dropfile} names, even when it comes first in the list.
        if (door.socketDoor && std::strcmp(format.format->key, "door32.sys") == 0) {
            launch.door32Dir = door.dropfileDir.value_or(".");
            continue;
        }
        const std::string name = dropfileName(format, values, door.lower);
        if (std::string why = placeDropfile(writeDropfile(*format.format, values), name,
                                            door.dropfileDir, door.lower, kRecordFileName);
            !why.empty()) {
            // Files already placed before this one stay where they are.
            return why;
        }
        // {dropfile} is the first file written here; later ones do not replace it. If none is
        // written it stays empty, and expandPlaceholders then leaves the word as it stands.
        if (launch.placeholders.dropfile.empty()) {
            launch.placeholders.dropfile =
                absolute(door.dropfileDir ? *door.dropfileDir + "/" + name : name);
        }
    }
    return "";
}

int runNamed(LaunchOptions options, const std::string& name) {
    RunLog log = runLogFor(options.log ? options.log->c_str() : nullptr);
    if (!log.where.empty()) {
        log.nodeDir = platform::currentDirectory();
        log.door = name;
        log.entry = name;
        log.mode = "run";
    }
    const std::string path = cataloguePath(options.catalogue);
    Catalogue catalogue;
    if (std::string why = loadCatalogue(path, &catalogue); !why.empty()) {
        platform::errorWrite("quendal: " + why + "\n");
        logDidNotRun(log, why);
        return kExitFailure;
    }
    const DoorEntry* door = findDoor(catalogue, name);
    if (door == nullptr) {
        const std::string why = "no door " + name + " in " + path;
        platform::errorWrite("quendal: " + why + "\n");
        logDidNotRun(log, why);
        return kExitDidNotRun;
    }
    log.entry = door->name;
    PcboardRecord record{};
    if (readRecord(record) != 0) {
        const std::string why = "PCBOARD.SYS not available in " + platform::currentDirectory();
        platform::errorWrite("quendal: " + why + "\n");
        logDidNotRun(log, why);
        return kExitFailure;
    }
    applyEntry(*door, &options);
    if (door->remote) {
        options.remote = door->remote->door.url;
    }
    options.status = "detailed"; // every ending has its status here
    LaunchContext launch = launchContextFor(options, record, "", std::move(log));
    launch.log.mode = door->mode.empty() ? "none" : door->mode;
    if (std::string why = relaySettingsFor(options, record, &launch.relay); !why.empty()) {
        platform::errorWrite("quendal: " + door->name + ": " + why + "\n");
        return endBeforeDoor(launch, why, kExitFailure);
    }
    const Occupant me{launch.profile.nodeNumber, trimmedEnd(launch.profile.fullName), door->name,
                      logTime(), std::to_string(platform::processId())};
    // Held until the door's group is gone: the end of this function.
    PlaceAttempt place = takeDoorPlace(stateDirectory(options.stateDir), *door, me);
    if (place.result == PlaceAttempt::Result::Failed) {
        platform::errorWrite("quendal: " + place.error + "\n");
        return endBeforeDoor(launch, place.error, kExitFailure);
    }
    if (place.result == PlaceAttempt::Result::Busy) {
        std::string who;
        for (const Occupant& o : place.inDoor) {
            who += (who.empty() ? "" : ", ") + o.caller + " on node " + o.node;
        }
        platform::consoleWrite(busyText(*door, place.inDoor));
        (void)platform::consoleFlush();
        logBusy(launch.log, who);
        return kExitBusy;
    }
    if (!place.place.warning.empty()) {
        platform::errorWrite("quendal: " + place.place.warning + "\n");
        logNote(launch.log, "warning", place.place.warning);
    }
    launch.placeholders.node = launch.profile.nodeNumber;
    launch.placeholders.nodedir = platform::currentDirectory();
    launch.placeholders.minutes = std::to_string(doorMinutes(launch.relay, record));
    launch.placeholders.firstname = trimmedEnd(launch.profile.firstName);
    if (std::string why = writeEntryDropfiles(*door, launch); !why.empty()) {
        platform::errorWrite("quendal: " + why + "\n");
        return endBeforeDoor(launch, why, kExitFailure);
    }
    launch.childPath = expandPlaceholders(door->command[0], launch.placeholders);
    launch.remote = door->remote;
    launch.log.door = launch.childPath;
    launch.doorArguments.assign(door->command.begin() + 1, door->command.end());
    launch.errors = door->errors;
    launch.dosSettings = door->dosSettings;
    std::string mode = door->mode;
    switch (modeOf(mode.c_str())) {
    case Mode::RemoteInf:
        return runRemoteInfMode(launch);
    case Mode::Environment:
        return runEnvironmentMode(launch, mode.data());
    case Mode::Parameters:
        return runParameterMode(launch);
    case Mode::None:
        break;
    }
    if (!requireDoor(launch)) {
        return endBeforeDoor(launch, "no such door", kExitDidNotRun);
    }
    showCallerBanner(launch);
    return runDoor(launch, "");
}

// Fills up but never cuts: padded("12", 5) adds three blanks, while a longer text keeps its length
// and pushes the columns after it to the right.
std::string padded(std::string text, std::size_t width) {
    text.resize(std::max(text.size(), width), ' ');
    return text;
}

int who(const LaunchOptions& options, bool json) {
    const std::vector<Occupant> found = occupants(stateDirectory(options.stateDir));
    std::string out;
    if (json) {
        out = "[";
        for (const Occupant& o : found) {
            // out starts as "[", so a size above 1 means that an object is already there and a
            // comma is due. With nobody in a door the result is "[]", where the table prints
            // nothing at all.
            out += std::string(out.size() > 1 ? ",\n " : "") + "{\"node\": " + jsonString(o.node) +
                   ", \"caller\": " + jsonString(o.caller) + ", \"door\": " + jsonString(o.door) +
                   ", \"since\": " + jsonString(o.since) + ", \"pid\": " + jsonString(o.pid) + "}";
        }
        out += "]\n";
    } else if (!found.empty()) {
        out = "NODE  CALLER                     DOOR              SINCE                 PID\n";
        for (const Occupant& o : found) {
            // Escaped before it is padded, so that the width counts the characters really printed.
            out += padded(o.node, 5) + " " + padded(escaped(o.caller), 26) + " " +
                   padded(escaped(o.door), 17) + " " + padded(o.since, 21) + " " + o.pid + "\n";
        }
    }
    platform::consoleWrite(out);
    return kExitSuccess;
}

// "" when a run can take its locks in state: the folders there writable, or
// state made where it is missing.
std::string stateProblem(const std::string& state) {
    // With no state directory yet, the question is whether it could be made, and there are no
    // folders in it to look at.
    if (!platform::pathExists(state.c_str())) {
        return platform::replaceProblem(state);
    }
    for (const std::string& folder : {state, state + "/nodes", state + "/doors"}) {
        // The state directory is tested in any case, the two folders only where they exist: a
        // missing one would be made inside state. The name .lock only stands for some file there.
        if (folder == state || platform::pathExists(folder.c_str())) {
            if (std::string why = platform::replaceProblem(folder + "/.lock"); !why.empty()) {
                return why;
            }
        }
    }
    return "";
}

// What keeps a door of this system from starting: the program, the
// emulator for a DOS door, the interpreter.
void programProblems(const DoorEntry& door, const std::string& program,
                     std::vector<std::string>* out) {
    std::vector<std::string>& problems = *out;
    std::vector<std::string> matches;
    // The search in any case runs only when the exact path is missing, because || stops at the
    // first true side. It counts only with exactly one match: with GAME.EXE and game.exe both
    // there for Game.exe, the door is reported as not there.
    const bool present = platform::pathExists(program.c_str()) ||
                         (matches = platform::matchCaseBlind(program)).size() == 1;
    const std::string found = matches.size() == 1 ? matches[0] : program;
    if (!present) {
        problems.push_back("the door " + program + " is not there");
    } else if (door.dos) {
        // Without a '/' rfind gives npos, and npos + 1 is 0, so the whole of found is taken as the
        // name.
        if (std::string why = doorNameProblem(found.substr(found.rfind('/') + 1)); !why.empty()) {
            problems.push_back("the DOS door " + found + ": " + why);
        }
        if (platform::findProgram("dosbox").empty()) {
            problems.push_back("a DOS door needs dosbox, which is not installed");
        }
        if (dosDriverPath().empty()) {
            problems.push_back("a DOS door needs QFOSSIL.COM, which is not installed");
        }
    } else if (isDosProgram(found)) {
        // Asked before the test for execution, so that a DOS program gets the advice about dos =
        // yes and not a remark about its permissions.
        problems.push_back("the door " + found + " is a DOS program: dos = yes runs it");
    } else if (!platform::mayExecute(found.c_str()) && !platform::runsDosPrograms()) {
        problems.push_back("the door " + found + " is not executable");
    }
    if (!door.dos) {
        // Only a door that is not a DOS door needs the interpreter: COMSPEC where it is set, else
        // the platform's default, which may be missing too.
        const char* interpreter = platform::getVariable("COMSPEC");
        interpreter = interpreter != nullptr ? interpreter : platform::defaultInterpreter();
        if (interpreter == nullptr) {
            problems.emplace_back("COMSPEC is not set");
        } else if (!platform::pathExists(interpreter) &&
                   platform::findProgram(interpreter).empty()) {
            problems.push_back(std::string("the interpreter ") + interpreter + " is not there");
        }
    }
}

// What keeps the door from running, one line each; nothing run or written.
std::vector<std::string> doorProblems(const DoorEntry& door, const LaunchOptions& global) {
    std::vector<std::string> problems;
    // A fresh copy for each door: with doors check, the settings of one door would otherwise stay
    // in force for the next.
    LaunchOptions options = global;
    applyEntry(door, &options);
    PcboardRecord record{};
    const bool haveRecord = readRecord(record) == 0;
    // A missing record is one problem among others. The checks go on with the zeroed record, and
    // those that need real values ask haveRecord first.
    if (!haveRecord) {
        problems.push_back("PCBOARD.SYS is not readable in " + platform::currentDirectory());
    }
    std::optional<RelaySettings> relay;
    if (std::string why = relaySettingsFor(options, record, &relay); !why.empty()) {
        problems.push_back(why);
    }
    for (const std::string& word : door.command) {
        // Only a socket door has a socket to name, and elsewhere the placeholder would reach the
        // door as plain text.
        if (!door.socketDoor && word.find("{socket}") != std::string::npos) {
            problems.push_back("{socket} is for a socket door (socket-door = yes)");
        }
    }
    if (door.remote) {
        // Nothing is connected: what the run would need here.
        const RemoteLaunch& r = *door.remote;
        if (r.via && platform::findProgram("ssh").empty()) {
            problems.emplace_back("via = ssh: needs ssh, which is not installed");
        }
        if (!r.sshKey.empty()) {
            if (std::string why = platform::privateFileProblem(r.sshKey); !why.empty()) {
                problems.push_back("ssh-key: " + why);
            }
        }
        // The file is read whole just to learn whether it can be; its contents are dropped.
        if (!r.knownHosts.empty() && !platform::readWholeFile(r.knownHosts.c_str())) {
            problems.push_back("ssh-known-hosts: cannot read " + r.knownHosts);
        }
    }
    if (!door.remote) {
        // Only the node and its directory are filled in, with node 1 assumed when there is no
        // record. Any other placeholder in the door's path stays as written and is looked for
        // under that name.
        Placeholders values;
        values.nodedir = platform::currentDirectory();
        values.node = haveRecord ? buildCallerProfile(record).nodeNumber : "1";
        programProblems(door, expandPlaceholders(door.command[0], values), &problems);
    }
    if (std::string why = stateProblem(stateDirectory(options.stateDir)); !why.empty()) {
        problems.push_back("the state directory: " + why);
    }
    std::vector<std::string> files;
    // This mode hands the door a REMOTE.INF, so that file must be replaceable as well.
    if (door.mode == "/F") {
        const platform::DosName name = platform::resolveDosName("REMOTE.INF");
        files.push_back(name.name);
    }
    // The names of drop files are made from the caller's values, so without a record they cannot
    // be worked out and are left out.
    if (haveRecord && !door.dropfiles.empty()) {
        std::vector<DropfileChoice> formats;
        (void)chooseFormats(door.dropfiles, &formats);
        // The settings keep their defaults because the values serve only to build names here;
        // nothing is written.
        DropfileSettings settings;
        const DropfileValues dropValues = dropfileValues(record, settings);
        for (const DropfileChoice& format : formats) {
            const std::string name = dropfileName(format, dropValues, door.lower);
            std::string at = door.dropfileDir ? *door.dropfileDir + "/" + name : name;
            const std::vector<std::string> variants = platform::matchCaseBlind(at);
            // Unless the door wants lower case, a single existing file that differs only in case
            // is the one tested. With none or several, it is the name as built.
            files.push_back(!door.lower && variants.size() == 1 ? variants[0] : at);
        }
    }
    for (const std::string& file : files) {
        if (std::string why = platform::replaceProblem(file); !why.empty()) {
            problems.push_back(why);
        }
    }
    return problems;
}

// name is nullptr for all doors of the catalogue. A catalogue that does not load ends the check
// before any door is looked at.
int check(const LaunchOptions& options, const std::string* name) {
    Catalogue catalogue;
    if (std::string why = loadCatalogue(cataloguePath(options.catalogue), &catalogue);
        !why.empty()) {
        platform::errorWrite("quendal: " + why + "\n");
        return kExitFailure;
    }
    // Pointers into catalogue.doors, which must not change while they are in use.
    std::vector<const DoorEntry*> doors;
    if (name != nullptr) {
        const DoorEntry* door = findDoor(catalogue, *name);
        if (door == nullptr) {
            platform::errorWrite("quendal: no door " + *name + " in " + catalogue.path + "\n");
            return kExitFailure;
        }
        doors.push_back(door);
    } else {
        for (const DoorEntry& door : catalogue.doors) {
            doors.push_back(&door);
        }
    }
    int status = kExitSuccess;
    for (const DoorEntry* door : doors) {
        const std::vector<std::string> problems = doorProblems(*door, options);
        for (const std::string& problem : problems) {
            platform::errorWrite("quendal: " + door->name + ": " + problem + "\n");
        }
        if (problems.empty()) {
            platform::consoleWrite(door->name + ": ready\n");
        }
        // Once a door has failed the status stays a failure, but the doors after it are still
        // checked and reported. With no doors at all it stays a success.
        status = problems.empty() ? status : kExitFailure;
    }
    return status;
}

// One door's figures from the log.
struct DoorFigures {
    // Doors really started: an ending of did-not-run or busy is counted in outcomes alone, so the
    // outcomes can add up to more than runs.
    long runs = 0, longRuns = 0;
    double seconds = 0;
    // A set, so that a caller who comes back counts once.
    std::set<std::string> callers;
    std::string last;
    std::map<std::string, long> outcomes;
};

// at is the index of the first word after the command. Options and the log file may come in any
// order.
int stats(int argc, char** argv, int at) {
    std::string since, door, file;
    bool json = false;
    for (int i = at; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option that is the last word has no value to take; it falls through to the test for
        // "--" below and is reported there.
        if ((arg == "--since" || arg == "--door") && i + 1 < argc) {
            (arg == "--since" ? since : door) = argv[++i];
        } else if (arg == "--json") {
            // A second word that is not an option is an error too: one log file is read at a time.
            json = true;
        } else if (arg.rfind("--", 0) == 0 || !file.empty()) {
            return usageProblem("stats: '" + arg + "' is not one of its options");
        } else {
            file = arg;
        }
    }
    if (file.empty()) {
        return usageProblem("stats needs the log file that --log=FILE writes");
    }
    // logStats compares the day as text with the first ten characters of a line's time, so it
    // needs the same fixed form, dashes included.
    if (!since.empty() && (since.size() != 10 || since[4] != '-' || since[7] != '-')) {
        return usageProblem("stats: --since '" + since + "' is not YYYY-MM-DD");
    }
    const std::optional<std::string> text = platform::readWholeFile(file.c_str());
    if (!text) {
        platform::errorWrite("quendal: cannot read the log " + file + "\n");
        return kExitFailure;
    }
    platform::consoleWrite(logStats(*text, since, door, json));
    return kExitSuccess;
}

} // namespace

void applyEntry(const DoorEntry& door, LaunchOptions* options) {
    for (auto [from, to] : {std::pair{&door.charset, &options->charset},
                            {&door.callerCharset, &options->callerCharset},
                            {&door.timeLimit, &options->timeLimit},
                            {&door.idle, &options->idle},
                            {&door.stall, &options->stall}}) {
        // The entry fills only what the command line left open: with a charset given there, the
        // door's own is ignored.
        if (*from && !*to) {
            *to = *from;
        }
    }
    // The flags are joined with "or", so the command line can turn one on but cannot turn off what
    // the entry asks for.
    options->dos = options->dos || door.dos;
    options->socketDoor = options->socketDoor || door.socketDoor;
    options->quiet = options->quiet || door.quiet;
}

std::string logStats(std::string_view log, const std::string& since, const std::string& door,
                     bool json) {
    std::map<std::string, DoorFigures> doors;
    std::string_view line;
    while (takeLine(&log, &line)) {
        std::map<std::string, std::string> f;
        for (auto& [key, value] : logfmtFields(line)) {
            f.emplace(std::move(key), std::move(value));
        }
        if (f["event"] != "end" || (!since.empty() && f["time"].substr(0, 10) < since)) {
            continue;
        }
        // A catalogue's door by its name, a door line's by its path.
        const std::string name = f.count("entry") != 0 ? f["entry"] : f["door"];
        if (name.empty() || (!door.empty() && !sameKey(name, door))) {
            continue;
        }
        DoorFigures& figures = doors[name];
        const std::string outcome = f["outcome"];
        ++figures.outcomes[outcome.empty() ? "unknown" : outcome];
        if (outcome == "did-not-run" || outcome == "busy") {
            continue;
        }
        const double seconds = std::strtod(f["seconds"].c_str(), nullptr);
        ++figures.runs;
        figures.longRuns += seconds >= 45 ? 1 : 0;
        figures.seconds += seconds > 0 ? seconds : 0;
        if (!f["caller"].empty()) {
            figures.callers.insert(f["caller"]);
        }
        figures.last = std::max(figures.last, f["time"]);
    }
    std::string out = json ? "[" : "";
    if (!json && !doors.empty()) {
        out = "DOOR              RUNS  45S+  MINUTES  CALLERS  LAST RUN              OUTCOMES\n";
    }
    for (const auto& [name, figures] : doors) {
        char minutes[32];
        (void)std::snprintf(minutes, sizeof minutes, "%.1f", figures.seconds / 60);
        std::string outcomes;
        for (const auto& [outcome, count] : figures.outcomes) {
            if (json) {
                outcomes += std::string(outcomes.empty() ? "" : ", ") + jsonString(outcome) + ": " +
                            std::to_string(count);
            } else {
                outcomes += (outcomes.empty() ? "" : " ") + outcome + "=" + std::to_string(count);
            }
        }
        if (json) {
            out += std::string(out.size() > 1 ? ",\n " : "") + "{\"door\": " + jsonString(name) +
                   ", \"runs\": " + std::to_string(figures.runs) +
                   ", \"runs-45s\": " + std::to_string(figures.longRuns) +
                   ", \"minutes\": " + minutes +
                   ", \"callers\": " + std::to_string(figures.callers.size()) +
                   ", \"last\": " + jsonString(figures.last) + ", \"outcomes\": {" + outcomes +
                   "}}";
            continue;
        }
        out += padded(escaped(name), 17) + " " + padded(std::to_string(figures.runs), 5) + " " +
               padded(std::to_string(figures.longRuns), 5) + " " + padded(minutes, 8) + " " +
               padded(std::to_string(figures.callers.size()), 8) + " " +
               padded(figures.last.empty() ? "-" : figures.last, 21) + " " + outcomes + "\n";
    }
    return json ? out + "]\n" : out;
}

// Must have answered true before runCatalogueCommand is called, which reads argv[first] without
// looking at argc.
bool isCatalogueCommand(int argc, char** argv, int first) {
    if (first >= argc) {
        return false;
    }
    const std::string_view word = argv[first];
    if (word != "run" && word != "who" && word != "stats" && word != "check" && word != "doors") {
        return false;
    }
    // A mode argument after the word means a door that happens to be called run or check, so "run
    // /F" is left to the ordinary command line. Upper case first, so that "/f" is seen as well.
    for (int i = first + 1; i < argc; ++i) {
        std::string upper = argv[i];
        upperAscii(upper);
        if (modeOf(upper.c_str()) != Mode::None) {
            return false; // a door of that name, on the design's command line
        }
    }
    return true;
}

int runCatalogueCommand(const LaunchOptions& options, int argc, char** argv, int first) {
    const std::string_view command = argv[first];
    // The number of words after the command; each branch tests it before it reads argv[first + 1].
    const int rest = argc - first - 1;
    if (command == "run") {
        return rest == 1 ? runNamed(options, argv[first + 1])
                         : usageProblem("run needs the name of one door");
    }
    if (command == "check") {
        if (rest != 1) {
            return usageProblem("check needs the name of one door");
        }
        const std::string name = argv[first + 1];
        return check(options, &name);
    }
    if (command == "doors") {
        return rest == 1 && std::strcmp(argv[first + 1], "check") == 0
                   ? check(options, nullptr)
                   : usageProblem("doors has one command: check");
    }
    if (command == "who") {
        // rest is compared first, so argv[first + 1] is read only when it is there. Any other word
        // leaves json false and ends in the usage text.
        const bool json = rest == 1 && std::strcmp(argv[first + 1], "--json") == 0;
        return rest == 0 || json ? who(options, json) : usageProblem("who takes only --json");
    }
    // stats is the only word left, since isCatalogueCommand lets just these five through.
    return stats(argc, argv, first + 1);
}
