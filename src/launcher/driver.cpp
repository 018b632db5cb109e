#include "launcher/driver.h"

#include "hostrec/record_file.h"
#include "launcher/environment_mode.h"
#include "launcher/exit_status.h"
#include "launcher/parameter_mode.h"
#include "launcher/remote_inf_mode.h"
#include "platform/console.h"
#include "platform/file.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr char kRecordUnavailable[] = "\nPCBOARD.SYS not available\n";
constexpr char kChildPathTooLong[] =
    "quendal: the child program's path is too long (at most 119 characters)\n";

// "%" signs are plain text here: the screen is printed as a string.
constexpr char kUsage[] = "\n"
                          "\n"
                          "QUENDAL Ver 1.2 - door launcher for bulletin-board nodes\n"
                          "\n"
                          "  Usage: QUENDAL filename /E:[xx][:xx:...] /F /R \n"
                          "   NOTE: /E must be accompanied with parameters (e.g., /E:nn:an:fn)\n"
                          " /E .. Sets the following parameters in the (child) environment:\n"
                          "    NM - Full Name           CS - Connect Speed   \n"
                          "    PW - Password            CP - Comm Port       \n"
                          "    AN - Ansi                NN - Node Number     \n"
                          "    FN - First Name          CA - Conference Area \n"
                          "    LG - Language extension  \n"
                          " /F .. Run 'filename' and create a REMOTE.INF file as follows:\n"
                          "    NAME, BAUD, PASSWORD, COMM PORT, ANSI MODE   (comma delimited)\n"
                          " /R .. Parameters will be supplied to filename in the following order:\n"
                          "    %1 - FIRST NAME \n"
                          "    %2 - LAST NAME\n"
                          "    %3 - BAUD \n"
                          "    %4 - PASSWORD \n"
                          "    %5 - COMM PORT \n"
                          "    %6 - ANSI MODE \n";

// The options before the door's path, GNU style: --name=value or --name
// value.
struct LaunchOptionName {
    const char* name;
    std::optional<std::string> LaunchOptions::*value;
};
constexpr LaunchOptionName kLaunchOptions[] = {{"--log", &LaunchOptions::log}};

} // namespace

int parseLaunchOptions(int argc, char** argv, LaunchOptions* options) {
    int i = 1;
    for (; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--") {
            return i + 1;
        }
        const LaunchOptionName* known = nullptr;
        for (const LaunchOptionName& option : kLaunchOptions) {
            const std::string_view name = option.name;
            if (arg.substr(0, name.size()) == name &&
                (arg.size() == name.size() || arg[name.size()] == '=')) {
                known = &option;
            }
        }
        // Anything else, "--help x" too, is the door's path as it always was.
        if (known == nullptr) {
            return i;
        }
        const std::string_view name = known->name;
        if (arg.size() > name.size()) {
            options->*known->value = std::string(arg.substr(name.size() + 1));
        } else if (i + 1 < argc) {
            options->*known->value = std::string(argv[++i]);
        } else {
            options->problem = std::string(name) + " needs a value";
            return i;
        }
    }
    return i;
}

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

// True when the door's own path reads as a mode option but names a file:
// "/etc/../bbs/door.sh" is a door, not /E. Only then is the disk asked.
bool doorLooksLikeOption(const char* door) {
    std::string upper(door);
    upperAscii(upper);
    return modeOf(upper.c_str()) != Mode::None &&
           (platform::pathExists(door) || !platform::matchCaseBlind(door).empty());
}

ModeOption findModeOption(int argc, char** argv) {
    const int first = argc > 1 && doorLooksLikeOption(argv[1]) ? 2 : 1;
    for (int i = first; i < argc; ++i) {
        upperAscii(argv[i], std::strlen(argv[i]));
        if (const Mode mode = modeOf(argv[i]); mode != Mode::None) {
            return {mode, i};
        }
    }
    return {};
}

std::optional<int> dispatchOptions(int argc, char** argv, LaunchContext& launch) {
    const ModeOption option = findModeOption(argc, argv);
    if (option.mode != Mode::None) {
        launch.log.mode = argv[option.index];
    }
    switch (option.mode) {
    case Mode::RemoteInf:
        return runRemoteInfMode(launch);
    case Mode::Environment:
        return runEnvironmentMode(launch, argv[option.index]);
    case Mode::Parameters:
        return runParameterMode(launch);
    case Mode::None:
        break;
    }
    return std::nullopt;
}

int showUsage() {
    (void)std::printf("%s", platform::toDosText(kUsage).c_str());
    return kExitFailure;
}

int runLauncher(int argc, char** argv) {
    // The conventional spellings, alone on the command line; a longer
    // command line keeps the original meaning of every argument.
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        (void)showUsage();
        return kExitSuccess;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        platform::consoleWrite("quendal " QUENDAL_VERSION "\n");
        return kExitSuccess;
    }
    LaunchOptions options;
    const int first = parseLaunchOptions(argc, argv, &options);
    if (!options.problem.empty()) {
        platform::errorWrite("quendal: " + options.problem + "\n");
        return kExitFailure;
    }
    // The design's scan starts at the door's path, after the options.
    argc -= first - 1;
    argv += first - 1;
    if (argc > 2) {
        PcboardRecord record{};
        if (readRecord(record) != 0) {
            platform::consoleWrite(kRecordUnavailable);
            return kExitFailure;
        }
        if (std::strlen(argv[1]) >= kChildPathSize) {
            platform::errorWrite(kChildPathTooLong);
            return kExitFailure;
        }
        LaunchContext launch{argv[1], buildCallerProfile(record),
                             runLogFor(options.log ? options.log->c_str() : nullptr)};
        launch.log.node = launch.profile.nodeNumber;
        launch.log.caller = launch.profile.fullName;
        if (const std::optional<int> status = dispatchOptions(argc, argv, launch)) {
            return *status;
        }
    }
    if (argc > 1 && std::strcmp(argv[1], "?") == 0) {
        return showUsage();
    }
    showHint();
    return kExitFailure;
}
