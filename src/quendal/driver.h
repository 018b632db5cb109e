// quendal's top-level flow: --help and --version, the launcher's options,
// then a catalogue command or a door line (the record, the profile, the
// mode option and the usage screen).
#pragma once

#include "launcher/door_session.h"

#include <optional>

// Enters the mode the arguments choose and returns its exit status, or
// nothing when no argument is a mode option.
[[nodiscard]] std::optional<int> dispatchOptions(int argc, char** argv, LaunchContext& launch);

// Writes the usage screen; returns its exit status.
int showUsage();

// The whole run; returns the exit status.
[[nodiscard]] int runLauncher(int argc, char** argv);
