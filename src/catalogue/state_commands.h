// What the state directory and the log say of the board's doors:
// `quendal who` and `quendal stats`.
#pragma once

#include "launcher/launch_options.h"

#include <string>
#include <string_view>

// Who is in which door now, from the nodes' status files or a database
// state's live runs, as a table or as JSON; the exit status.
[[nodiscard]] int showWho(const LaunchOptions& options, bool json);

// logStats of the log file, or of a database state's runs table (source a
// postgresql:// URI); since is YYYY-MM-DD or "". The exit status.
[[nodiscard]] int showStats(const std::string& source, const std::string& since,
                            const std::string& door, bool json);

// Per door, what the log's end lines say: runs, runs of 45 s or more,
// minutes, callers, the last run and the outcomes. Lines before since
// (YYYY-MM-DD, "" for all) and of other doors than door ("" for all) are
// left out. As text, or JSON.
[[nodiscard]] std::string logStats(std::string_view log, const std::string& since,
                                   const std::string& door, bool json);
