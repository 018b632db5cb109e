// A drop file put where a door looks for it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// Writes text (LF line ends; written as CR LF) as the file name in dir, or
// the current directory: under that name with lower, else the case variant
// already there is the one replaced, and when there are several they are
// named and nothing is written. Replaced whole and owner-only (most drop
// files hold the password). Returns "" or the line that says why not.
// A new file made by root gets the owner of the record at ownerOf.
std::string placeDropfile(std::string_view text, const std::string& name,
                          const std::optional<std::string>& dir, bool lower, const char* ownerOf);
