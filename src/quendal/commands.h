// quendal's commands over the sysop's catalogue of doors, one table: each
// command's word, the options of its own, what runs it and its usage line.
// Dispatch, "is this a command" and --help all read it.
#pragma once

#include "launcher/launch_options.h"

#include <string>

// True when the arguments from argv[first] on are a command: its word is in
// the table and no argument after it names a mode (/F, /R, /E...), as a door
// line's would.
[[nodiscard]] bool isCommand(int argc, char** argv, int first);

// Runs the command at argv[first] (isCommand said it is one) with the
// launcher's options given before it; the exit status.
[[nodiscard]] int runCommand(const LaunchOptions& options, int argc, char** argv, int first);

// The commands' usage lines, then each of their options with the commands
// that take it, for --help.
[[nodiscard]] std::string commandsHelp();
