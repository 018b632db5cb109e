// A DOS door on a Linux node: the door in the DOS emulator, its COM1 the
// caller's line through the launcher's relay, our FOSSIL driver loaded
// before it.
#pragma once

#include "dos/emulator_setup.h"
#include "launcher/door_session.h"

#include <string_view>

// What keeps the node's directory (the current one) or the door's from
// being the emulator's drives: "" or the directory and why.
[[nodiscard]] std::string dosDirectoriesProblem(const std::string& door);

// What launch's door is given in the emulator, checked, into *run: "" or the
// line that refuses the run (after "quendal: "). Reads the door's batch
// file; starts nothing. pcbsys preview --dos goes by it too.
[[nodiscard]] std::string prepareDosRun(const LaunchContext& launch, std::string_view parameters,
                                        DosRun* run);

// The FOSSIL driver the emulator loads (beside the launcher, or where it is
// installed), or "".
std::string dosDriverPath();

// Runs launch's door in the emulator with parameters as its DOS command line
// (and launch.dos.environment SET before it); the status as runChild's.
int runDosDoor(LaunchContext& launch, std::string_view parameters);
