// Who is in which door, kept by the kernel: a run holds its node's status
// file locked while the launcher runs and, for a door with max-nodes, one of
// the door's slot files until the last of the door's processes is gone. The
// kernel lets go of both however their holders end, so nothing here is ever
// stale.
#pragma once

#include "catalogue/catalogue.h"
#include "platform/lock.h"

#include <optional>
#include <string>
#include <vector>

// The state directory: option, else QUENDAL_STATE, else the system's.
std::string stateDirectory(const std::optional<std::string>& option);
constexpr char kDefaultStateDirectory[] = "/var/lib/quendal";

// Where a door with state-fallback = local takes its slot when the state's
// database is out of reach: QUENDAL_LOCAL_STATE, else the system's state
// directory.
std::string localStateDirectory();

// A node in a door, as its lock files say it.
struct Occupant {
    std::string node, caller, door, since, pid;
    std::string machine = ""; // a database state's: the run's host; "" in a directory
};

// The line a lock file holds (logfmt), and back.
std::string occupantLine(const Occupant& occupant);
std::optional<Occupant> occupantFrom(const std::string& line);

// What a run holds while its door runs.
struct DoorPlace {
    platform::HeldLock slot; // the door's, with max-nodes
    platform::HeldLock node; // the node's, for quendal who
    std::string warning;     // the node's file was held already: "" or why
};

struct PlaceAttempt {
    enum class Result { Taken, Busy, Failed } result = Result::Failed;
    DoorPlace place;
    std::vector<Occupant> inDoor; // Busy: who is in it
    std::string error;            // Failed: "the state directory ...: why"
    bool unreachable = false;     // Failed: a database state that did not answer
};

// Takes occupant's place in door: one of its max-nodes slots (none to take
// without a limit), then the node's status file. Makes the state
// directory's folders (0755) where they are missing; where that fails, a
// door without a limit is Taken with a warning, one with a limit Failed.
PlaceAttempt takeDoorPlace(const std::string& state, const DoorEntry& door,
                           const Occupant& occupant);

// What takeDoorPlace would meet in state for a run on node, looked at
// without taking or making anything: what keeps the door from starting
// (problems: a door with a limit whose slots cannot be taken) apart from
// what only keeps the run from who's list (notes: the node's status file,
// any of it for a door without a limit).
void placeProblems(const std::string& state, const DoorEntry& door, const std::string& node,
                   std::vector<std::string>* problems, std::vector<std::string>* notes);

// The nodes in a door now, by node.
std::vector<Occupant> occupants(const std::string& state);

// The caller's one line for a run that cannot start its door, whatever the
// reason (which is the sysop's, for the log): the entry's
// unavailable-message, else a fixed text; door nullptr when none is known.
std::string unavailableText(const DoorEntry* door);

// The caller's line for a full door: the entry's busy-message, or one that
// names who is in it.
std::string busyText(const DoorEntry& door, const std::vector<Occupant>& inDoor);
