/*
 * Hands five caller values to the door as its parameter text, trimming them in the profile before
 * the line is built from them.
 */
#include "launcher/parameter_mode.h"

#include "launcher/exit_status.h"

std::string parameterLine(const CallerProfile& profile) {
    std::string line;
    for (const std::string* value : {&profile.fullName, &profile.connectSpeed, &profile.password,
                                     &profile.commPort, &profile.ansiMode}) {
        // An empty value still adds its blank.
        line += ' ';
        line += *value;
    }
    return line;
}

int runParameterMode(LaunchContext& launch) {
    if (!requireDoor(launch)) {
        return endBeforeDoor(launch, "no such door", didNotRunStatus(launch.status));
    }
    CallerProfile& profile = launch.profile;
    // Changes launch.profile itself, so the banner is also given the trimmed values.
    trimDeliveredValues(profile);
    const std::string parameters = parameterLine(profile);
    showCallerBanner(launch);
    return runDoor(launch, parameters);
}
