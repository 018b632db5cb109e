// key=value lines (logfmt): the run log, the state's lock files and what
// the launcher and its database companion say to each other.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A value as logfmt writes it: bare when it needs no quotes, else quoted with
// \" and \\ and control bytes as \xNN.
std::string logfmtValue(std::string_view value);

// A line's key=value pairs, the values as logfmtValue wrote them read back;
// a part that is no pair is skipped.
std::vector<std::pair<std::string, std::string>> logfmtFields(std::string_view line);
