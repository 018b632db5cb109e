// The catalogue's doors run and checked: `quendal run NAME` and
// `quendal check NAME` / `quendal doors check`.
#pragma once

#include "catalogue/catalogue.h"
#include "launcher/launch_options.h"

#include <string>

// Runs the door named name as its entry says, with the options given before
// the command where they say more; the exit status (always the detailed
// one).
[[nodiscard]] int runNamedDoor(LaunchOptions options, const std::string& name);

// Checks the door named name, or every door when name is nullptr, as its
// run would find things, without running or writing anything: "NAME:
// ready", or a line on standard error for each problem. 0 when every door
// is ready.
[[nodiscard]] int checkDoors(const LaunchOptions& options, const std::string* name);

// The door's line options from its entry where the command line did not
// give them.
void applyEntry(const DoorEntry& door, LaunchOptions* options);
