// The program's top-level flow: the argument count, the record, the profile,
// the option scan and the usage screen.
#pragma once

#include "hostrec/pcboard_record.h"
#include "launcher/child_launch.h"

#include <optional>

enum class Mode { None, Parameters, RemoteInf, Environment };

struct ModeOption {
    Mode mode = Mode::None;
    int index = 0; // the argument that chose the mode
};

// The options before the door's path.
struct LaunchOptions {
    std::optional<std::string> log; // --log: a file, syslog or -
    // The caller's line, as typed: --time-limit=auto|MIN, --idle=MIN,
    // --stall=MIN, --charset=cp437|utf8|binary,
    // --caller-charset=utf8|cp437|auto|probe, --door32=DIR.
    std::optional<std::string> timeLimit, idle, stall, charset, callerCharset, door32;
    std::optional<std::string> status; // --status=design|detailed
    // quendal run, who, stats, check: --catalogue=FILE, --state-dir=DIR.
    std::optional<std::string> catalogue, stateDir;
    std::optional<std::string> remote; // --remote=URL: a door on another system, no path
    bool telnet = false;               // --telnet: the caller's line is a telnet connection
    bool socketDoor = false;           // --socket-door: the door gets a socket, not a terminal
    bool quiet = false;                // --quiet: the launcher's own lines to the log only
    bool dos = false;                  // --dos: the door runs in the DOS emulator
    bool dosUnconfined = false;        // --dos-unconfined: and may reach every file the user may
    std::string problem;               // "" when they were read
};

// Reads the options from argv[1] on: they end at "--", or at the first
// argument that is not one of them (the door's path, an unknown "--x" too).
// Returns the index of the argument after them; *problem is set when one
// lacks its value.
int parseLaunchOptions(int argc, char** argv, LaunchOptions* options);

// The relay the line options ask for (none without them; always one with
// --dos, CP437 on the door's side unless --charset says otherwise), with the
// record for --time-limit=auto; "" or what is wrong with an option.
std::string relaySettingsFor(const LaunchOptions& options, const PcboardRecord& record,
                             std::optional<RelaySettings>* relay);

// The room ChildPath has: 119 characters and the terminator.
constexpr std::size_t kChildPathSize = 120;

// The mode an uppercased argument chooses: "/F", "/R", or anything that
// starts "/E".
Mode modeOf(const char* argument);

// Uppercases the arguments in place up to the first mode option ("/F", "/R",
// or anything starting "/E") and returns it. argv[1] counts only when no file
// of that name exists: an existing door is never taken for an option.
ModeOption findModeOption(int argc, char** argv);

// Enters the mode the arguments choose and returns its exit status, or
// nothing when no argument is a mode option.
std::optional<int> dispatchOptions(int argc, char** argv, LaunchContext& launch);

// Writes the usage screen; returns its exit status.
int showUsage();

// The context a mode is handed for the door at childPath: the caller's
// profile from the record, the options' settings (without the relay's).
LaunchContext launchContextFor(const LaunchOptions& options, const PcboardRecord& record,
                               std::string childPath, RunLog log);

// The whole run; returns the exit status.
int runLauncher(int argc, char** argv);
