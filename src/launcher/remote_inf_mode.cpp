#include "launcher/remote_inf_mode.h"

#include "launcher/exit_status.h"
#include "platform/console.h"
#include "platform/file.h"

namespace {

constexpr char kRemoteInfName[] = "REMOTE.INF";
constexpr char kCreating[] = "\n\nCREATING REMOTE.INF FILE\n\n";
constexpr char kCreateFailed[] =
    "\n\n*** ERROR ENCOUNTERED TRYING TO CREATE REMOTE.INF FILE!!! ***\n\n";

} // namespace

std::string remoteInfLine(const CallerProfile& profile) {
    // One line, whatever the record holds; commas inside a value stay, as
    // the format has no quoting.
    return oneLine(profile.fullName) + ',' + oneLine(profile.connectSpeed) + ',' +
           oneLine(profile.password) + ',' + oneLine(profile.commPort) + ',' +
           oneLine(profile.ansiMode);
}

int runRemoteInfMode(LaunchContext& launch) {
    if (!requireChildProgram(launch.childPath)) {
        return kExitFailure;
    }
    platform::consoleWrite(kCreating);
    CallerProfile& profile = launch.profile;
    trimDeliveredValues(profile);
    const std::string line = remoteInfLine(profile);
    // A new file renamed over the name: whatever stood there (the previous
    // caller's file, a link, a FIFO) is replaced, never written through, and
    // the door never sees a half-written file. Owner-only: it holds the
    // caller's password.
    if (platform::replaceFile(platform::resolveDosName(kRemoteInfName).c_str(), line,
                              platform::FileMode::OwnerOnly,
                              platform::Existing::ReplaceWritable) != platform::OpenFailure::None) {
        platform::consoleWrite(kCreateFailed);
        return kExitFailure;
    }
    showCallerBanner(profile);
    return runChild(launch.childPath, "");
}
