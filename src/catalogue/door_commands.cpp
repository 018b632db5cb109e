#include "catalogue/door_commands.h"

#include "catalogue/node_lock.h"
#include "catalogue/state_database.h"
#include "dos/emulator_setup.h"
#include "dropfile/place.h"
#include "hostrec/record_file.h"
#include "launcher/child_launch.h"
#include "launcher/door_plan.h"
#include "launcher/dos_launch.h"
#include "launcher/exit_status.h"
#include "launcher/modes.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "platform/file.h"
#include "platform/line.h"
#include "platform/log.h"
#include "platform/owner_view.h"
#include "platform/process.h"
#include "util/database_uri.h"
#include "util/ini.h"
#include "util/text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

std::string absolute(const std::string& path) {
    return !path.empty() && path[0] == '/' ? path : platform::currentDirectory() + "/" + path;
}

// The minutes a door is told: its time limit where it has one, else what
// the record leaves the caller.
int doorMinutes(const std::optional<RelaySettings>& relay, const PcboardRecord& record) {
    return relay && relay->timeLimit ? *relay->timeLimit : minutesLeftReading(record);
}

// What is wrong with an entry that loads, in a way its run would only find
// out by passing the door a placeholder's own text: "" when nothing is.
std::string dropfilePlaceholderProblem(const DoorEntry& door) {
    if (door.dropfiles.empty()) {
        for (const std::string& word : door.command) {
            if (word.find("{dropfile}") != std::string::npos) {
                return "{dropfile} names no drop file: the entry has no dropfile key";
            }
        }
    }
    return "";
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
    if (std::string why = chooseFormats(door.dropfiles, &formats); !why.empty()) {
        return why;
    }
    for (const DropfileChoice& format : formats) {
        const std::string name = dropfileName(format, values, door.lower);
        if (door.socketDoor && std::strcmp(format.format->key, "door32.sys") == 0) {
            launch.door32Dir = door.dropfileDir.value_or(".");
            launch.door32Lower = door.lower;
            // Its path is known now; the relay writes it once the socket is.
            if (launch.entry.placeholders.dropfile.empty()) {
                launch.entry.placeholders.dropfile = absolute(*launch.door32Dir + "/" + name);
            }
            continue;
        }
        if (std::string why = placeDropfile(writeDropfile(*format.format, values), name,
                                            door.dropfileDir, door.lower, kRecordFileName);
            !why.empty()) {
            return why;
        }
        if (launch.entry.placeholders.dropfile.empty()) {
            launch.entry.placeholders.dropfile =
                absolute(door.dropfileDir ? *door.dropfileDir + "/" + name : name);
        }
    }
    return "";
}

} // namespace

namespace {

// What the caller is told of a run that could not start its door comes
// from its entry, when one was found.
struct EntryFacts {
    bool found = false, remote = false;
    DoorEntry forText; // its unavailable-message
};

// The door's run from the catalogue.
int startNamedDoor(LaunchOptions options, const std::string& name, EntryFacts* facts,
                   platform::ErrorsOffCallerLine& errors) {
    RunLog log = runLogFor(options.log ? options.log->c_str() : nullptr);
    const std::string state = stateDirectory(options.stateDir);
    // Started first, so that it loads and connects while the run gets ready;
    // it holds the slot until this function returns.
    DatabaseState database;
    if (isDatabaseUri(state)) {
        database = openDatabaseState(state);
        keepEndsIn(log, [&database, &name](const std::string& line) {
            return keepRunEnd(database.companion, name, line);
        });
    }
    if (!log.where.empty() || log.keep) {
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
    facts->found = true;
    facts->remote = door->remote.has_value();
    facts->forText.unavailableMessage = door->unavailableMessage;
    if (door->errors == DoorErrors::Screen) {
        errors.letThrough(); // the sysop chose the caller's screen for its errors
    }
    if (!door->problem.empty()) {
        platform::errorWrite("quendal: " + door->problem + "\n");
        logDidNotRun(log, door->problem);
        return kExitFailure;
    }
    if (const std::size_t broken = brokenEntries(catalogue); broken != 0) {
        logNote(log, "catalogue",
                std::to_string(broken) + (broken == 1 ? " entry" : " entries") + " of " + path +
                    " cannot run: doors check names them");
    }
    if (std::string why = dropfilePlaceholderProblem(*door); !why.empty()) {
        platform::errorWrite("quendal: " + door->name + ": " + why + "\n");
        logDidNotRun(log, why);
        return kExitFailure;
    }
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
    launch.refusalsToLog = true;
    launch.log.mode = door->mode.empty() ? "none" : door->mode;
    if (std::string why = relaySettingsFor(options, record, &launch.relay); !why.empty()) {
        platform::errorWrite("quendal: " + door->name + ": " + why + "\n");
        return endBeforeDoor(launch, why, kExitFailure);
    }
    const Occupant me{launch.profile.nodeNumber,
                      trimmedEnd(launch.profile.fullName),
                      door->name,
                      logTime(),
                      std::to_string(platform::processId()),
                      ""};
    // Held until the door's group is gone: the end of this function.
    PlaceAttempt place = isDatabaseUri(state) ? takeDatabasePlace(database, *door, me)
                                              : takeDoorPlace(state, *door, me);
    if (place.unreachable && door->localFallback) {
        const std::string local = localStateDirectory();
        const std::string why = place.error + "; the slot is taken in " + local + " instead";
        platform::errorWrite("quendal: " + why + "\n");
        logNote(launch.log, "state-fallback", why);
        place = takeDoorPlace(local, *door, me);
    } else if (place.unreachable) {
        platform::errorWrite("quendal: " + place.error + "\n");
        return endBeforeDoor(launch, place.error, kExitFailure);
    }
    if (place.result == PlaceAttempt::Result::Failed) {
        platform::errorWrite("quendal: " + place.error + "\n");
        return endBeforeDoor(launch, place.error, kExitFailure);
    }
    if (place.result == PlaceAttempt::Result::Busy) {
        std::string who;
        for (const Occupant& o : place.inDoor) {
            who += (who.empty() ? "" : ", ") + o.caller + " on node " + o.node +
                   (o.machine.empty() ? "" : " at " + o.machine);
        }
        platform::consoleWrite(forCaller(launch, busyText(*door, place.inDoor)));
        (void)platform::consoleFlush();
        logBusy(launch.log, who);
        return kExitBusy;
    }
    // The slot is the run's: a killed launcher's guardian keeps it until
    // the door's processes are gone.
    if (place.place.slot.held()) {
        launch.held.push_back(place.place.slot.handle());
    }
    if (place.result == PlaceAttempt::Result::Taken && isDatabaseUri(state) && !place.unreachable &&
        database.companion.running()) {
        launch.held.push_back(database.companion.lifeLine());
    }
    if (!place.place.warning.empty()) {
        platform::errorWrite("quendal: " + place.place.warning + "\n");
        logNote(launch.log, "warning", place.place.warning);
    }
    launch.entry.placeholders.node = launch.profile.nodeNumber;
    launch.entry.placeholders.nodedir = platform::currentDirectory();
    launch.entry.placeholders.minutes = std::to_string(doorMinutes(launch.relay, record));
    launch.entry.placeholders.firstname = trimmedEnd(launch.profile.firstName);
    if (std::string why = writeEntryDropfiles(*door, launch); !why.empty()) {
        platform::errorWrite("quendal: " + why + "\n");
        return endBeforeDoor(launch, why, kExitFailure);
    }
    launch.childPath = expandPlaceholders(door->command[0], launch.entry.placeholders);
    launch.remote = door->remote;
    launch.log.door = launch.childPath;
    launch.entry.words.assign(door->command.begin() + 1, door->command.end());
    launch.entry.errors = door->errors;
    launch.dos.settings = door->dosSettings;
    std::string mode = door->mode;
    if (const std::optional<int> status = runMode(launch, mode.data())) {
        return *status;
    }
    if (!requireDoor(launch)) {
        return endBeforeDoor(launch, "no such door", kExitDidNotRun);
    }
    showCallerBanner(launch);
    return runDoor(launch, "");
}

} // namespace

int runNamedDoor(LaunchOptions options, const std::string& name) {
    // The caller reads no sysop's text: the reasons go to the log, and to
    // standard error only where that is not the caller's line.
    platform::ErrorsOffCallerLine errors;
    EntryFacts facts;
    const int status = startNamedDoor(std::move(options), name, &facts, errors);
    // A run that could not start its door tells the caller one line; a
    // remote door says its own remote-failed-message.
    if ((status == kExitFailure || status == kExitDidNotRun) && !facts.remote) {
        platform::consoleWrite(unavailableText(facts.found ? &facts.forText : nullptr));
        (void)platform::consoleFlush();
    }
    return status;
}

namespace {

// What keeps a door of this system from starting: the program, the
// emulator for a DOS door, the interpreter.
void programProblems(const DoorEntry& door, const std::string& program, bool unconfined,
                     std::vector<std::string>* out) {
    std::vector<std::string>& problems = *out;
    std::vector<std::string> matches;
    const bool present = platform::pathExists(program.c_str()) ||
                         (matches = platform::matchCaseBlind(program)).size() == 1;
    const std::string found = matches.size() == 1 ? matches[0] : program;
    if (std::string why = platform::othersMayWrite(found); present && !why.empty()) {
        problems.push_back("the door " + why);
    }
    if (!present) {
        problems.push_back("the door " + program + " is not there");
    } else if (door.dos) {
        if (std::string why = doorNameProblem(found.substr(found.rfind('/') + 1)); !why.empty()) {
            problems.push_back("the DOS door " + found + ": " + why);
        }
        if (platform::findProgram("dosbox").empty()) {
            problems.push_back("a DOS door needs dosbox, which is not installed");
        }
        if (dosDriverPath().empty()) {
            problems.push_back("a DOS door needs QFOSSIL.COM, which is not installed");
        }
        if (std::string why = dosDirectoriesProblem(found); !why.empty()) {
            problems.push_back("a DOS door's drive " + why);
        }
        if (std::string why = platform::confinementProblem(); !unconfined && !why.empty()) {
            problems.push_back("a DOS door cannot be confined: " + why +
                               "; --dos-unconfined runs it without");
        }
    } else if (isDosProgram(found)) {
        problems.push_back("the door " + found + " is a DOS program: dos = yes runs it");
    } else if (!platform::mayExecute(found.c_str()) && !platform::runsDosPrograms()) {
        problems.push_back("the door " + found + " is not executable");
    }
    if (!door.dos) {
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
// *notes: what may stop it on another system's say, which check tells but
// does not fail.
std::vector<std::string> doorProblems(const DoorEntry& door, const LaunchOptions& global,
                                      std::vector<std::string>* notes) {
    std::vector<std::string> problems;
    LaunchOptions options = global;
    applyEntry(door, &options);
    PcboardRecord record{};
    const bool haveRecord = readRecord(record) == 0;
    if (!haveRecord) {
        problems.push_back("PCBOARD.SYS is not readable in " + platform::currentDirectory());
    }
    std::optional<RelaySettings> relay;
    if (std::string why = relaySettingsFor(options, record, &relay); !why.empty()) {
        problems.push_back(why);
    }
    for (const std::string& word : door.command) {
        if (!door.socketDoor && word.find("{socket}") != std::string::npos) {
            problems.push_back("{socket} is for a socket door (socket-door = yes)");
        }
    }
    if (std::string why = dropfilePlaceholderProblem(door); !why.empty()) {
        problems.push_back(why);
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
        if (!r.knownHosts.empty() && !platform::readWholeFile(r.knownHosts.c_str())) {
            problems.push_back("ssh-known-hosts: cannot read " + r.knownHosts);
        }
        if (r.door.protocol == RemoteDoor::Protocol::Rlogin && !r.via &&
            !platform::mayBindReservedPort()) {
            notes->push_back("this user may not connect from a port of 512 to 1023, which rlogin "
                             "servers that trust ports ask for: run the node as root, give "
                             "quendal CAP_NET_BIND_SERVICE, or reach the server through a gateway "
                             "that does (doors.ini(5))");
        }
    }
    if (!door.remote) {
        Placeholders values;
        values.nodedir = platform::currentDirectory();
        values.node = haveRecord ? buildCallerProfile(record).nodeNumber : "1";
        programProblems(door, expandPlaceholders(door.command[0], values), options.dosUnconfined,
                        &problems);
    }
    // A database state is looked at once for every door (checkDoors).
    const std::string state = stateDirectory(options.stateDir);
    const std::string node = haveRecord ? buildCallerProfile(record).nodeNumber : "";
    if (!isDatabaseUri(state)) {
        placeProblems(state, door, node, &problems, notes);
    } else if (door.localFallback) {
        std::vector<std::string> local;
        std::vector<std::string> localNotes;
        placeProblems(localStateDirectory(), door, node, &local, &localNotes);
        for (const std::string& why : local) {
            problems.push_back("state-fallback = local: " + why);
        }
        for (const std::string& why : localNotes) {
            notes->push_back("state-fallback = local: " + why);
        }
    }
    std::vector<std::string> files;
    if (door.mode == "/F") {
        const platform::DosName name = platform::resolveDosName("REMOTE.INF");
        files.push_back(name.name);
    }
    if (haveRecord && !door.dropfiles.empty()) {
        std::vector<DropfileChoice> formats;
        (void)chooseFormats(door.dropfiles, &formats);
        DropfileSettings settings;
        const DropfileValues dropValues = dropfileValues(record, settings);
        for (const DropfileChoice& format : formats) {
            const std::string name = dropfileName(format, dropValues, door.lower);
            std::string at = door.dropfileDir ? *door.dropfileDir + "/" + name : name;
            const std::vector<std::string> variants = platform::matchCaseBlind(at);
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

// One door's problems, with what every run of the catalogue shares.
struct DoorVerdict {
    const DoorEntry* door = nullptr;
    std::vector<std::string> problems;
};

// Every door's problems as whoever runs this sees them; notes (what may stop
// a door, on another system's say) into *notes, each with its door's name;
// a database state that is ready, with its server's version, into *ready.
std::vector<DoorVerdict> lookAtDoors(const LaunchOptions& options,
                                     const std::vector<const DoorEntry*>& doors,
                                     std::vector<std::string>* notes, std::string* ready) {
    // The server reachable, the tables there or makeable, the rights.
    std::vector<std::string> databaseProblemLines;
    if (const std::string state = stateDirectory(options.stateDir); isDatabaseUri(state)) {
        DatabaseState database = openDatabaseState(state);
        std::string version;
        for (const std::string& why : databaseProblems(database, &version)) {
            databaseProblemLines.push_back("the state " + database.name + ": " + why);
        }
        if (databaseProblemLines.empty()) {
            *ready = "the state " + database.name + ": PostgreSQL " + version + "\n";
        }
    }
    // What every run of the catalogue shares: its log, and the catalogue
    // itself, which as root must be no other user's to write.
    std::vector<std::string> shared = databaseProblemLines;
    // A run goes on without its log (and says so): a note, then.
    std::vector<std::string> sharedNotes;
    const RunLog log = runLogFor(options.log ? options.log->c_str() : nullptr);
    if (std::string why = platform::logProblem(log.where); !why.empty()) {
        sharedNotes.push_back("the log: " + why);
    }
    if (std::string why = platform::othersMayWrite(cataloguePath(options.catalogue));
        !why.empty()) {
        shared.push_back("the catalogue " + why);
    }
    std::vector<DoorVerdict> verdicts;
    for (const DoorEntry* door : doors) {
        std::vector<std::string> doorNotes;
        DoorVerdict verdict{door, door->problem.empty() ? doorProblems(*door, options, &doorNotes)
                                                        : std::vector<std::string>{door->problem}};
        doorNotes.insert(doorNotes.end(), sharedNotes.begin(), sharedNotes.end());
        for (const std::string& note : doorNotes) {
            notes->push_back(door->name + ": note: " + note);
        }
        verdict.problems.insert(verdict.problems.end(), shared.begin(), shared.end());
        verdicts.push_back(std::move(verdict));
    }
    return verdicts;
}

} // namespace

int checkDoors(const LaunchOptions& options, const std::string* name) {
    Catalogue catalogue;
    if (std::string why = loadCatalogue(cataloguePath(options.catalogue), &catalogue);
        !why.empty()) {
        platform::errorWrite("quendal: " + why + "\n");
        return kExitFailure;
    }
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
    // What may stop a door, on another system's say, or keeps its run from
    // who's list: noted, and no reason to refuse.
    std::vector<std::string> notes;
    std::string ready;
    const std::vector<DoorVerdict> ours = lookAtDoors(options, doors, &notes, &ready);
    platform::consoleWrite(ready);
    // As root, what the node's user would meet too: that user's runs are
    // the ones the check answers for.
    const std::string record = platform::resolveDosName("PCBOARD.SYS").name;
    const platform::OwnerView owner = platform::asOwnerOf(record, [&options, &doors] {
        // "name\tproblem" for a door's problem, "\tnote" for a note.
        std::vector<std::string> lines;
        std::vector<std::string> itsNotes;
        std::string unused;
        for (const DoorVerdict& verdict : lookAtDoors(options, doors, &itsNotes, &unused)) {
            for (const std::string& problem : verdict.problems) {
                lines.push_back(verdict.door->name + "\t" + problem);
            }
        }
        for (const std::string& note : itsNotes) {
            lines.push_back("\t" + note);
        }
        return lines;
    });
    const std::string as =
        "as uid " + std::to_string(owner.uid) + ", the owner of " + record + ": ";
    for (const std::string& line : owner.lines) {
        if (line[0] == '\t' &&
            std::find(notes.begin(), notes.end(), line.substr(1)) == notes.end()) {
            const std::size_t note = line.find(": note: ");
            notes.push_back(note == std::string::npos
                                ? line.substr(1)
                                : line.substr(1, note + 7) + as + line.substr(note + 8));
        }
    }
    for (const std::string& note : notes) {
        platform::errorWrite("quendal: " + note + "\n");
    }
    int status = kExitSuccess;
    for (const DoorVerdict& verdict : ours) {
        std::vector<std::string> problems = verdict.problems;
        const std::string prefix = verdict.door->name + "\t";
        for (const std::string& line : owner.lines) {
            if (line.compare(0, prefix.size(), prefix) != 0) {
                continue;
            }
            const std::string problem = line.substr(prefix.size());
            if (std::find(problems.begin(), problems.end(), problem) == problems.end()) {
                problems.push_back(as + problem);
            }
        }
        if (!owner.why.empty()) {
            problems.push_back(as + owner.why);
        }
        for (const std::string& problem : problems) {
            platform::errorWrite("quendal: " + verdict.door->name + ": " + problem + "\n");
        }
        if (problems.empty()) {
            platform::consoleWrite(verdict.door->name + ": ready\n");
        }
        status = problems.empty() ? status : kExitFailure;
    }
    return status;
}

void applyEntry(const DoorEntry& door, LaunchOptions* options) {
    for (auto [from, to] : {std::pair{&door.charset, &options->charset},
                            {&door.callerCharset, &options->callerCharset},
                            {&door.timeLimit, &options->timeLimit},
                            {&door.idle, &options->idle},
                            {&door.stall, &options->stall}}) {
        if (*from && !*to) {
            *to = *from;
        }
    }
    options->dos = options->dos || door.dos;
    options->socketDoor = options->socketDoor || door.socketDoor;
    options->quiet = options->quiet || door.quiet;
}
