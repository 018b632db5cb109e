#include "quendal/driver.h"

#include "hostrec/record_file.h"
#include "launcher/child_launch.h"
#include "launcher/exit_status.h"
#include "launcher/launch_options.h"
#include "launcher/modes.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "platform/file.h"
#include "platform/line.h"
#include "quendal/commands.h"
#include "util/text.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// One line naming the launcher's options written after the mode: a sysop
// who typed them there would otherwise think the limit holds.
void warnIgnoredOptions(int argc, char** argv, int modeIndex) {
    std::vector<std::string> ignored;
    for (int i = modeIndex + 1; i < argc; ++i) {
        if (isLaunchOption(argv[i])) {
            ignored.emplace_back(argv[i]);
        }
    }
    if (!ignored.empty()) {
        platform::errorWrite("quendal: ignored after the mode: " + nameList(ignored) +
                             " (the launcher's options go before the door)\n");
    }
}

} // namespace

std::optional<int> dispatchOptions(int argc, char** argv, LaunchContext& launch) {
    const ModeOption option = findModeOption(argc, argv);
    if (option.mode == Mode::None) {
        return std::nullopt;
    }
    launch.log.mode = argv[option.index];
    warnIgnoredOptions(argc, argv, option.index);
    return runMode(launch, argv[option.index]);
}

int showUsage() {
    (void)std::printf("%s", platform::toDosText(kUsage).c_str());
    return kExitFailure;
}

namespace {

// The usage screen, then the launcher's own options from their tables.
void showHelp() {
    (void)showUsage();
    const std::string text = "\nThe launcher's options, before filename (man quendal):\n" +
                             launchOptionsHelp() + "\nThe catalogue's commands (man doors.ini):\n" +
                             commandsHelp();
    (void)std::printf("%s", platform::toDosText(text).c_str());
}

} // namespace

namespace {

// A door line from its path on (argv[1]: the door, then the mode and what
// the door is given): the record read, the context built, the mode run.
// Nothing when no argument is a mode option.
std::optional<int> runDoorLine(const LaunchOptions& options, int argc, char** argv) {
    // Every attempt is logged, also one that ends before the record.
    RunLog log = runLogFor(options.log ? options.log->c_str() : nullptr);
    const std::string door = options.remote ? shownUrl(argv[1]) : argv[1];
    if (!log.where.empty()) {
        log.nodeDir = platform::currentDirectory();
        log.door = door;
    }
    PcboardRecord record{};
    if (readRecord(record) != 0) {
        platform::consoleWrite(kRecordUnavailable);
        logDidNotRun(log, "PCBOARD.SYS not available");
        return kExitFailure;
    }
    if (std::strlen(argv[1]) >= kChildPathSize) {
        platform::errorWrite(kChildPathTooLong);
        logDidNotRun(log, "the door's path is too long");
        return kExitFailure;
    }
    LaunchContext launch = launchContextFor(options, record, door, std::move(log));
    if (options.remote) {
        RemoteLaunch remote;
        if (std::string why = parseRemoteUrl(*options.remote, &remote.door); !why.empty()) {
            platform::errorWrite("quendal: --remote: " + why + "\n");
            return endBeforeDoor(launch, why, kExitFailure);
        }
        launch.remote = remote;
    }
    if (std::string why = relaySettingsFor(options, record, &launch.relay); !why.empty()) {
        platform::errorWrite("quendal: " + why + "\n");
        return endBeforeDoor(launch, why, kExitFailure);
    }
    return dispatchOptions(argc, argv, launch);
}

} // namespace

int runLauncher(int argc, char** argv) {
    // The conventional spellings, alone on the command line; a longer
    // command line keeps the original meaning of every argument.
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        showHelp();
        return kExitSuccess;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        platform::consoleWrite("quendal " QUENDAL_VERSION "\n");
        return kExitSuccess;
    }
    LaunchOptions options;
    std::string problem;
    const int first = parseLaunchOptions(argc, argv, &options, &problem);
    if (!problem.empty()) {
        platform::errorWrite("quendal: " + problem + "\n");
        return kExitFailure;
    }
    if (isCommand(argc, argv, first)) {
        return runCommand(options, argc, argv, first);
    }
    // The option scan starts at the door's path, after the options; a
    // remote door's URL stands in its place.
    std::vector<char*> withUrl;
    if (options.remote) {
        withUrl.assign(argv, argv + argc);
        withUrl.insert(withUrl.begin() + first, options.remote->data());
        ++argc;
        argv = withUrl.data();
    }
    argc -= first - 1;
    argv += first - 1;
    if (argc > 2) {
        if (const std::optional<int> status = runDoorLine(options, argc, argv)) {
            return *status;
        }
    }
    if (argc > 1 && std::strcmp(argv[1], "?") == 0) {
        return showUsage();
    }
    showHint();
    return kExitFailure;
}
