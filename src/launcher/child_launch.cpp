#include "launcher/child_launch.h"

#include "launcher/exit_status.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "platform/file.h"
#include "platform/process.h"

#include <cstdio>

namespace {

constexpr char kHint[] = "\nType QUENDAL ? for information on program.\n";
constexpr char kNotFoundBefore[] = "\n\nCould not find the file ";
constexpr char kNotFoundAfter[] = "!!!\n\n";
constexpr char kBannerHead[] = "\n\n(Ver 1.2) Type QUENDAL ? for information on program \n\n\n"
                               " Current USER Full Name: ";
constexpr char kBannerSpeed[] = "   \nOperating at ";
constexpr char kBannerTail[] = " Baud rate";
constexpr char kTooLong[] = "quendal: cannot run the child: the command line is longer than 123 "
                            "characters\n";
constexpr char kNoInterpreter[] = "quendal: cannot run the child: COMSPEC is not set\n";
constexpr char kNotStarted[] = "quendal: cannot start the command interpreter ";

} // namespace

void showHint() {
    platform::consoleWrite(kHint);
}

bool requireChildProgram(std::string& childPath) {
    if (platform::pathExists(childPath.c_str())) {
        return true;
    }
    upperAscii(childPath);
    platform::consoleWrite(kNotFoundBefore);
    platform::consoleWrite(childPath);
    platform::consoleWrite(kNotFoundAfter);
    showHint();
    return false;
}

void showCallerBanner(const CallerProfile& profile) {
    platform::consoleWrite(kBannerHead);
    platform::consoleWrite(profile.fullName);
    platform::consoleWrite(kBannerSpeed);
    platform::consoleWrite(profile.connectSpeed);
    platform::consoleWrite(kBannerTail);
}

int runChild(std::string_view childPath, std::string_view parameters) {
    // The child writes to the same standard output; the console stream is
    // deliberately left alone so that redirected messages follow its output.
    (void)std::fflush(nullptr);
    if (childPath.size() + parameters.size() > kMaxCommandLine) {
        platform::errorWrite(kTooLong);
        return kExitFailure;
    }
    const char* interpreter = platform::getVariable("COMSPEC");
    if (interpreter == nullptr) {
        interpreter = platform::defaultInterpreter();
    }
    if (interpreter == nullptr) {
        platform::errorWrite(kNoInterpreter);
        return kExitFailure;
    }
    using Kind = platform::ChildOutcome::Kind;
    const platform::ChildOutcome outcome =
        platform::runThroughInterpreter(interpreter, childPath, parameters);
    const std::string door(childPath);
    switch (outcome.kind) {
    case Kind::Ended:
        return kExitSuccess;
    case Kind::NotStarted:
        platform::errorWrite(std::string(kNotStarted) + interpreter + ": " + outcome.cause + "\n");
        break;
    case Kind::NotRun:
        platform::errorWrite("quendal: the door " + door + " did not run: " + outcome.cause + "\n");
        break;
    case Kind::Killed:
        platform::errorWrite("quendal: the door " + door + " was ended by " + outcome.cause + "\n");
        break;
    case Kind::Interrupted:
        platform::errorWrite("quendal: stopped by " + outcome.cause + "; the door " + door +
                             " was ended with it\n");
        break;
    }
    return kExitFailure;
}
