// The /F mode: the caller's values go to REMOTE.INF, then the child runs.
#pragma once

#include "launcher/child_launch.h"

// The file's bytes, one line: full name, connect speed, password, comm port
// and ANSI mode joined by commas, unquoted, a CR or LF in a value made a
// blank, with no line end.
std::string remoteInfLine(const CallerProfile& profile);

// Writes REMOTE.INF from the trimmed, uppercased values, shows the banner and
// runs the child alone. Returns the exit status.
int runRemoteInfMode(LaunchContext& launch);
