#include "launcher/door_session.h"

#include "launcher/exit_status.h"
#include "line/telnet.h"
#include "platform/console.h"
#include "platform/file.h"

#include <cstdio>
#include <string>
#include <utility>

namespace {

constexpr char kHungUp[] = "quendal: the caller hung up\n";
constexpr char kTimeRanOut[] = "quendal: the caller's time ran out\n";

// "1 minute", "4 minutes".
std::string minutesText(const std::string& count) {
    // The count comes as text because an outcome carries its minutes in cause, a string.
    return count + (count == "1" ? " minute" : " minutes");
}

// The line that says what of the door's was still running when it ended.
std::string leftBehindText(int count, const std::string& door) {
    // A negative count stands for leftovers whose number is not known. Zero does not get here, as
    // finishRun tests for it.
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
    // A file that could not be opened has size -1 and stops here too, before head is looked at.
    if (size < 2 || head[0] != '#' || head[1] != '!') {
        return false;
    }
    const std::string_view text(head, static_cast<std::size_t>(size));
    const std::size_t lineEnd = text.find('\n');
    // For "#!/bin/sh\r\n" the line feed is at 10 and the carriage return at 9, so the answer is
    // true. A first line with no line feed within the 256 bytes read gives false.
    return lineEnd != std::string_view::npos && lineEnd > 0 && text[lineEnd - 1] == '\r';
}

std::string commandLineProblem(std::size_t size) {
    // An empty result means no problem, and a line of exactly kMaxCommandLine characters still
    // passes.
    if (size <= kMaxCommandLine) {
        return "";
    }
    return "the command line is longer than " + std::to_string(kMaxCommandLine) + " characters";
}

CallerStart greetCaller(platform::DoorTerminal& terminal, const RelaySettings& settings,
                        RunLog* log, std::optional<platform::ChildOutcome>* outcome) {
    using Kind = platform::ChildOutcome::Kind;
    if (std::string why = terminal.openLine(); !why.empty()) {
        *outcome = platform::ChildOutcome{Kind::NotStarted, why};
        return {};
    }
    TerminalSides sides(terminal);
    CallerStart start = startCaller(sides, settings, terminal.callerInput());
    if (telnet::WindowSize size; !start.size && terminal.callerSize(&size.columns, &size.rows)) {
        start.size = size; // a socket door's first window size, from the caller's terminal
    }
    if (log != nullptr) {
        log->callerCharset = start.charset;
        log->charsetBy = start.chosenBy;
        log->terminal = start.terminalType;
        log->toCaller = start.toCaller;
    }
    if (start.callerGone) {
        *outcome = platform::ChildOutcome{Kind::HungUp, ""};
    } else if (start.stopRequest) {
        *outcome = platform::ChildOutcome{Kind::Interrupted, "signal 15 (Terminated)"};
    }
    return start;
}

std::vector<std::string> doorVariables(const RelaySettings& settings, const CallerStart& start) {
    std::vector<std::string> variables;
    if (settings.door != DoorText::Utf8) {
        // LC_CTYPE too: it outranks LANG for the character set.
        variables = {"LANG=C", "LC_ALL", "LC_CTYPE"};
    }
    if (settings.telnet) {
        // A name the caller's words made none (terminalName) is ansi.
        std::string type = start.terminalType.empty() ? "ansi" : start.terminalType;
        lowerAscii(type); // telnet spells it in capitals, terminfo in small letters
        variables.push_back("TERM=" + type);
    }
    return variables;
}

platform::ChildOutcome relayOutcome(platform::DoorTerminal& terminal, const RelaySettings& settings,
                                    CallerStart start, RunLog* log) {
    TerminalSides sides(terminal);
    // Returns only when the relay is over; start is moved in and must not be used after this.
    const RelayResult relayed = runRelay(sides, settings, std::move(start));
    if (log != nullptr) {
        log->relayed = true;
        // Takes the place of the count that greetCaller stored.
        log->toCaller = relayed.toCaller;
        log->fromCaller = relayed.fromCaller;
    }
    platform::ChildOutcome outcome = terminal.outcome();
    using Kind = platform::ChildOutcome::Kind;
    // Only when the door ended by itself does the terminal's own outcome stand. Otherwise the
    // relay's reason replaces kind and cause, which would show just the door's end and not why,
    // and leftBehind alone is kept.
    switch (relayed.end) {
    case RelayEnd::DoorEnded:
        return outcome;
    case RelayEnd::TimeUp:
        return {Kind::TimeRanOut, "", outcome.leftBehind};
    case RelayEnd::Idle:
        // The minutes travel as text in cause, from where finishRun puts them into its message:
        // "5" is shown as "5 minutes".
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

// Empties two sets of buffers, the platform console's and, as fflush does with a null pointer,
// those of all open C output streams.
void flushConsole() {
    // The child writes to the same standard output: what the launcher said
    // (the REMOTE.INF notice, the banner) goes first, whatever standard
    // output is, so that a caller behind a pipe or a socket reads it before
    // the door's screen. A failed write is still reported at the end.
    (void)platform::consoleFlush();
    (void)std::fflush(nullptr);
}

std::string forCaller(const LaunchContext& launch, std::string_view text) {
    if (!launch.relay || !launch.relay->telnet) {
        return std::string(text);
    }
    // Whether the caller took BINARY is the relay's to know: a bare CR goes
    // as CR NUL either way, which a binary peer shows the same.
    std::string encoded;
    telnet::encode(text, false, &encoded);
    return encoded;
}

void sayToCaller(LaunchContext& launch, std::string_view text) {
    if (launch.quiet) {
        logSaid(launch.log, text);
    } else if (!launch.relay || !launch.relay->telnet) {
        platform::consoleWrite(text);
    } else {
        platform::consoleWrite(forCaller(launch, text));
    }
}

void refusalToCaller(LaunchContext& launch, std::string_view text) {
    if (launch.refusalsToLog) {
        logSaid(launch.log, text);
    } else {
        platform::consoleWrite(forCaller(launch, text));
    }
}

int endBeforeDoor(LaunchContext& launch, std::string_view reason, int status) {
    // runChild sets the log's door only once the plan is accepted, so a refused run needs it set
    // here, before the line is logged.
    launch.log.door = launch.childPath;
    logDidNotRun(launch.log, reason);
    return status;
}

int exitStatusOf(platform::ChildOutcome::Kind kind, StatusStyle style) {
    using Kind = platform::ChildOutcome::Kind;
    // A remote door that closed its connection ended by itself.
    if (kind == Kind::Ended || kind == Kind::RemoteClosed) {
        return kExitSuccess;
    }
    if (style == StatusStyle::Simple) {
        return kExitFailure;
    }
    switch (kind) {
    case Kind::Ended:
    case Kind::RemoteClosed:
        break;
    case Kind::NotStarted:
    case Kind::NotRun:
        return kExitDidNotRun;
    case Kind::Killed:
        return kExitKilled;
    case Kind::HungUp:
    case Kind::Stalled: // a caller who takes nothing is gone
        return kExitHungUp;
    case Kind::TimeRanOut:
        return kExitTimeRanOut;
    case Kind::Idle:
        return kExitIdle;
    case Kind::Interrupted:
        return kExitStopRequest;
    }
    return kExitFailure;
}

int finishRun(const platform::ChildOutcome& outcome, std::string_view childPath, RunLog* log,
              StatusStyle style) {
    using Kind = platform::ChildOutcome::Kind;
    // The log is optional here, and its end line is written before any message.
    if (log != nullptr) {
        logEnd(*log, outcome);
    }
    const std::string door(childPath);
    // Tested apart from the kind, since a door that ended normally can leave processes running
    // too; -1 also counts as something left.
    if (outcome.leftBehind != 0) {
        platform::errorWrite(leftBehindText(outcome.leftBehind, door));
    }
    switch (outcome.kind) {
    case Kind::Ended:
    case Kind::RemoteClosed:
        return kExitSuccess;
    case Kind::NotStarted:
        platform::errorWrite("quendal: " + outcome.cause + "\n");
        break;
    case Kind::NotRun:
        platform::errorWrite("quendal: the door " + door + " did not run: " + outcome.cause + "\n");
        // The system's own error may seem to say that the door is missing, when it is the
        // interpreter's name, with the carriage return in it, that was not found.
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
        platform::errorWrite("quendal: the caller was idle for " + minutesText(outcome.cause) +
                             "\n");
        break;
    case Kind::Stalled:
        platform::errorWrite("quendal: the caller took no output for " +
                             minutesText(outcome.cause) + "\n");
        break;
    }
    // The style changes only this number; the messages above are the same in each.
    return exitStatusOf(outcome.kind, style);
}

// One of the launcher's own files: beside it (a build), else where it is
// installed, relative to it; "" when neither has it.
std::string launcherFile(const char* installed, const char* name) {
    const std::string directory = platform::programDirectory();
    if (directory.empty()) {
        return "";
    }
    for (const std::string& place : {std::string("/"), "/../" + std::string(installed) + "/"}) {
        std::string path = directory + place + name;
        if (platform::pathExists(path.c_str())) {
            return path;
        }
    }
    return "";
}
