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
    return profile.fullName + ',' + profile.connectSpeed + ',' + profile.password + ',' +
           profile.commPort + ',' + profile.ansiMode;
}

std::string remoteInfBytes(const CallerProfile& profile) {
    // Text mode, as on DOS: a line feed inside a value is written as CR LF.
    return platform::toDosText(remoteInfLine(profile));
}

int runRemoteInfMode(LaunchContext& launch) {
    if (!requireChildProgram(launch.childPath)) {
        return kExitFailure;
    }
    platform::consoleWrite(kCreating);
    CallerProfile& profile = launch.profile;
    trimDeliveredValues(profile);
    const std::string line = remoteInfBytes(profile);
    // A new file renamed over the name: whatever stood there (the previous
    // caller's file, a link, a FIFO) is replaced, never written through, and
    // the door never sees a half-written file. Owner-only: it holds the
    // caller's password.
    if (platform::replaceFile(platform::resolveDosName(kRemoteInfName).c_str(), line,
                              platform::FileMode::OwnerOnly,
                              platform::Existing::Replace) != platform::OpenFailure::None) {
        platform::consoleWrite(kCreateFailed);
        return kExitFailure;
    }
    showCallerBanner(profile);
    return runChild(launch.childPath, "");
}
