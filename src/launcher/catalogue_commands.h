// The commands over the sysop's catalogue of doors: run a door by its name,
// who is in which door, what the log says of each, and a check of a door
// and the node without running anything.
#pragma once

#include "launcher/driver.h"

#include <optional>

// True when the arguments from first on are a catalogue command ("run",
// "who", "stats", "check", "doors") rather than a door line: a door line
// names a mode (/F, /R, /E...), a command never does.
bool isCatalogueCommand(int argc, char** argv, int first);

// Runs the catalogue command at argv[first] with the options before it;
// returns the exit status.
int runCatalogueCommand(const LaunchOptions& options, int argc, char** argv, int first);

// The commands' usage, and the options of their own (after the command
// word), for --help and for a command line that is wrong.
extern const char kCommandsUsage[];
struct CommandOption {
    const char* option;
    const char* help;
};
extern const CommandOption kCommandOptions[3];

// The door's line options from its entry where the command line did not
// give them.
void applyEntry(const DoorEntry& door, LaunchOptions* options);

// Per door, what the log's end lines say: runs, runs of 45 s or more,
// minutes, callers, the last run and the outcomes. Lines before since
// (YYYY-MM-DD, "" for all) and of other doors than door ("" for all) are
// left out. As text, or JSON.
std::string logStats(std::string_view log, const std::string& since, const std::string& door,
                     bool json);
