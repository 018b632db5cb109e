#include "launcher/child_launch.h"

#include "launcher/dos_launch.h"
#include "launcher/exit_status.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "platform/file.h"
#include "platform/line.h"
#include "platform/process.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr char kHint[] = "\nType QUENDAL ? for information on program.\n";
constexpr char kNotFoundBefore[] = "\n\nCould not find the file ";
constexpr char kNotFoundAfter[] = "!!!\n\n";
constexpr char kBannerHead[] = "\n\n(Ver 1.2) Type QUENDAL ? for information on program \n\n\n"
                               " Current USER Full Name: ";
constexpr char kBannerSpeed[] = "   \nOperating at ";
constexpr char kBannerTail[] = " Baud rate";
constexpr char kTooLong[] = "quendal: cannot run the child: the command line is longer than 123 "
                            "characters\n";
constexpr char kNoInterpreter[] = "quendal: cannot run the child: COMSPEC is not set\n";
constexpr char kNotStarted[] = "cannot start the command interpreter ";
constexpr char kHungUp[] = "quendal: the caller hung up\n";
constexpr char kTimeRanOut[] = "quendal: the caller's time ran out\n";

// The line that says what of the door's was still running when it ended.
std::string leftBehindText(int count, const std::string& door) {
    if (count < 0) {
        return "quendal: ended what the door " + door + " left running\n";
    }
    return "quendal: ended " + std::to_string(count) + (count == 1 ? " process" : " processes") +
           " that the door " + door + " left running\n";
}

} // namespace

bool hasDosInterpreterLine(const std::string& door) {
    platform::OpenFailure failure = platform::OpenFailure::None;
    platform::File file =
        platform::File::open(door.c_str(), platform::FileAccess::ReadShared, &failure);
    char head[256];
    const long size = file.isOpen() ? file.read(head, sizeof head) : -1;
    if (size < 2 || head[0] != '#' || head[1] != '!') {
        return false;
    }
    const std::string_view text(head, static_cast<std::size_t>(size));
    const std::size_t lineEnd = text.find('\n');
    return lineEnd != std::string_view::npos && lineEnd > 0 && text[lineEnd - 1] == '\r';
}

void showHint() {
    platform::consoleWrite(kHint);
}

bool requireChildProgram(std::string& childPath) {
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
    const std::string typed = childPath;
    upperAscii(childPath);
    platform::consoleWrite(kNotFoundBefore);
    platform::consoleWrite(childPath);
    platform::consoleWrite(kNotFoundAfter);
    showHint();
    if (matches.size() > 1) {
        platform::errorWrite(caseVariantsText(typed, matches));
    }
    return false;
}

std::string nameList(const std::vector<std::string>& names) {
    std::string list;
    for (const std::string& name : names) {
        list += (list.empty() ? "" : ", ") + name;
    }
    return list;
}

std::string caseVariantsText(const std::string& typed, const std::vector<std::string>& matches) {
    return "quendal: " + typed +
           " matches several files, which differ only in case: " + nameList(matches) + "\n";
}

void showCallerBanner(const CallerProfile& profile) {
    platform::consoleWrite(kBannerHead);
    platform::consoleWrite(profile.fullName);
    platform::consoleWrite(kBannerSpeed);
    platform::consoleWrite(profile.connectSpeed);
    platform::consoleWrite(kBannerTail);
}

namespace {

// The door on a terminal of its own, the launcher relaying the caller's line.
platform::ChildOutcome relayDoor(const char* interpreter, std::string_view childPath,
                                 std::string_view parameters, const RelaySettings& settings,
                                 RunLog* log) {
    platform::DoorTerminal terminal;
    if (std::string why = terminal.start(interpreter, childPath, parameters); !why.empty()) {
        return {platform::ChildOutcome::Kind::NotStarted, why};
    }
    return relayOutcome(terminal, settings, log);
}

} // namespace

platform::ChildOutcome relayOutcome(platform::DoorTerminal& terminal, const RelaySettings& settings,
                                    RunLog* log) {
    const RelayResult relayed = runRelay(terminal, settings);
    if (log != nullptr) {
        log->relayed = true;
        log->toCaller = relayed.toCaller;
        log->fromCaller = relayed.fromCaller;
    }
    platform::ChildOutcome outcome = terminal.outcome();
    using Kind = platform::ChildOutcome::Kind;
    switch (relayed.end) {
    case RelayEnd::DoorEnded:
        return outcome;
    case RelayEnd::TimeUp:
        return {Kind::TimeRanOut, "", outcome.leftBehind};
    case RelayEnd::Idle:
        return {Kind::Idle, std::to_string(settings.idle.value_or(0)), outcome.leftBehind};
    case RelayEnd::HungUp:
        return {Kind::HungUp, "", outcome.leftBehind};
    case RelayEnd::Stalled:
        return {Kind::Stalled, std::to_string(settings.stall), outcome.leftBehind};
    case RelayEnd::StopRequest:
        break;
    }
    return {Kind::Interrupted, "signal 15 (Terminated)", outcome.leftBehind};
}

void flushConsole() {
    // The child writes to the same standard output: what the launcher said
    // (the REMOTE.INF notice, the banner) goes first, whatever standard
    // output is, so that a caller behind a pipe or a socket reads it before
    // the door's screen. A failed write is still reported at the end.
    (void)platform::consoleFlush();
    (void)std::fflush(nullptr);
}

bool isDosProgram(const std::string& door) {
    const std::size_t dot = door.rfind('.');
    if (dot == std::string::npos || door.find('/', dot) != std::string::npos) {
        return false;
    }
    std::string extension = door.substr(dot + 1);
    upperAscii(extension);
    if (extension != "EXE" && extension != "COM" && extension != "BAT") {
        return false;
    }
    platform::OpenFailure failure = platform::OpenFailure::None;
    platform::File file =
        platform::File::open(door.c_str(), platform::FileAccess::ReadShared, &failure);
    char head[4] = {};
    const long size = file.isOpen() ? file.read(head, sizeof head) : -1;
    if (size < 0) {
        return false;
    }
    const std::string_view text(head, static_cast<std::size_t>(size));
    return text.substr(0, 2) != "#!" && text != "\177ELF";
}

int runChild(std::string_view childPath, std::string_view parameters, RunLog* log,
             const RelaySettings* relay) {
    flushConsole();
    if (!platform::runsDosPrograms() && isDosProgram(std::string(childPath))) {
        // Handed to the shell, it would be read as a script.
        platform::errorWrite("quendal: the door " + std::string(childPath) +
                             " did not run: it is not a program of this system\n"
                             "quendal: a DOS program: run it with --dos\n");
        return kExitFailure;
    }
    if (childPath.size() + parameters.size() > kMaxCommandLine) {
        platform::errorWrite(kTooLong);
        return kExitFailure;
    }
    const char* interpreter = platform::getVariable("COMSPEC");
    if (interpreter == nullptr) {
        interpreter = platform::defaultInterpreter();
    }
    if (interpreter == nullptr) {
        platform::errorWrite(kNoInterpreter);
        return kExitFailure;
    }
    using Kind = platform::ChildOutcome::Kind;
    if (log != nullptr) {
        log->door = std::string(childPath);
        logStart(*log);
    }
    platform::ChildOutcome outcome =
        relay != nullptr ? relayDoor(interpreter, childPath, parameters, *relay, log)
                         : platform::runThroughInterpreter(interpreter, childPath, parameters);
    if (outcome.kind == Kind::NotStarted) {
        outcome.cause = kNotStarted + std::string(interpreter) + ": " + outcome.cause;
    }
    return finishRun(outcome, childPath, log);
}

int finishRun(const platform::ChildOutcome& outcome, std::string_view childPath, RunLog* log) {
    using Kind = platform::ChildOutcome::Kind;
    if (log != nullptr) {
        logEnd(*log, outcome);
    }
    const std::string door(childPath);
    if (outcome.leftBehind != 0) {
        platform::errorWrite(leftBehindText(outcome.leftBehind, door));
    }
    switch (outcome.kind) {
    case Kind::Ended:
        return kExitSuccess;
    case Kind::NotStarted:
        platform::errorWrite("quendal: " + outcome.cause + "\n");
        break;
    case Kind::NotRun:
        platform::errorWrite("quendal: the door " + door + " did not run: " + outcome.cause + "\n");
        if (hasDosInterpreterLine(door)) {
            platform::errorWrite("quendal: the first line of " + door +
                                 " ends in a carriage return (DOS line ends), so the system looks "
                                 "for an interpreter whose name ends in one\n");
        }
        break;
    case Kind::Killed:
        platform::errorWrite("quendal: the door " + door + " was ended by " + outcome.cause + "\n");
        break;
    case Kind::Interrupted:
        platform::errorWrite("quendal: stopped by " + outcome.cause + "; the door " + door +
                             " was ended with it\n");
        break;
    case Kind::HungUp:
        platform::errorWrite(kHungUp);
        break;
    case Kind::TimeRanOut:
        platform::errorWrite(kTimeRanOut);
        break;
    case Kind::Idle:
        platform::errorWrite("quendal: the caller was idle for " + outcome.cause + " minutes\n");
        break;
    case Kind::Stalled:
        platform::errorWrite("quendal: the caller took no output for " + outcome.cause +
                             (outcome.cause == "1" ? " minute\n" : " minutes\n"));
        break;
    }
    return kExitFailure;
}

int runDoor(LaunchContext& launch, std::string_view parameters) {
    if (launch.dos) {
        return runDosDoor(launch, parameters);
    }
    return runChild(launch.childPath, parameters, &launch.log,
                    launch.relay ? &*launch.relay : nullptr);
}
