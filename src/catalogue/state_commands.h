// What the state directory and the log say of the board's doors:
// `quendal who` and `quendal stats`.
#pragma once

#include "launcher/launch_options.h"

#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>

// Who is in which door now, from the nodes' status files or a database
// state's live runs, as a table or as JSON; the exit status.
[[nodiscard]] int showWho(const LaunchOptions& options, bool json);

// logStats of the log file, or of a database state's runs table (source a
// postgresql:// URI); since is YYYY-MM-DD or "". The exit status.
[[nodiscard]] int showStats(const std::string& source, const std::string& since,
                            const std::string& door, bool json);

// One door's figures from the log.
struct DoorFigures {
    long runs = 0, longRuns = 0;
    long unreadTimes = 0; // runs whose seconds are no finite number: left out
    double seconds = 0;
    std::set<std::string, std::less<>> callers;
    std::string last;
    std::map<std::string, long, std::less<>> outcomes;
};

// Per door, what end lines say, one line at a time: runs, runs of 45 s or
// more, minutes, callers, the last run and the outcomes; lines before since
// (YYYY-MM-DD, "" for all) and of other doors than door ("" for all) left
// out. It keeps the figures alone, never the lines.
class RunTally {
public:
    RunTally(std::string since, std::string door);
    RunTally(const RunTally&) = delete;
    RunTally& operator=(const RunTally&) = delete;
    void addLine(std::string_view line);
    bool noRuns() const { return doors_.empty(); }
    // As text, or JSON.
    std::string summary(bool json) const;

private:
    std::string since_, door_;
    std::map<std::string, DoorFigures, std::less<>> doors_;
};

// Per door, what the log's end lines say: runs, runs of 45 s or more,
// minutes, callers, the last run and the outcomes. Lines before since
// (YYYY-MM-DD, "" for all) and of other doors than door ("" for all) are
// left out. As text, or JSON.
[[nodiscard]] std::string logStats(std::string_view log, const std::string& since,
                                   const std::string& door, bool json);
