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

int runRemoteInfMode(LaunchContext& launch) {
    if (!requireChildProgram(launch.childPath)) {
        return kExitFailure;
    }
    platform::consoleWrite(kCreating);
    platform::OpenFailure failure = platform::OpenFailure::None;
    platform::File file =
        platform::File::open(kRemoteInfName, platform::FileAccess::CreateTruncate, &failure);
    if (!file.isOpen()) {
        platform::consoleWrite(kCreateFailed);
        return kExitFailure;
    }
    CallerProfile& profile = launch.profile;
    trimDeliveredValues(profile);
    // Text mode, as on DOS: a line feed inside a value is written as CR LF.
    const std::string line = platform::toDosText(remoteInfLine(profile));
    // A door given a short REMOTE.INF would act on a wrong caller, so a
    // failed write or close stops the run like a failed create.
    if (file.write(line.data(), line.size()) != static_cast<long>(line.size()) ||
        file.close() != 0) {
        platform::consoleWrite(kCreateFailed);
        return kExitFailure;
    }
    showCallerBanner(profile);
    return runChild(launch.childPath, "");
}
