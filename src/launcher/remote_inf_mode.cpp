#include "launcher/remote_inf_mode.h"

#include "hostrec/record_file.h"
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
    if (!requireDoor(launch)) {
        return endBeforeDoor(launch, "no such door", didNotRunStatus(launch.status));
    }
    sayToCaller(launch, kCreating);
    CallerProfile& profile = launch.profile;
    trimDeliveredValues(profile);
    const std::string line = remoteInfLine(profile);
    // Remote.Inf and remote.inf both there: a third file would leave a door
    // that opens either reading the previous caller.
    const platform::DosName name = platform::resolveDosName(kRemoteInfName);
    if (!name.variants.empty()) {
        refusalToCaller(launch, kCreateFailed);
        platform::errorWrite(caseVariantsText(kRemoteInfName, name.variants));
        return endBeforeDoor(launch, "several REMOTE.INF files differ only in case", kExitFailure);
    }
    // A whole new file in place of the old: whatever stood there (the
    // previous caller's file, a link, a FIFO) is replaced, never written
    // through, and the door, which starts afterwards, never sees a part of
    // it. Owner-only: it holds the caller's password.
    if (const platform::OpenFailure failure = platform::replaceFile(
            name.name.c_str(), line, platform::FileMode::OwnerOnly,
            platform::Existing::ReplaceWritable, platform::Swap::RemoveThenLink, kRecordFileName);
        failure != platform::OpenFailure::None) {
        refusalToCaller(launch, kCreateFailed);
        return endBeforeDoor(launch,
                             "REMOTE.INF could not be written: " + describeRecordError({failure}),
                             kExitFailure);
    }
    showCallerBanner(launch);
    return runDoor(launch, "");
}
