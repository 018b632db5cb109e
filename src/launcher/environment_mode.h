// The /E mode: the caller values named by two-letter codes become
// environment variables the child inherits.
#pragma once

#include "launcher/child_launch.h"

#include <string_view>
#include <vector>

// The entries NAME=VALUE, in table order, for each code that occurs anywhere
// in option (case-insensitively, each code once). Values keep their full
// width; each entry is uppercased whole.
std::vector<std::string> environmentEntries(const CallerProfile& profile, std::string_view option);

// What the mode adds, in order: the probe entry "*=*", then the entries.
std::vector<std::string> environmentAdditions(const CallerProfile& profile,
                                              std::string_view option);

// Adds "*=*" and the entries, then runs the child alone. Returns the exit status.
int runEnvironmentMode(LaunchContext& launch, std::string_view option);
