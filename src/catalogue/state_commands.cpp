/*
 * Prints who is in a door now and what the logged runs add up to, each from either files or a
 * database, as a table or as JSON. Each command builds its whole output in one string and writes
 * it at the end, so a failed read prints an error and no partial table. For the figures, lines go
 * one at a time into a RunTally, from streamStats for a log file or from logStats for text already
 * in memory. Its summary is asked for only after the last line has been added.
 */
#include "catalogue/state_commands.h"

#include "catalogue/node_lock.h"
#include "catalogue/state_database.h"
#include "launcher/exit_status.h"
#include "launcher/run_log.h"
#include "platform/console.h"
#include "platform/file.h"
#include "util/database_uri.h"
#include "util/json.h"
#include "util/text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <utility>

namespace {

std::string padded(std::string text, std::size_t width) {
    // Never cuts: text longer than the width is kept whole and pushes the later columns to the
    // right.
    text.resize(std::max(text.size(), width), ' ');
    return text;
}

} // namespace

int showWho(const LaunchOptions& options, bool json) {
    const std::string state = stateDirectory(options.stateDir);
    std::vector<Occupant> found;
    const bool database = isDatabaseUri(state);
    if (database) {
        DatabaseState link = openDatabaseState(state);
        std::string why;
        std::optional<std::vector<Occupant>> in = databaseOccupants(link, &why);
        // No value means the database could not be asked; an empty list is a good answer and goes
        // on to the "nobody" text.
        if (!in) {
            platform::errorWrite("quendal: the state " + link.name + ": " + why + "\n");
            return kExitFailure;
        }
        found = std::move(*in);
    } else {
        found = occupants(state);
    }
    std::string out;
    if (json) {
        out = "[";
        for (const Occupant& o : found) {
            // The opening bracket is one character, so a size above 1 means an entry is already
            // there and a comma is due.
            out += std::string(out.size() > 1 ? ",\n " : "") + "{\"node\": " + jsonString(o.node) +
                   ", \"caller\": " + jsonString(o.caller) + ", \"door\": " + jsonString(o.door) +
                   ", \"since\": " + jsonString(o.since) + ", \"pid\": " + jsonString(o.pid) +
                   (database ? ", \"machine\": " + jsonString(o.machine) : std::string()) + "}";
        }
        out += "]\n";
    } else if (found.empty()) {
        // A missing directory gets its own text but is no failure: the exit status is still
        // success, and JSON gives an empty list.
        out = database || platform::pathExists(state.c_str())
                  ? "nobody is in a door\n"
                  : "no state directory at " + state + "\n";
    } else {
        // A database's runs are on several machines: which one, first.
        out = std::string(database ? "MACHINE          " : "") +
              "NODE  CALLER                     DOOR              SINCE                 PID\n";
        for (const Occupant& o : found) {
            out += (database ? padded(escaped(o.machine), 16) + " " : std::string()) +
                   padded(o.node, 5) + " " + padded(escaped(o.caller), 26) + " " +
                   padded(escaped(o.door), 17) + " " + padded(o.since, 21) + " " + o.pid + "\n";
        }
    }
    platform::consoleWrite(out);
    return kExitSuccess;
}

namespace {

// The figures of the log at path, read in blocks: what is kept is the
// figures and one block, however long the log is. nullopt when it cannot be
// read.
std::optional<std::string> streamStats(const std::string& path, const std::string& since,
                                       const std::string& door, bool json) {
    platform::OpenFailure failure{};
    platform::File file =
        platform::File::open(path.c_str(), platform::FileAccess::ReadShared, &failure);
    if (!file.isOpen()) {
        return std::nullopt;
    }
    RunTally tally(since, door);
    // Holds what has been read but not yet counted. If a block ends in "event=e", that piece waits
    // here until the next block brings "nd" and the new line.
    std::string pending;
    std::vector<char> block(1 << 16);
    for (;;) {
        const long n = file.read(block.data(), block.size());
        if (n < 0) {
            // A read that fails midway throws away the figures gathered so far, so half a log is
            // not shown as if it were the whole.
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        pending.append(block.data(), static_cast<std::size_t>(n));
        std::size_t start = 0;
        for (std::size_t end = pending.find('\n'); end != std::string::npos;
             end = pending.find('\n', start)) {
            // The view points into pending, so the line must be counted before the erase below
            // moves the text.
            tally.addLine(std::string_view(pending).substr(start, end - start));
            start = end + 1;
        }
        // Done once per block and not once per line, so the unfinished tail is moved only once.
        pending.erase(0, start);
    }
    if (!pending.empty()) {
        tally.addLine(pending); // a last line without its new line
    }
    // An empty text tells showStats to word its own "no runs" line; JSON readers get a valid empty
    // list instead.
    return tally.noRuns() ? (json ? "[]\n" : "") : tally.summary(json);
}

} // namespace

int showStats(const std::string& source, const std::string& since, const std::string& door,
              bool json) {
    // The fixed width matters because addLine compares the date as text with the first ten
    // characters of a line's time.
    if (!since.empty() && (since.size() != 10 || since[4] != '-' || since[7] != '-')) {
        platform::errorWrite("quendal: stats: --since '" + since + "' is not YYYY-MM-DD\n");
        return kExitFailure;
    }
    // Stays without a value for a log file, and that is what sends the code below to streamStats.
    std::optional<std::string> text;
    std::string name = source;
    if (isDatabaseUri(source)) {
        DatabaseState link = openDatabaseState(source);
        name = link.name;
        std::string why;
        text = databaseRuns(link, since, &why);
        if (!text) {
            platform::errorWrite("quendal: the state " + link.name + ": " + why + "\n");
            return kExitFailure;
        }
    }
    std::string out;
    if (text) {
        // The database was given since but not door, so the tally still has to filter by door.
        out = logStats(*text, since, door, json);
    } else if (std::optional<std::string> streamed = streamStats(source, since, door, json)) {
        out = std::move(*streamed);
    } else {
        platform::errorWrite("quendal: cannot read the log " + source + "\n");
        return kExitFailure;
    }
    // Only the table form can be empty here, as JSON has at least its brackets.
    if (out.empty()) {
        out = "no runs in " + name + (since.empty() ? "" : " since " + since) +
              (door.empty() ? "" : " of the door " + door) + "\n";
    }
    platform::consoleWrite(out);
    return kExitSuccess;
}

RunTally::RunTally(std::string since, std::string door)
    : since_(std::move(since)), door_(std::move(door)) {}

// Counts one log line if it ends a run that passes both filters; other lines change nothing. The
// views point into line, and what is kept is decoded into strings of its own, so the caller may
// reuse its buffer afterwards.
void RunTally::addLine(std::string_view line) {
    // The fields the figures need, as the line writes them: nothing else of
    // it is made, so that a log of millions of lines is read fast.
    std::string_view event, time, entry, doorPath, outcome, seconds, caller;
    bool hasEntry = false;
    eachLogfmtField(line, [&](std::string_view key, std::string_view written) {
        if (key == "event") {
            event = written;
        } else if (key == "time") {
            time = written;
        } else if (key == "entry") {
            entry = written;
            hasEntry = true;
        } else if (key == "door") {
            doorPath = written;
        } else if (key == "outcome") {
            outcome = written;
        } else if (key == "seconds") {
            seconds = written;
        } else if (key == "caller") {
            caller = written;
        }
    });
    if (logfmtDecoded(event) != "end") {
        return;
    }
    const std::string when = logfmtDecoded(time);
    // The day named by since is itself included. A line without a time compares as less than any
    // date and drops out once since is given.
    if (!since_.empty() && when.substr(0, 10) < since_) {
        return;
    }
    // A catalogue's door by its name, a door line's by its path.
    const std::string name = logfmtDecoded(hasEntry ? entry : doorPath);
    // An entry field that is present but empty does not fall back to the door's path; the line has
    // no name and is left out.
    if (name.empty() || (!door_.empty() && !sameKey(name, door_))) {
        return;
    }
    auto found = doors_.find(name);
    if (found == doors_.end()) {
        found = doors_.emplace(name, DoorFigures{}).first;
    }
    DoorFigures& figures = found->second;
    const std::string result = logfmtDecoded(outcome);
    const std::string counted = result.empty() ? "unknown" : result;
    if (auto at = figures.outcomes.find(counted); at != figures.outcomes.end()) {
        ++at->second;
    } else {
        figures.outcomes.emplace(counted, 1);
    }
    // The door never started, so the line shows among the outcomes but adds nothing to runs,
    // minutes, callers or the last run.
    if (result == "did-not-run" || result == "busy") {
        return;
    }
    const double took = std::strtod(logfmtDecoded(seconds).c_str(), nullptr);
    ++figures.runs;
    // inf or nan is no run's time: counted, and left out of the figures,
    // which stay numbers (JSON has no inf).
    if (!std::isfinite(took)) {
        ++figures.unreadTimes;
    } else {
        // Exactly 45 seconds counts as long, 44.9 does not. A negative time is still a run but
        // takes nothing off the total.
        figures.longRuns += took >= 45 ? 1 : 0;
        figures.seconds += took > 0 ? took : 0;
    }
    // A run without a caller is counted in runs, but adds nobody to the number of different
    // callers.
    if (std::string who = logfmtDecoded(caller); !who.empty()) {
        if (figures.callers.find(who) == figures.callers.end()) {
            figures.callers.insert(std::move(who));
        }
    }
    // Compared as text, so the latest time wins even where the log's lines are out of order, as
    // long as the times are written alike.
    if (when > figures.last) {
        figures.last = when;
    }
}

std::string RunTally::summary(bool json) const {
    std::string out = json ? "[" : "";
    long unreadTimes = 0;
    if (!json && !doors_.empty()) {
        out = "DOOR              RUNS  45S+  MINUTES  CALLERS  LAST RUN              OUTCOMES\n";
    }
    for (const auto& [name, figures] : doors_) {
        // 90 seconds become "1.5". JSON prints this text bare as a number, which is why addLine
        // keeps inf and nan out of the sum.
        char minutes[32];
        (void)std::snprintf(minutes, sizeof minutes, "%.1f", figures.seconds / 60);
        std::string outcomes;
        // Two outcomes read "ok=3 busy=1" in the table and become members of an object in JSON.
        for (const auto& [outcome, count] : figures.outcomes) {
            if (json) {
                outcomes += std::string(outcomes.empty() ? "" : ", ") + jsonString(outcome) + ": " +
                            std::to_string(count);
            } else {
                outcomes += (outcomes.empty() ? "" : " ") + outcome + "=" + std::to_string(count);
            }
        }
        // Summed over the doors for the table's closing line; JSON reports the count with each
        // door that has one.
        unreadTimes += figures.unreadTimes;
        if (json) {
            out += std::string(out.size() > 1 ? ",\n " : "") + "{\"door\": " + jsonString(name) +
                   ", \"runs\": " + std::to_string(figures.runs) +
                   ", \"runs-45s\": " + std::to_string(figures.longRuns) +
                   ", \"minutes\": " + minutes +
                   ", \"callers\": " + std::to_string(figures.callers.size()) +
                   ", \"last\": " + jsonString(figures.last) + ", \"outcomes\": {" + outcomes +
                   "}" +
                   (figures.unreadTimes == 0
                        ? std::string()
                        : ", \"unread-times\": " + std::to_string(figures.unreadTimes)) +
                   "}";
            continue;
        }
        out += padded(escaped(name), 17) + " " + padded(std::to_string(figures.runs), 5) + " " +
               padded(std::to_string(figures.longRuns), 5) + " " + padded(minutes, 8) + " " +
               padded(std::to_string(figures.callers.size()), 8) + " " +
               padded(figures.last.empty() ? "-" : figures.last, 21) + " " + outcomes + "\n";
    }
    if (json) {
        return out + "]\n";
    }
    if (unreadTimes != 0) {
        out += std::to_string(unreadTimes) + (unreadTimes == 1 ? " run's" : " runs'") +
               " seconds were no number and are left out\n";
    }
    return out;
}

// Gives for text in memory what streamStats gives for a file, including the empty answer when
// nothing matched, so showStats can treat both alike.
std::string logStats(std::string_view log, const std::string& since, const std::string& door,
                     bool json) {
    RunTally tally(since, door);
    std::string_view line;
    while (takeLine(&log, &line)) {
        tally.addLine(line);
    }
    return tally.noRuns() ? (json ? "[]\n" : "") : tally.summary(json);
}
