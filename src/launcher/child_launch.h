// What the three delivery modes share: the child's existence test, the caller
// banner and the run through the command interpreter.
#pragma once

#include "launcher/caller_profile.h"
#include "launcher/run_log.h"
#include "line/relay.h"
#include "platform/line.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The child program and the caller, as the driver hands them to a mode.
struct LaunchContext {
    std::string childPath; // the first argument as typed
    CallerProfile profile;
    RunLog log;                              // where: "" when no log is kept
    std::optional<RelaySettings> relay;      // the launcher stands on the caller's line
    bool dos = false;                        // --dos: the door runs in the DOS emulator
    bool dosUnconfined = false;              // the emulator is not held to its drives
    std::vector<std::string> dosEnvironment; // /E's entries, SET in the emulator
};

// The longest command line the interpreter accepts (DOS: 128 with "/c ").
constexpr std::size_t kMaxCommandLine = 123;

// Writes the one-line hint to the console.
void showHint();

// True when childPath names an existing directory entry; otherwise names it,
// uppercased in place, with the hint, and returns false.
bool requireChildProgram(std::string& childPath);

// The names joined by ", ".
std::string nameList(const std::vector<std::string>& names);

// The line on standard error for a name that several files match, which
// differ only in case: "quendal: TYPED matches several files, ...".
std::string caseVariantsText(const std::string& typed, const std::vector<std::string>& matches);

// True when the door starts "#!" and its first line ends in CR LF: the
// system then looks for an interpreter whose name ends in CR.
bool hasDosInterpreterLine(const std::string& door);

void showCallerBanner(const CallerProfile& profile);

// Runs childPath followed by parameters (blank-separated words, each one
// parameter) through the command interpreter and waits for it. Returns
// kExitSuccess when the child ran and ended by itself, whatever its own
// status; otherwise (nothing could be run, the interpreter could not run the
// child, the child was killed, the launcher was told to stop) kExitFailure
// after one line on standard error.
// With a log, the door's start and the run's end are logged.
// With relay settings, the door runs on a terminal of its own, the launcher
// relaying the caller's line (Linux).
int runChild(std::string_view childPath, std::string_view parameters, RunLog* log = nullptr,
             const RelaySettings* relay = nullptr);

// The door the modes hand over: in the DOS emulator with --dos, else through
// runChild.
int runDoor(LaunchContext& launch, std::string_view parameters);

// Writes the console stream out before a door starts.
void flushConsole();

// True when door's name ends .EXE, .COM or .BAT and its first bytes are no
// program or script of a POSIX system.
bool isDosProgram(const std::string& door);

// Relays the caller's line to the door on terminal until the run ends, and
// says how it did.
platform::ChildOutcome relayOutcome(platform::DoorTerminal& terminal, const RelaySettings& settings,
                                    RunLog* log);

// Logs the run's end, reports it on standard error and returns the status.
// NotStarted's cause is the line's whole text after "quendal: ".
int finishRun(const platform::ChildOutcome& outcome, std::string_view childPath, RunLog* log);
