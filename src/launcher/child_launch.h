// What the three delivery modes share: the child's existence test, the caller
// banner and the run through the command interpreter (or, with --dos, the
// emulator: dos_launch).
#pragma once

#include "launcher/door_session.h"

#include <string>
#include <string_view>
#include <vector>

// Writes the one-line hint to the console.
void showHint();

// True when launch.childPath names an existing directory entry (a single
// case-blind match taken in its place); otherwise tells the caller its name
// in capitals with the hint (sayToCaller) and returns false.
bool requireChildProgram(LaunchContext& launch);

// requireChildProgram for a door of this system; a remote door is there
// until its connection says otherwise.
bool requireDoor(LaunchContext& launch);

// The caller's name and speed, as the modes show them (with --quiet, in the
// log alone).
void showCallerBanner(LaunchContext& launch);

// Runs childPath followed by parameters (blank-separated words, each one
// parameter) through the command interpreter and waits for it. Returns
// kExitSuccess when the child ran and ended by itself, whatever its own
// status; otherwise (nothing could be run, the interpreter could not run the
// child, the child was killed, the launcher was told to stop) kExitFailure
// after one line on standard error.
// The door's start and the run's end are logged in launch's log. With relay
// settings, the door runs on a terminal (or a socket) of its own, the
// launcher relaying the caller's line (Linux).
int runChild(std::string_view childPath, std::string_view parameters, LaunchContext& launch);

// The door the modes hand over: in the DOS emulator with --dos, else through
// runChild.
int runDoor(LaunchContext& launch, std::string_view parameters);
