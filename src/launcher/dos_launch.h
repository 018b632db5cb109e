// A DOS door on a Linux node: the door in the DOS emulator, its COM1 the
// caller's line through the launcher's relay, our FOSSIL driver loaded
// before it.
#pragma once

#include "launcher/door_session.h"

#include <string_view>

// Runs launch's door in the emulator with parameters as its DOS command line
// (and launch.dosEnvironment SET before it); the status as runChild's.
int runDosDoor(LaunchContext& launch, std::string_view parameters);
