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
    text.resize(std::max(text.size(), width), ' ');
    return text;
}

// One door's figures from the log.
struct DoorFigures {
    long runs = 0, longRuns = 0;
    long unreadTimes = 0; // runs whose seconds are no finite number: left out
    double seconds = 0;
    std::set<std::string> callers;
    std::string last;
    std::map<std::string, long> outcomes;
};

} // namespace

int showWho(const LaunchOptions& options, bool json) {
    const std::string state = stateDirectory(options.stateDir);
    std::vector<Occupant> found;
    const bool database = isDatabaseUri(state);
    if (database) {
        DatabaseState link = openDatabaseState(state);
        std::string why;
        std::optional<std::vector<Occupant>> in = databaseOccupants(link, &why);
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
            out += std::string(out.size() > 1 ? ",\n " : "") + "{\"node\": " + jsonString(o.node) +
                   ", \"caller\": " + jsonString(o.caller) + ", \"door\": " + jsonString(o.door) +
                   ", \"since\": " + jsonString(o.since) + ", \"pid\": " + jsonString(o.pid) +
                   (database ? ", \"machine\": " + jsonString(o.machine) : std::string()) + "}";
        }
        out += "]\n";
    } else if (found.empty()) {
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

int showStats(const std::string& source, const std::string& since, const std::string& door,
              bool json) {
    if (!since.empty() && (since.size() != 10 || since[4] != '-' || since[7] != '-')) {
        platform::errorWrite("quendal: stats: --since '" + since + "' is not YYYY-MM-DD\n");
        return kExitFailure;
    }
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
    } else if (!(text = platform::readWholeFile(source.c_str()))) {
        platform::errorWrite("quendal: cannot read the log " + source + "\n");
        return kExitFailure;
    }
    std::string out = logStats(*text, since, door, json);
    if (out.empty()) {
        out = "no runs in " + name + (since.empty() ? "" : " since " + since) +
              (door.empty() ? "" : " of the door " + door) + "\n";
    }
    platform::consoleWrite(out);
    return kExitSuccess;
}

std::string logStats(std::string_view log, const std::string& since, const std::string& door,
                     bool json) {
    std::map<std::string, DoorFigures> doors;
    std::string_view line;
    while (takeLine(&log, &line)) {
        std::map<std::string, std::string> f;
        for (auto& [key, value] : logfmtFields(line)) {
            f.emplace(std::move(key), std::move(value));
        }
        if (f["event"] != "end" || (!since.empty() && f["time"].substr(0, 10) < since)) {
            continue;
        }
        // A catalogue's door by its name, a door line's by its path.
        const std::string name = f.count("entry") != 0 ? f["entry"] : f["door"];
        if (name.empty() || (!door.empty() && !sameKey(name, door))) {
            continue;
        }
        DoorFigures& figures = doors[name];
        const std::string outcome = f["outcome"];
        ++figures.outcomes[outcome.empty() ? "unknown" : outcome];
        if (outcome == "did-not-run" || outcome == "busy") {
            continue;
        }
        const double seconds = std::strtod(f["seconds"].c_str(), nullptr);
        ++figures.runs;
        // inf or nan is no run's time: counted, and left out of the
        // figures, which stay numbers (JSON has no inf).
        if (!std::isfinite(seconds)) {
            ++figures.unreadTimes;
        } else {
            figures.longRuns += seconds >= 45 ? 1 : 0;
            figures.seconds += seconds > 0 ? seconds : 0;
        }
        if (!f["caller"].empty()) {
            figures.callers.insert(f["caller"]);
        }
        figures.last = std::max(figures.last, f["time"]);
    }
    std::string out = json ? "[" : "";
    long unreadTimes = 0;
    if (!json && !doors.empty()) {
        out = "DOOR              RUNS  45S+  MINUTES  CALLERS  LAST RUN              OUTCOMES\n";
    }
    for (const auto& [name, figures] : doors) {
        char minutes[32];
        (void)std::snprintf(minutes, sizeof minutes, "%.1f", figures.seconds / 60);
        std::string outcomes;
        for (const auto& [outcome, count] : figures.outcomes) {
            if (json) {
                outcomes += std::string(outcomes.empty() ? "" : ", ") + jsonString(outcome) + ": " +
                            std::to_string(count);
            } else {
                outcomes += (outcomes.empty() ? "" : " ") + outcome + "=" + std::to_string(count);
            }
        }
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
