#include "launcher/child_launch.h"

#include "dropfile/formats.h"
#include "dropfile/place.h"
#include "hostrec/record_file.h"
#include "launcher/door_plan.h"
#include "launcher/dos_launch.h"
#include "launcher/exit_status.h"
#include "launcher/remote_launch.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "platform/file.h"
#include "platform/line.h"
#include "platform/process.h"
#include "util/text.h"

#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr char kHint[] = "\nType QUENDAL ? for information on program.\n";
constexpr char kNotFoundBefore[] = "\n\nCould not find the file ";
constexpr char kNotFoundAfter[] = "!!!\n\n";
constexpr char kBannerHead[] = "\n\n(Ver 1.2) Type QUENDAL ? for information on program \n\n\n"
                               " Current USER Full Name: ";
constexpr char kBannerSpeed[] = "   \nOperating at ";
constexpr char kBannerTail[] = " Baud rate";
constexpr char kNoInterpreter[] = "quendal: cannot run the child: COMSPEC is not set\n";
// Has no "quendal: " and no line end, unlike the text above, because it becomes part of an
// outcome's cause and finishRun adds both.
constexpr char kNotStarted[] = "cannot start the command interpreter ";

} // namespace

void showHint() {
    platform::consoleWrite(kHint);
}

bool requireChildProgram(LaunchContext& launch) {
    std::string& childPath = launch.childPath;
    if (platform::pathExists(childPath.c_str())) {
        return true;
    }
    // DOS names are case-blind: DOOR.SH runs door.sh where that is the only
    // spelling.
    const std::vector<std::string> matches = platform::matchCaseBlind(childPath);
    if (matches.size() == 1) {
        childPath = matches[0];
        return true;
    }
    // The caller is told the name in capitals, as DOS shows it; the path
    // stays as typed, for the log.
    std::string shown = childPath;
    upperAscii(shown);
    refusalToCaller(launch, std::string(kNotFoundBefore) + shown + kNotFoundAfter + kHint);
    if (matches.size() > 1) {
        platform::errorWrite(caseVariantsText(childPath, matches));
    }
    return false;
}

bool requireDoor(LaunchContext& launch) {
    return launch.remote || requireChildProgram(launch);
}

void showCallerBanner(LaunchContext& launch) {
    const CallerProfile& profile = launch.profile;
    sayToCaller(launch,
                kBannerHead + profile.fullName + kBannerSpeed + profile.connectSpeed + kBannerTail);
}

namespace {

// A socket door's DOOR32.SYS: comm type 2 and the socket's number, written
// as pcbsys dropfile writes it.
std::string writeDoor32(const LaunchContext& launch, int socket) {
    DropfileSettings settings;
    settings.commType = CommType::Socket;
    settings.socketHandle = socket;
    settings.nodeDirectory = platform::currentDirectory();
    const DropfileValues values = dropfileValues(launch.record, settings);
    const DropfileFormat* format = findFormat("door32.sys");
    return placeDropfile(writeDropfile(*format, values),
                         launch.door32Lower ? format->key : format->name, launch.door32Dir,
                         launch.door32Lower, kRecordFileName);
}

// The door's words: a catalogue's own (their placeholders filled, the
// line's too where the run knows them now), then the mode's.
platform::Words doorWords(const LaunchContext& launch, const Placeholders& known,
                          std::string_view parameters, unsigned short columns,
                          unsigned short rows) {
    const std::vector<std::string_view> split = platform::splitWords(parameters);
    platform::Words words;
    if (!launch.entry.words.empty() || !split.empty()) {
        words.reserve(launch.entry.words.size() + split.size());
    }
    if (!launch.entry.words.empty()) { // a door line has none
        Placeholders values = known;
        values.cols = std::to_string(columns);
        values.rows = std::to_string(rows);
        for (const std::string& word : launch.entry.words) {
            words.push_back(expandPlaceholders(word, values));
        }
    }
    for (std::string_view word : split) {
        words.emplace_back(word);
    }
    return words;
}

// What a door wrote on its error output, as the log keeps it: its last
// lines, one log line each.
constexpr std::size_t kMaxLoggedErrors = 4096;
void logDoorErrors(RunLog& log, std::string_view text) {
    std::string_view line;
    while (takeLine(&text, &line)) {
        if (!line.empty()) {
            logNote(log, "door-stderr", line);
        }
    }
}

// The door on a terminal (or a socket) of its own, the launcher relaying the
// caller's line.
platform::ChildOutcome relayDoor(const char* interpreter, std::string_view childPath,
                                 std::string_view parameters, LaunchContext& launch,
                                 const platform::DoorErrorOutput& errors) {
    using Kind = platform::ChildOutcome::Kind;
    const RelaySettings& settings = *launch.relay;
    platform::DoorTerminal terminal;
    std::optional<platform::ChildOutcome> early;
    CallerStart start = greetCaller(terminal, settings, &launch.log, &early);
    if (early) {
        return *early;
    }
    platform::DoorStart door;
    // A text door's line is a login's: its shell reads a line on Enter and
    // its new lines reach the caller as CR LF. A telnet caller was told the
    // launcher echoes.
    door.login = settings.door != DoorText::Binary;
    door.echo = settings.telnet;
    door.utf8 = settings.door == DoorText::Utf8;
    door.errors = &errors;
    door.interpreter = interpreter;
    door.program = childPath;
    door.variables = doorVariables(settings, start);
    if (start.size) {
        door.columns = start.size->columns;
        door.rows = start.size->rows;
    }
    unsigned short columns = door.columns != 0 ? door.columns : 80;
    unsigned short rows = door.rows != 0 ? door.rows : 24;
    if (door.columns == 0) {
        (void)terminal.callerSize(&columns, &rows);
    }
    Placeholders values = launch.entry.placeholders;
    if (settings.socketDoor) {
        int socket = -1;
        if (std::string why = terminal.openDoorSocket(&socket); !why.empty()) {
            return {Kind::NotStarted, why};
        }
        door.variables.push_back("DOOR_SOCKET_FD=" + std::to_string(socket));
        values.socket = std::to_string(socket);
        if (launch.door32Dir) {
            if (std::string why = writeDoor32(launch, socket); !why.empty()) {
                return {Kind::NotStarted, why};
            }
        }
    }
    door.arguments = doorWords(launch, values, parameters, columns, rows);
    terminal.holdWhileDoorRuns(launch.held);
    if (std::string why = terminal.start(door); !why.empty()) {
        return {Kind::NotStarted, why};
    }
    return relayOutcome(terminal, settings, std::move(start), &launch.log);
}

} // namespace

int runChild(std::string_view childPath, std::string_view parameters, LaunchContext& launch) {
    flushConsole();
    const DoorPlan plan = planDoor(std::string(childPath), parameters, launch.entry.words);
    switch (plan.refusal) {
    case DoorPlan::Refusal::None:
        break;
    case DoorPlan::Refusal::DosProgram:
        platform::errorWrite("quendal: the door " + std::string(childPath) +
                             " did not run: it is not a program of this system\n"
                             "quendal: a DOS program: run it with --dos\n");
        return endBeforeDoor(launch, "a DOS program without --dos", didNotRunStatus(launch.status));
    case DoorPlan::Refusal::TooLong:
        platform::errorWrite("quendal: cannot run the child: " + plan.why + "\n");
        return endBeforeDoor(launch, plan.why, didNotRunStatus(launch.status));
    case DoorPlan::Refusal::NoInterpreter:
        platform::errorWrite(kNoInterpreter);
        return endBeforeDoor(launch, "COMSPEC is not set", kExitFailure);
    }
    const char* interpreter = plan.interpreter.c_str();
    using Kind = platform::ChildOutcome::Kind;
    launch.log.door = std::string(childPath);
    logStart(launch.log);
    // A catalogue's door writes its errors to the log: a stray message
    // never paints over the caller's screen. With no log they go nowhere.
    using To = platform::DoorErrorOutput::To;
    const To to = launch.entry.errors == DoorErrors::Screen ? To::Screen
                  : launch.entry.errors == DoorErrors::Null || launch.log.where.empty()
                      ? To::Discard
                      : To::Capture;
    platform::DoorErrorOutput errors;
    if (std::string why = errors.open(to); !why.empty()) {
        platform::errorWrite("quendal: " + why + "\n");
        return endBeforeDoor(launch, why, kExitFailure);
    }
    platform::ChildOutcome outcome;
    if (launch.relay) {
        outcome = relayDoor(interpreter, childPath, parameters, launch, errors);
    } else {
        unsigned short columns = 80;
        unsigned short rows = 24;
        (void)platform::terminalSize(&columns, &rows);
        outcome = platform::runThroughInterpreter(
            interpreter, childPath,
            doorWords(launch, launch.entry.placeholders, parameters, columns, rows), errors,
            launch.held);
    }
    logDoorErrors(launch.log, errors.captured(kMaxLoggedErrors));
    if (outcome.kind == Kind::NotStarted) {
        outcome.cause = kNotStarted + std::string(interpreter) + ": " + outcome.cause;
    }
    return finishRun(outcome, childPath, &launch.log, launch.status);
}

int runDoor(LaunchContext& launch, std::string_view parameters) {
    if (launch.remote) {
        return runRemoteDoor(launch); // parameters reach no other system
    }
    if (launch.dos.on) {
        return runDosDoor(launch, parameters);
    }
    return runChild(launch.childPath, parameters, launch);
}
