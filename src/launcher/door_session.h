// What the direct and the DOS run of a door share, below both: what a mode
// hands over, the command line's limit, the console written out before the
// door, the relayed line's outcome and the run's end.
#pragma once

#include "hostrec/caller_profile.h"
#include "hostrec/pcboard_record.h"
#include "launcher/door_command.h"
#include "launcher/exit_status.h"
#include "launcher/remote_door.h"
#include "launcher/run_log.h"
#include "line/relay.h"
#include "platform/line.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A DOS door's part of a run (--dos): the emulator and what it is given.
struct DosPart {
    bool on = false;                      // --dos: the door runs in the DOS emulator
    bool unconfined = false;              // the emulator is not held to its drives
    std::vector<std::string> environment; // /E's entries, SET in the emulator
    std::vector<std::string> settings;    // an entry's emulator settings
};

// A catalogue's door's part: its own words before the mode's (placeholders
// in them), the values they take and where its error output goes.
struct EntryPart {
    platform::Words words{};
    Placeholders placeholders{};
    DoorErrors errors = DoorErrors::Screen;
};

// The child program and the caller, as the driver hands them to a mode.
struct LaunchContext {
    std::string childPath; // the first argument as typed
    CallerProfile profile;
    RunLog log;                               // where: "" when no log is kept
    std::optional<RelaySettings> relay;       // the launcher stands on the caller's line
    std::optional<std::string> door32Dir;     // --door32: where a socket door's DOOR32.SYS goes
    bool door32Lower = false;                 // ... named door32.sys (a catalogue's lower = yes)
    PcboardRecord record{};                   // the caller's record, for that DOOR32.SYS
    StatusStyle status = StatusStyle::Simple; // --status
    bool quiet = false;                       // --quiet
    DosPart dos;
    EntryPart entry;
    std::optional<RemoteLaunch> remote{}; // a door on another system
    // What the run holds until the door's processes are gone (a catalogue
    // door's slot): its guardian keeps it when the launcher is killed.
    std::vector<std::intptr_t> held{};
    // A catalogue's run: a door that cannot start is told the caller in one
    // fixed line afterwards, and the design's texts of it go to the log.
    bool refusalsToLog = false;
};

// text as the caller's line carries it: to a telnet caller every 0xFF
// doubled, so that no byte of the launcher's own text (a name from the
// record) reads as a telnet command.
[[nodiscard]] std::string forCaller(const LaunchContext& launch, std::string_view text);

// The launcher's own text for the caller (the banner, a progress line): on
// standard output, or with --quiet in the log alone.
void sayToCaller(LaunchContext& launch, std::string_view text);
// What the caller is told of a door that cannot start: on standard output
// (--quiet too), or for a catalogue's run in the log alone.
void refusalToCaller(LaunchContext& launch, std::string_view text);

// The room ChildPath has: 119 characters and the terminator.
constexpr std::size_t kChildPathSize = 120;

// The longest command line the interpreter accepts (DOS: 128 with "/c ").
constexpr std::size_t kMaxCommandLine = 123;

// "" when a command line of size characters fits the limit; else the reason,
// "the command line is longer than 123 characters".
[[nodiscard]] std::string commandLineProblem(std::size_t size);

// True when the door starts "#!" and its first line ends in CR LF: the
// system then looks for an interpreter whose name ends in CR.
bool hasDosInterpreterLine(const std::string& door);

// Writes the console stream out before a door starts.
void flushConsole();

// The caller's line taken and greeted before the door starts (the telnet
// negotiation, the charset), the choice logged; *outcome is set when the
// run ends here (the line could not be taken, the caller hung up, a stop
// request came).
CallerStart greetCaller(platform::DoorTerminal& terminal, const RelaySettings& settings,
                        RunLog* log, std::optional<platform::ChildOutcome>* outcome);

// What the door's environment changes: a CP437 or binary door's locale C
// (no locale-aware door writes UTF-8 into it), TERM from a telnet caller.
std::vector<std::string> doorVariables(const RelaySettings& settings, const CallerStart& start);

// Relays the caller's line to the door on terminal until the run ends, and
// says how it did.
platform::ChildOutcome relayOutcome(platform::DoorTerminal& terminal, const RelaySettings& settings,
                                    CallerStart start, RunLog* log);

// Logs a run that ended before its door started, with the reason; returns
// status.
int endBeforeDoor(LaunchContext& launch, std::string_view reason, int status);

// Logs the run's end, reports it on standard error and returns the status.
// NotStarted's cause is the line's whole text after "quendal: ".
int finishRun(const platform::ChildOutcome& outcome, std::string_view childPath, RunLog* log,
              StatusStyle style);

// One of the launcher's own files: beside it (a build), else where it is
// installed, relative to it (installed: "lib/quendal"); "" when neither has it.
std::string launcherFile(const char* installed, const char* name);
