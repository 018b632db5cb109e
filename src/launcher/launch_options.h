// The launcher's own options, which go before the door's path (or before a
// catalogue command): read from the command line, filled in from a door's
// entry, and turned into the relay's settings and a mode's LaunchContext.
// The door line, the catalogue's commands and pcbsys preview share them.
#pragma once

#include "hostrec/pcboard_record.h"
#include "launcher/door_session.h"

#include <optional>
#include <string>
#include <string_view>

struct LaunchOptions {
    std::optional<std::string> log; // --log: a file, syslog or -
    // The caller's line, as typed: --time-limit=auto|MIN, --idle=MIN,
    // --stall=MIN, --charset=cp437|utf8|binary,
    // --caller-charset=utf8|cp437|auto|probe, --door32=DIR.
    std::optional<std::string> timeLimit, idle, stall, charset, callerCharset, door32;
    std::optional<std::string> status; // --status=simple|detailed
    // quendal run, who, stats, check: --catalogue=FILE, --state-dir=DIR.
    std::optional<std::string> catalogue, stateDir;
    std::optional<std::string> remote; // --remote=URL: a door on another system, no path
    bool telnet = false;               // --telnet: the caller's line is a telnet connection
    bool socketDoor = false;           // --socket-door: the door gets a socket, not a terminal
    bool quiet = false;                // --quiet: the launcher's own lines to the log only
    bool dos = false;                  // --dos: the door runs in the DOS emulator
    bool dosUnconfined = false;        // --dos-unconfined: and may reach every file the user may
};

// Reads the options from argv[1] on: they end at "--", or at the first
// argument that is not one of them (the door's path, an unknown "--x" too).
// Returns the index of the argument after them; *problem is set when one
// lacks its value or --status has none of its words.
[[nodiscard]] int parseLaunchOptions(int argc, char** argv, LaunchOptions* options,
                                     std::string* problem);

// True when argument is one of the launcher's options ("--idle=5", "--dos").
[[nodiscard]] bool isLaunchOption(std::string_view argument);

// The options' lines of --help, one an option, from the tables the parser
// reads.
[[nodiscard]] std::string launchOptionsHelp();

// The words --charset and --caller-charset take (a door's charset and
// caller-charset keys too), in the order their messages list them.
constexpr std::string_view kDoorCharsets[] = {"cp437", "utf8", "binary"};
constexpr std::string_view kCallerCharsets[] = {"utf8", "cp437", "auto", "probe"};

// The relay the line options ask for (none without them; always one with
// --dos, CP437 on the door's side unless --charset says otherwise), with the
// record for --time-limit=auto; "" or what is wrong with an option.
[[nodiscard]] std::string relaySettingsFor(const LaunchOptions& options,
                                           const PcboardRecord& record,
                                           std::optional<RelaySettings>* relay);

// The context a mode is handed for the door at childPath: the caller's
// profile from the record, the options' settings (without the relay's).
[[nodiscard]] LaunchContext launchContextFor(const LaunchOptions& options,
                                             const PcboardRecord& record, std::string childPath,
                                             RunLog log);
