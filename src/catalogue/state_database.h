// A state that is a database: a postgresql:// URI where the state directory
// would be named. The launcher loads no database library itself: it starts
// quendal-pgstate, whose connection holds the run's slot (a session
// advisory lock) and its row in quendal_present, and which keeps each run's
// end line in quendal_runs. The companion ends, and the slot comes free,
// when the launcher's end of their socket closes, however the launcher ends.
#pragma once

#include "catalogue/node_lock.h"
#include "launcher/run_log.h"
#include "platform/companion.h"

#include <optional>
#include <string>
#include <vector>

struct DatabaseState {
    platform::Companion companion;
    std::string name;      // the URI without its password, for messages
    std::string error;     // why the companion did not start or connect, else ""
    bool answered = false; // the connect request's answer is read
};

// Starts the companion and sends it the URI, without waiting: it connects
// while the launcher goes on, and the first request reads its answer.
DatabaseState openDatabaseState(const std::string& uri);

// The door's slot and the run's row, as takeDoorPlace takes them in a
// directory, held by the companion's connection for as long as state lives;
// on a database that does not answer, Failed and unreachable.
PlaceAttempt takeDatabasePlace(DatabaseState& state, const DoorEntry& door,
                               const Occupant& occupant);

// Keeps a run's end line in the runs table and lets go of its slot.
KeptRun keepRunEnd(platform::Companion& companion, const std::string& door,
                   const std::string& line);

// The runs in a door now, on every machine; nullopt with *why.
std::optional<std::vector<Occupant>> databaseOccupants(DatabaseState& state, std::string* why);
// The end lines kept since the day (YYYY-MM-DD or ""), one a line.
std::optional<std::string> databaseRuns(DatabaseState& state, const std::string& since,
                                        std::string* why);
// What stops runs from using the state; *version: the server's.
std::vector<std::string> databaseProblems(DatabaseState& state, std::string* version);
