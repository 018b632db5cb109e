/*
 * Talks to a companion process that holds the database connection, in one-line requests such as
 * "do=take door=..." and answers of one or more lines. Opening a state starts the companion and
 * sends the connect request without reading its reply; the first later request made through ask
 * reads that reply before it sends its own. An answer's first words tell item lines from the
 * closing line, and logfmt fields carry the values. A failure to start or connect stays in the
 * state's error, so later requests fail at once with the same reason.
 */
#include "catalogue/state_database.h"

#include "launcher/door_session.h"
#include "platform/environment.h"
#include "util/database_uri.h"
#include "util/logfmt.h"
#include "util/text.h"

#include <cstdio>
#include <map>
#include <utility>

namespace {

// The companion connects within 5 s or says why (its connect timeout), and
// a request of a connected one takes a few round trips.
constexpr int kAnswerMilliseconds = 15000;

using Fields = std::map<std::string, std::string>;

// With a repeated key the first value stays, as emplace does not overwrite. Callers index the
// result with [], so a field the companion left out reads as "".
Fields fieldsOf(const std::string& line) {
    Fields f;
    for (auto& [key, value] : logfmtFields(line)) {
        f.emplace(std::move(key), std::move(value));
    }
    return f;
}

// The first word of an answer's line: "ok", "in", "taken", ...
std::string wordOf(const std::string& line) {
    // A line without a blank comes back whole: find gives npos, and substr then takes everything.
    return line.substr(0, line.find(' '));
}

// The lines of one answer, up to its last ("ok", "taken", "busy", "lost",
// "error"); nullopt with *why when the companion said nothing in time.
std::optional<std::vector<std::string>> answer(platform::Companion& companion, std::string* why) {
    std::vector<std::string> lines;
    for (;;) {
        // The time limit is for one line, not for the whole answer: a long list may take longer in
        // all, as long as its lines keep coming.
        std::optional<std::string> line = companion.receive(kAnswerMilliseconds, why);
        if (!line) {
            return std::nullopt;
        }
        const std::string word = wordOf(*line);
        lines.push_back(std::move(*line));
        // Any word but these three closes the answer, an unknown one too, so a returned list has
        // at least one line and callers may use back().
        if (word != "in" && word != "run" && word != "problem") {
            return lines;
        }
    }
}

// The answer to the connect request, read once: "" or why not.
std::string connected(DatabaseState& state) {
    // The flag is set before the read, so a connect that timed out is not waited for again: its
    // error is kept and returned from then on.
    if (!state.answered && state.error.empty()) {
        state.answered = true;
        std::string why;
        const auto lines = answer(state.companion, &why);
        if (!lines) {
            state.error = "the companion did not answer: " + why;
        } else if (wordOf(lines->back()) != "ok") {
            state.error = fieldsOf(lines->back())["text"];
        }
    }
    return state.error;
}

// A request and its answer's lines; nullopt with *why.
std::optional<std::vector<std::string>> ask(DatabaseState& state, const std::string& request,
                                            std::string* why) {
    // Answers carry no mark of their request and are matched by order alone. The connect reply
    // must be taken off first, or its "ok" would pass for the answer to this request.
    if (std::string problem = connected(state); !problem.empty()) {
        *why = problem;
        return std::nullopt;
    }
    if (std::string problem = state.companion.send(request); !problem.empty()) {
        *why = "the companion: " + problem;
        return std::nullopt;
    }
    auto lines = answer(state.companion, why);
    // "busy", "taken" and "lost" are answers, not failures, and go back to the caller to judge.
    if (lines && wordOf(lines->back()) == "error") {
        *why = fieldsOf(lines->back())["text"];
        return std::nullopt;
    }
    return lines;
}

Occupant occupantOf(const std::string& line) {
    Fields f = fieldsOf(line);
    return Occupant{f["node"], f["caller"], f["door"], f["since"], f["pid"], f["machine"]};
}

// A keeper connects as the run that left it behind did: one for each URI
// and each setting of what libpq reads besides it.
std::string keeperName(const std::string& uri) {
    static constexpr const char* kLibpqReads[] = {
        "HOME",
        "PGHOST",
        "PGHOSTADDR",
        "PGPORT",
        "PGDATABASE",
        "PGUSER",
        "PGPASSWORD",
        "PGPASSFILE",
        "PGSERVICE",
        "PGSERVICEFILE",
        "PGOPTIONS",
        "PGSSLMODE",
        "PGSSLCERT",
        "PGSSLKEY",
        "PGSSLROOTCERT",
        "PGSSLCRL",
        "PGSYSCONFDIR",
        "PGAPPNAME",
        "PGGSSENCMODE",
        "PGCONNECT_TIMEOUT",
        "PGTZ",
        "PGCLIENTENCODING",
        "PGTARGETSESSIONATTRS",
    };
    std::string key = uri;
    for (const char* name : kLibpqReads) {
        const char* value = platform::getVariable(name);
        // The NUL keeps neighbouring values apart: "ab" then "c" gives another key than "a" then
        // "bc". An unset variable and an empty one count as the same.
        key += '\0';
        key += value == nullptr ? "" : value;
    }
    // Sixteen hex digits and the closing NUL; a hash of 255 gives 00000000000000ff.
    char hex[17];
    (void)std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(textHash(key)));
    return hex;
}

} // namespace

DatabaseState openDatabaseState(const std::string& uri) {
    DatabaseState state;
    state.name = uriWithoutPassword(uri);
    if (std::string why = platform::companionsProblem(); !why.empty()) {
        state.error = why;
        // With error set, connected returns before it touches the companion, which was not started
        // here.
        return state;
    }
    const std::string program = launcherFile("lib/quendal", "quendal-pgstate");
    if (program.empty()) {
        state.error = "quendal-pgstate, which a database state needs, is not installed beside "
                      "the launcher";
        return state;
    }
    platform::CompanionStart start = platform::startCompanion(program, keeperName(uri));
    if (!start.error.empty()) {
        state.error = start.error;
        return state;
    }
    state.companion = std::move(start.companion);
    if (std::string why = state.companion.send("do=connect uri=" + logfmtValue(uri));
        !why.empty()) {
        state.error = "the companion: " + why;
    }
    return state;
}

PlaceAttempt takeDatabasePlace(DatabaseState& state, const DoorEntry& door,
                               const Occupant& occupant) {
    PlaceAttempt attempt;
    std::string why;
    const auto lines =
        ask(state,
            "do=take door=" + logfmtValue(door.name) + " slots=" + std::to_string(door.maxNodes) +
                " node=" + logfmtValue(occupant.node) + " caller=" + logfmtValue(occupant.caller) +
                " since=" + logfmtValue(occupant.since) + " pid=" + logfmtValue(occupant.pid),
            &why);
    // An "error" answer lands here as well as a timeout or a failed send, since ask turns each
    // into nullopt.
    if (!lines) {
        attempt.error = "the state " + state.name + ": " + why;
        attempt.unreachable = true;
        return attempt;
    }
    const std::string& last = lines->back();
    if (wordOf(last) == "busy") {
        // The list also holds the closing "busy" line, which names no occupant and is passed over.
        for (const std::string& line : *lines) {
            if (wordOf(line) == "in") {
                attempt.inDoor.push_back(occupantOf(line));
            }
        }
        attempt.result = PlaceAttempt::Result::Busy;
        return attempt;
    }
    if (wordOf(last) != "taken") {
        attempt.error = "the state " + state.name + ": the companion said '" + last + "'";
        return attempt;
    }
    attempt.place.warning = fieldsOf(last)["warning"];
    attempt.result = PlaceAttempt::Result::Taken;
    return attempt;
}

KeptRun keepRunEnd(platform::Companion& companion, const std::string& door,
                   const std::string& line) {
    KeptRun kept;
    // This takes the companion itself and does not go through ask, so the connect reply must have
    // been read before, as takeDatabasePlace does. Otherwise the receive below would take that
    // reply for this one.
    if (!companion.running() ||
        !companion.send("do=end door=" + logfmtValue(door) + " line=" + logfmtValue(line))
             .empty()) {
        return kept;
    }
    std::string why;
    const std::optional<std::string> answered = companion.receive(kAnswerMilliseconds, &why);
    if (answered) {
        Fields f = fieldsOf(*answered);
        kept.kept = wordOf(*answered) == "ok";
        kept.slotLost = f["slot-lost"];
    }
    return kept;
}

std::optional<std::vector<Occupant>> databaseOccupants(DatabaseState& state, std::string* why) {
    const auto lines = ask(state, "do=who", why);
    if (!lines) {
        return std::nullopt;
    }
    // An empty list means that nobody is in a door; a failed request is nullopt instead.
    std::vector<Occupant> found;
    for (const std::string& line : *lines) {
        if (wordOf(line) == "in") {
            found.push_back(occupantOf(line));
        }
    }
    return found;
}

std::optional<std::string> databaseRuns(DatabaseState& state, const std::string& since,
                                        std::string* why) {
    const auto lines = ask(state, "do=runs since=" + logfmtValue(since), why);
    if (!lines) {
        return std::nullopt;
    }
    std::string text;
    for (const std::string& line : *lines) {
        if (wordOf(line) == "run") {
            text += fieldsOf(line)["line"] + "\n";
        }
    }
    return text;
}

std::vector<std::string> databaseProblems(DatabaseState& state, std::string* version) {
    std::string why;
    const auto lines = ask(state, "do=check", &why);
    // A state that cannot be asked is itself the one problem reported, and *version is left as it
    // was.
    if (!lines) {
        return {why};
    }
    std::vector<std::string> problems;
    for (const std::string& line : *lines) {
        if (wordOf(line) == "problem") {
            problems.push_back(fieldsOf(line)["text"]);
        }
    }
    *version = fieldsOf(lines->back())["version"];
    return problems;
}
