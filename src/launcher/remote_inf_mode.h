// The /F mode: the caller's values go to REMOTE.INF, then the child runs.
#pragma once

#include "launcher/child_launch.h"

// The file's one line: full name, connect speed, password, comm port and ANSI
// mode joined by commas, unquoted, with no line end.
std::string remoteInfLine(const CallerProfile& profile);

// The file's bytes: that line in DOS text mode.
std::string remoteInfBytes(const CallerProfile& profile);

// Writes REMOTE.INF from the trimmed, uppercased values, shows the banner and
// runs the child alone. Returns the exit status.
int runRemoteInfMode(LaunchContext& launch);
