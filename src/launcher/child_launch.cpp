#include "launcher/child_launch.h"

#include "launcher/door_plan.h"
#include "launcher/dos_launch.h"
#include "launcher/exit_status.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "platform/file.h"
#include "platform/line.h"
#include "platform/process.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr char kHint[] = "\nType QUENDAL ? for information on program.\n";
constexpr char kNotFoundBefore[] = "\n\nCould not find the file ";
constexpr char kNotFoundAfter[] = "!!!\n\n";
constexpr char kBannerHead[] = "\n\n(Ver 1.2) Type QUENDAL ? for information on program \n\n\n"
                               " Current USER Full Name: ";
constexpr char kBannerSpeed[] = "   \nOperating at ";
constexpr char kBannerTail[] = " Baud rate";
constexpr char kNoInterpreter[] = "quendal: cannot run the child: COMSPEC is not set\n";
constexpr char kNotStarted[] = "cannot start the command interpreter ";

} // namespace

void showHint() {
    platform::consoleWrite(kHint);
}

bool requireChildProgram(std::string& childPath) {
    if (platform::pathExists(childPath.c_str())) {
        return true;
    }
    // DOS names are case-blind: DOOR.SH runs door.sh where that is the only
    // spelling.
    const std::vector<std::string> matches = platform::matchCaseBlind(childPath);
    if (matches.size() == 1) {
        childPath = matches[0];
        return true;
    }
    const std::string typed = childPath;
    upperAscii(childPath);
    platform::consoleWrite(kNotFoundBefore);
    platform::consoleWrite(childPath);
    platform::consoleWrite(kNotFoundAfter);
    showHint();
    if (matches.size() > 1) {
        platform::errorWrite(caseVariantsText(typed, matches));
    }
    return false;
}

std::string nameList(const std::vector<std::string>& names) {
    std::string list;
    for (const std::string& name : names) {
        list += (list.empty() ? "" : ", ") + name;
    }
    return list;
}

std::string caseVariantsText(const std::string& typed, const std::vector<std::string>& matches) {
    return "quendal: " + typed +
           " matches several files, which differ only in case: " + nameList(matches) + "\n";
}

void showCallerBanner(const CallerProfile& profile) {
    platform::consoleWrite(kBannerHead);
    platform::consoleWrite(profile.fullName);
    platform::consoleWrite(kBannerSpeed);
    platform::consoleWrite(profile.connectSpeed);
    platform::consoleWrite(kBannerTail);
}

namespace {

// The door on a terminal of its own, the launcher relaying the caller's line.
platform::ChildOutcome relayDoor(const char* interpreter, std::string_view childPath,
                                 std::string_view parameters, const RelaySettings& settings,
                                 RunLog* log) {
    platform::DoorTerminal terminal;
    if (std::string why = terminal.start(interpreter, childPath, parameters); !why.empty()) {
        return {platform::ChildOutcome::Kind::NotStarted, why};
    }
    return relayOutcome(terminal, settings, log);
}

} // namespace

int runChild(std::string_view childPath, std::string_view parameters, RunLog* log,
             const RelaySettings* relay) {
    flushConsole();
    const DoorPlan plan = planDoor(std::string(childPath), parameters);
    switch (plan.refusal) {
    case DoorPlan::Refusal::None:
        break;
    case DoorPlan::Refusal::DosProgram:
        platform::errorWrite("quendal: the door " + std::string(childPath) +
                             " did not run: it is not a program of this system\n"
                             "quendal: a DOS program: run it with --dos\n");
        return kExitFailure;
    case DoorPlan::Refusal::TooLong:
        platform::errorWrite("quendal: cannot run the child: " + plan.why + "\n");
        return kExitFailure;
    case DoorPlan::Refusal::NoInterpreter:
        platform::errorWrite(kNoInterpreter);
        return kExitFailure;
    }
    const char* interpreter = plan.interpreter.c_str();
    using Kind = platform::ChildOutcome::Kind;
    if (log != nullptr) {
        log->door = std::string(childPath);
        logStart(*log);
    }
    platform::ChildOutcome outcome =
        relay != nullptr ? relayDoor(interpreter, childPath, parameters, *relay, log)
                         : platform::runThroughInterpreter(interpreter, childPath, parameters);
    if (outcome.kind == Kind::NotStarted) {
        outcome.cause = kNotStarted + std::string(interpreter) + ": " + outcome.cause;
    }
    return finishRun(outcome, childPath, log);
}

int runDoor(LaunchContext& launch, std::string_view parameters) {
    if (launch.dos) {
        return runDosDoor(launch, parameters);
    }
    return runChild(launch.childPath, parameters, &launch.log,
                    launch.relay ? &*launch.relay : nullptr);
}
