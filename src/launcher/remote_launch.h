// A door on another system (rlogin, telnet, through ssh): the connection
// made in place of a door's start, then the same relay with every rule of
// the line.
#pragma once

#include "launcher/door_session.h"

// What the caller is told when the remote door cannot be reached.
constexpr char kRemoteFailed[] = "\nThe door could not be reached. Please try again later.\n";

// The rlogin handshake launch's remote door is greeted with: the client and
// server users and the terminal, as the entry writes them or by default.
std::string remoteHandshake(const LaunchContext& launch, const std::string& terminalType);

// Runs launch.remote; the status as runChild's, 2 (or 1 with the simple
// statuses) when it could not be reached.
int runRemoteDoor(LaunchContext& launch);
