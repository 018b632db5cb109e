// The /R mode: the caller's values follow the child's path as parameters.
#pragma once

#include "launcher/child_launch.h"

// The parameter text after the child's path: a blank, then the full name,
// connect speed, password, comm port and ANSI mode each preceded by a blank.
std::string parameterLine(const CallerProfile& profile);

// Trims and uppercases the five values in place, shows the banner and runs
// the child with them. Returns the exit status.
int runParameterMode(LaunchContext& launch);
