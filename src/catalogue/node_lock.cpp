/*
 * Keeps track of which node is in which door through locked files under the state directory:
 * numbered slot files in its doors folder and one status file per node in its nodes folder.
 * takeDoorPlace makes the folders, locks a slot and then the node's file, and writes the same
 * occupant line into both. occupants and the busy branches read such lines back through
 * occupantFrom, and count a file only while its lock is held. placeProblems walks the same paths
 * beforehand and only asks about them. The two text functions at the end word the outcome for the
 * caller.
 */
#include "catalogue/node_lock.h"

#include "launcher/run_log.h"
#include "platform/environment.h"
#include "platform/file.h"
#include "util/json.h"

#include <algorithm>

namespace {

std::string doorsFolder(const std::string& state) {
    return state + "/doors";
}
std::string nodesFolder(const std::string& state) {
    return state + "/nodes";
}

// A slot's file: the door's name in lower case (names are case-blind) and
// the slot's number.
std::string slotPath(const std::string& state, const std::string& door, int slot) {
    // Only A to Z are folded, whatever the locale, so "Trade" and "TRADE" compete for the same
    // files: slot 2 of either is doors/trade.2.
    std::string name = door;
    for (char& c : name) {
        c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return doorsFolder(state) + "/" + name + "." + std::to_string(slot);
}

// A node number as a file name: digits only, else not kept.
bool isNodeName(const std::string& node) {
    // The name is joined to the nodes folder as it stands, so a slash or a dot must not get
    // through. Five digits are the most it may have.
    return !node.empty() && node.size() <= 5 &&
           node.find_first_not_of("0123456789") == std::string::npos;
}

std::string stateProblem(const std::string& path, const std::string& why) {
    return "the state directory: " + path + ": " + why;
}

std::string folderProblem(const std::string& state) {
    // The state directory comes first because the other two lie inside it; the first failure ends
    // the loop and is the one reported.
    for (const std::string& folder : {state, doorsFolder(state), nodesFolder(state)}) {
        if (std::string why = platform::makeDirectory(folder); !why.empty()) {
            return stateProblem(folder, why);
        }
    }
    return "";
}

} // namespace

std::string stateDirectory(const std::optional<std::string>& option) {
    // An option that was given wins even when it is empty, whereas an empty variable counts as
    // unset.
    if (option) {
        return *option;
    }
    const char* variable = platform::getVariable("QUENDAL_STATE");
    return variable != nullptr && *variable != '\0' ? variable : kDefaultStateDirectory;
}

std::string localStateDirectory() {
    const char* variable = platform::getVariable("QUENDAL_LOCAL_STATE");
    return variable != nullptr && *variable != '\0' ? variable : kDefaultStateDirectory;
}

std::string occupantLine(const Occupant& o) {
    return "node=" + logfmtValue(o.node) + " caller=" + logfmtValue(o.caller) +
           " door=" + logfmtValue(o.door) + " since=" + logfmtValue(o.since) +
           " pid=" + logfmtValue(o.pid) + "\n";
}

// Fields may come in any order and unknown keys are passed over; if a key is repeated, the last
// value stands. Only node and door are required, so a held file whose line is still empty gives
// nullopt, and callers must allow for that.
std::optional<Occupant> occupantFrom(const std::string& line) {
    Occupant o;
    for (const auto& [key, value] : logfmtFields(line)) {
        for (auto [name, target] : {std::pair<const char*, std::string*>{"node", &o.node},
                                    {"caller", &o.caller},
                                    {"door", &o.door},
                                    {"since", &o.since},
                                    {"pid", &o.pid}}) {
            if (key == name) {
                *target = value;
            }
        }
    }
    if (o.node.empty() || o.door.empty()) {
        return std::nullopt;
    }
    return o;
}

void placeProblems(const std::string& state, const DoorEntry& door, const std::string& node,
                   std::vector<std::string>* problems, std::vector<std::string>* notes) {
    // The same trouble stops a door that needs a slot but merely hides an unlimited one from the
    // list, so the limit picks where it is reported.
    std::vector<std::string>& slots = door.maxNodes > 0 ? *problems : *notes;
    const std::string head = "the state directory: "; // each why names its path
    // Missing folders are made (each needs its parent writable); files are
    // opened to read and write, or made.
    if (!platform::pathExists(state.c_str())) {
        if (std::string why = platform::replaceProblem(state); !why.empty()) {
            slots.push_back(head + why);
        }
        return;
    }
    for (const std::string& folder : {state, doorsFolder(state)}) {
        if (folder == state || platform::pathExists(folder.c_str())) {
            // The .lock name only serves to ask whether a file could be put in the folder. A doors
            // folder that does not exist yet is passed over, since its parent was asked just
            // before.
            if (std::string why = platform::replaceProblem(folder + "/.lock"); !why.empty()) {
                slots.push_back(stateProblem(folder, why));
                return;
            }
        }
    }
    const std::string nodes = nodesFolder(state);
    if (platform::pathExists(nodes.c_str())) {
        if (std::string why = platform::replaceProblem(nodes + "/.lock"); !why.empty()) {
            notes->push_back(stateProblem(nodes, why));
            return;
        }
    }
    // A folder still to be made holds nothing to look at.
    const bool doors = platform::pathExists(doorsFolder(state).c_str());
    // Without a limit maxNodes is 0 and the loop does not run, so what lands in problems here
    // always concerns a door with slots.
    for (int slot = 1; doors && slot <= door.maxNodes; ++slot) {
        const std::string path = slotPath(state, door.name, slot);
        if (std::string why = platform::replaceProblem(path); !why.empty()) {
            problems->push_back(head + why);
        }
    }
    if (isNodeName(node) && platform::pathExists(nodes.c_str())) {
        const std::string path = nodes + "/" + node;
        if (std::string why = platform::replaceProblem(path); !why.empty()) {
            notes->push_back(head + why);
        }
    }
}

PlaceAttempt takeDoorPlace(const std::string& state, const DoorEntry& door,
                           const Occupant& occupant) {
    PlaceAttempt attempt;
    if (std::string why = folderProblem(state); !why.empty()) {
        // A door without a limit needs the state only to be shown by who:
        // it runs all the same.
        attempt.result =
            door.maxNodes > 0 ? PlaceAttempt::Result::Failed : PlaceAttempt::Result::Taken;
        (door.maxNodes > 0 ? attempt.error : attempt.place.warning) = why;
        return attempt;
    }
    const std::string line = occupantLine(occupant);
    for (int slot = 1; slot <= door.maxNodes && !attempt.place.slot.held(); ++slot) {
        const std::string path = slotPath(state, door.name, slot);
        // Held by the run: the launcher, then its guardian until the door's
        // processes are gone (LaunchContext::held).
        platform::LockAttempt taken = platform::tryLock(path);
        // A slot that cannot be tried ends the attempt instead of moving on to the next one. The
        // result is still Failed from its initial value, so only the error needs setting.
        if (taken.result == platform::LockAttempt::Result::Failed) {
            attempt.error = stateProblem(path, taken.error);
            return attempt;
        }
        if (taken.result == platform::LockAttempt::Result::Busy) {
            std::string text;
            // The holder may leave between the two calls, or its line may not be readable; it is
            // then left unnamed. inDoor can therefore be shorter than the number of busy slots.
            if (platform::lockHeld(path, &text)) {
                if (std::optional<Occupant> in = occupantFrom(text)) {
                    attempt.inDoor.push_back(*in);
                }
            }
            continue;
        }
        if (std::string why = taken.lock.describe(line); !why.empty()) {
            attempt.error = stateProblem(path, why);
            return attempt;
        }
        attempt.place.slot = std::move(taken.lock);
    }
    // An unlimited door never holds a slot, so the limit has to be tested too or it would look
    // full.
    if (door.maxNodes > 0 && !attempt.place.slot.held()) {
        attempt.result = PlaceAttempt::Result::Busy;
        return attempt;
    }
    // Busy slots passed on the way to a free one were noted: with slot 1 held and slot 2 taken,
    // inDoor has one occupant here. The list is meant for Busy alone.
    attempt.inDoor.clear();
    // From here on nothing can refuse the door: trouble with the node's file becomes a warning,
    // and a node that is not a short number goes without a file and so is missing from who.
    if (isNodeName(occupant.node)) {
        const std::string path = nodesFolder(state) + "/" + occupant.node;
        // Who names live launchers: a killed one's entry goes with it.
        platform::LockAttempt taken = platform::tryLock(path);
        if (taken.result == platform::LockAttempt::Result::Taken) {
            attempt.place.warning = taken.lock.describe(line);
            attempt.place.node = std::move(taken.lock);
        } else if (taken.result == platform::LockAttempt::Result::Busy) {
            std::string text;
            const std::optional<Occupant> other =
                platform::lockHeld(path, &text) ? occupantFrom(text) : std::nullopt;
            attempt.place.warning = "node " + occupant.node + " is in the door " +
                                    (other ? other->door : std::string("?")) + " already (pid " +
                                    (other ? other->pid : "?") +
                                    "): a record copied from another node?";
        } else {
            attempt.place.warning = path + ": " + taken.error;
        }
    }
    attempt.result = PlaceAttempt::Result::Taken;
    return attempt;
}

std::vector<Occupant> occupants(const std::string& state) {
    std::vector<Occupant> found;
    for (const std::string& name : platform::directoryNames(nodesFolder(state))) {
        std::string text;
        // A file left behind by an ended run is still in the folder, but nobody holds its lock, so
        // it is skipped.
        if (isNodeName(name) && platform::lockHeld(nodesFolder(state) + "/" + name, &text)) {
            if (std::optional<Occupant> o = occupantFrom(text)) {
                found.push_back(*o);
            }
        }
    }
    std::sort(found.begin(), found.end(), [](const Occupant& a, const Occupant& b) {
        // Shorter names go first, which puts 9 before 10 where plain text order would not.
        return a.node.size() != b.node.size() ? a.node.size() < b.node.size() : a.node < b.node;
    });
    return found;
}

std::string unavailableText(const DoorEntry* door) {
    if (door != nullptr && door->unavailableMessage) {
        return *door->unavailableMessage + "\n";
    }
    return "\nThat door is not available right now. Please try again later.\n";
}

std::string busyText(const DoorEntry& door, const std::vector<Occupant>& inDoor) {
    if (door.busyMessage) {
        return *door.busyMessage + "\n";
    }
    // With two readable occupants this gives "(Ann on node 3, Bob on node 12)"; with none, the
    // brackets are dropped as well.
    std::string who;
    for (const Occupant& o : inDoor) {
        // Another caller's name as who shows it: an escape sequence in it
        // would reach this caller's terminal.
        who += (who.empty() ? "" : ", ") + escaped(o.caller) + " on node " + o.node +
               (o.machine.empty() ? "" : " at " + escaped(o.machine));
    }
    return "\n" + door.name + " is in use" + (who.empty() ? "" : " (" + who + ")") +
           ". Please try again later.\n";
}
