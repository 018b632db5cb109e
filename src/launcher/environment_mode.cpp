/*
 * Turns the two-letter codes found in an option into NAME=VALUE entries from the caller's profile
 * and passes them to the door. For a native door the probe entry is put in front and the list is
 * set, one by one, in the launcher's own environment before the door runs. A DOS door gets the
 * same entries without the probe through launch.dos.environment, and the launcher's environment
 * stays as it was.
 */
#include "launcher/environment_mode.h"

#include "launcher/exit_status.h"
#include "platform/console.h"
#include "platform/environment.h"

#include <iterator>

namespace {

constexpr char kSetFailed[] = "\nError encountered trying to set environment!  Aborting program...";

struct CodeRow {
    const char* code;
    std::string CallerProfile::*slot;
};

// The order in which codes are tried and the variables added.
constexpr CodeRow kCodeTable[] = {
    {"nm", &CallerProfile::fullName},       {"cs", &CallerProfile::connectSpeed},
    {"pw", &CallerProfile::password},       {"cp", &CallerProfile::commPort},
    {"an", &CallerProfile::ansiMode},       {"nn", &CallerProfile::nodeNumber},
    {"ca", &CallerProfile::conferenceArea}, {"fn", &CallerProfile::firstName},
    {"lg", &CallerProfile::languageExt},
};

// Adds one NAME=VALUE entry.
bool addEntry(const std::string& entry) {
    const std::size_t equals = entry.find('=');
    // The split is at the first '=', so "*=*" sets a variable named "*", and a value that itself
    // holds '=' stays whole.
    return platform::setVariable(entry.substr(0, equals).c_str(), entry.c_str() + equals + 1) == 0;
}

} // namespace

std::vector<std::string> environmentEntries(const CallerProfile& profile, std::string_view option) {
    std::string lowered(option);
    lowerAscii(lowered);
    std::vector<std::string> entries;
    entries.reserve(std::size(kCodeTable));
    for (const CodeRow& row : kCodeTable) {
        // Codes may overlap, as the search takes them at any position: "/ECANN" holds "an", "nn"
        // and "ca", and yields AN, NN and CA in the table's order, not the option's.
        if (lowered.find(row.code) == std::string::npos) {
            continue;
        }
        std::string entry = std::string(row.code) + '=' + profile.*row.slot;
        upperAscii(entry);
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::vector<std::string> environmentAdditions(const CallerProfile& profile,
                                              std::string_view option) {
    // The probe entry goes first, before any caller value.
    std::vector<std::string> additions = environmentEntries(profile, option);
    additions.insert(additions.begin(), "*=*");
    return additions;
}

int runEnvironmentMode(LaunchContext& launch, std::string_view option) {
    if (!requireDoor(launch)) {
        return endBeforeDoor(launch, "no such door", didNotRunStatus(launch.status));
    }
    if (launch.dos.on) {
        // SET in the emulator, before the door; the emulator itself needs none.
        launch.dos.environment = environmentEntries(launch.profile, option);
        return runDoor(launch, "");
    }
    for (const std::string& entry : environmentAdditions(launch.profile, option)) {
        // The first entry that cannot be set ends the run before the door starts; entries set
        // before it are not taken back.
        if (!addEntry(entry)) {
            refusalToCaller(launch, kSetFailed);
            return endBeforeDoor(launch, "the environment could not be set", kExitFailure);
        }
    }
    return runDoor(launch, "");
}
