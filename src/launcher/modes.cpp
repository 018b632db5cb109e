/*
 * Finds the mode option on a door line and hands the run to that mode. findModeOption uppercases
 * argv in place as it scans, and runMode classifies its argument afresh with modeOf, so a
 * lowercase "/e" would match nothing there.
 */
#include "launcher/modes.h"

#include "launcher/environment_mode.h"
#include "launcher/parameter_mode.h"
#include "launcher/remote_inf_mode.h"
#include "platform/file.h"
#include "util/text.h"

#include <cstring>
#include <string>

Mode modeOf(const char* argument) {
    if (std::strcmp(argument, "/F") == 0) {
        return Mode::RemoteInf;
    }
    if (std::strncmp(argument, "/E", 2) == 0) {
        return Mode::Environment;
    }
    if (std::strcmp(argument, "/R") == 0) {
        return Mode::Parameters;
    }
    return Mode::None;
}

namespace {

// True when the door's own path reads as a mode option but names a file:
// "/etc/../bbs/door.sh" is a door, not /E. Only then is the disk asked.
bool doorLooksLikeOption(const char* door) {
    std::string upper(door);
    upperAscii(upper);
    return modeOf(upper.c_str()) != Mode::None &&
           (platform::pathExists(door) || !platform::matchCaseBlind(door).empty());
}

} // namespace

ModeOption findModeOption(int argc, char** argv) {
    // With an existing door "/etc/../bbs/door.sh" the scan starts at 2, so that path keeps its
    // case and is not read as /E. Any other argv[1] is uppercased by the loop, so a caller needing
    // it as typed must copy it first.
    const int first = argc > 1 && doorLooksLikeOption(argv[1]) ? 2 : 1;
    for (int i = first; i < argc; ++i) {
        upperAscii(argv[i], std::strlen(argv[i]));
        if (const Mode mode = modeOf(argv[i]); mode != Mode::None) {
            return {mode, i};
        }
    }
    return {};
}

std::optional<int> runMode(LaunchContext& launch, char* argument) {
    switch (modeOf(argument)) {
    case Mode::RemoteInf:
        return runRemoteInfMode(launch);
    case Mode::Environment:
        return runEnvironmentMode(launch, argument);
    case Mode::Parameters:
        return runParameterMode(launch);
    case Mode::None:
        break;
    }
    return std::nullopt;
}
