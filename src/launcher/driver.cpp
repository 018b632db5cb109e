/*
 * Reads the command line, decides what kind of run it asks for and hands that run on. Options
 * before the door's path are parsed into LaunchOptions; a catalogue command leaves there, while a
 * door run goes on to read PCBOARD.SYS, build a LaunchContext, work out the relay settings and
 * pick /F, /E or /R. The option tables serve parsing, help and the warning about misplaced options
 * alike. Two orders matter: parse problems are reported before the returned index is used, and the
 * context copies the door's path before the mode scan, which turns arguments into capitals in
 * place.
 */
#include "launcher/driver.h"

#include "hostrec/record_file.h"
#include "launcher/catalogue_commands.h"
#include "launcher/environment_mode.h"
#include "launcher/exit_status.h"
#include "launcher/parameter_mode.h"
#include "launcher/remote_inf_mode.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "platform/file.h"
#include "platform/line.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

constexpr char kRecordUnavailable[] = "\nPCBOARD.SYS not available\n";
// The 119 is spelled out here, while runLauncher compares with kChildPathSize, so the two have to
// change together.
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
// Each with its line of --help, so that the help names every one.
struct LaunchOptionName {
    const char* name;
    // A pointer to member, so that one loop in parseLaunchOptions can store the value of whichever
    // row matched. It stays empty for an option that was not given.
    std::optional<std::string> LaunchOptions::*value;
    const char* argument;
    const char* help;
};
// A new row is enough to have an option parsed, listed by --help and named by warnIgnoredOptions;
// what its value does is coded elsewhere.
constexpr LaunchOptionName kLaunchOptions[] = {
    {"--log", &LaunchOptions::log, "=FILE|syslog|-", "a line as the door starts, one at the end"},
    {"--status", &LaunchOptions::status, "=design|detailed", "detailed: a status for every ending"},
    {"--time-limit", &LaunchOptions::timeLimit, "=auto|MIN",
     "the caller's time (auto: the record's)"},
    {"--idle", &LaunchOptions::idle, "=MIN", "so long without a key ends the run"},
    {"--stall", &LaunchOptions::stall, "=MIN", "so long taking no output: the caller is gone"},
    {"--charset", &LaunchOptions::charset, "=cp437|utf8|binary", "what the door speaks"},
    {"--caller-charset", &LaunchOptions::callerCharset, "=auto|probe|utf8|cp437",
     "the caller's terminal"},
    {"--door32", &LaunchOptions::door32, "=DIR", "with --socket-door: its DOOR32.SYS in DIR"},
    {"--remote", &LaunchOptions::remote, "=URL",
     "in place of filename: rlogin://[USER@]HOST[:PORT], telnet://HOST[:PORT]"},
    {"--catalogue", &LaunchOptions::catalogue, "=FILE", "quendal run: the doors (doors.ini)"},
    {"--state-dir", &LaunchOptions::stateDir, "=DIR", "quendal run: the node locks"},
};

// The options that are a word alone.
struct LaunchFlagName {
    const char* name;
    bool LaunchOptions::*value;
    const char* argument;
    const char* help;
};
constexpr LaunchFlagName kLaunchFlags[] = {
    {"--quiet", &LaunchOptions::quiet, "", "the banner and progress lines to the log only"},
    {"--telnet", &LaunchOptions::telnet, "", "the caller's line is a telnet connection"},
    {"--socket-door", &LaunchOptions::socketDoor, "",
     "the door talks through a socket (comm type 2)"},
    {"--dos", &LaunchOptions::dos, "", "a DOS door, in dosbox"},
    {"--dos-unconfined", &LaunchOptions::dosUnconfined, "", "a DOS door, not held to its drives"},
};

const LaunchFlagName* launchFlagNamed(std::string_view argument) {
    for (const LaunchFlagName& flag : kLaunchFlags) {
        if (argument == flag.name) {
            return &flag;
        }
    }
    return nullptr;
}

// The option that argument is, "--name" or "--name=value", or nullptr.
const LaunchOptionName* launchOptionNamed(std::string_view argument) {
    for (const LaunchOptionName& option : kLaunchOptions) {
        const std::string_view name = option.name;
        // After the name must come its end or an equals sign: "--log=x" matches "--log", but
        // "--logs" does not and would be read as the door's path.
        if (argument.substr(0, name.size()) == name &&
            (argument.size() == name.size() || argument[name.size()] == '=')) {
            return &option;
        }
    }
    return nullptr;
}

// True when the locale the launcher runs in names UTF-8, as the C library
// would pick it: LC_ALL, else LC_CTYPE, else LANG.
bool localeIsUtf8() {
    // The first variable that is set and not empty decides, even against UTF-8: LC_ALL=C with
    // LANG=en_US.UTF-8 gives false. Capitals let "en_US.utf8" match as well.
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = platform::getVariable(name);
        if (value != nullptr && *value != '\0') {
            std::string text = value;
            upperAscii(text);
            return text.find("UTF-8") != std::string::npos ||
                   text.find("UTF8") != std::string::npos;
        }
    }
    return false;
}

} // namespace

// An empty result has two meanings: *relay was filled, or it was left alone because no option asks
// for a relay. A refusal does not touch *relay either, since the settings are built in a local and
// stored at the end.
std::string relaySettingsFor(const LaunchOptions& options, const PcboardRecord& record,
                             std::optional<RelaySettings>* relay) {
    // --caller-charset does not switch the relay on by itself, so it is missing from this test and
    // refused when no relay option comes with it. --dos-unconfined needs no entry, as
    // parseLaunchOptions sets dos with it.
    if (!options.timeLimit && !options.idle && !options.stall && !options.charset && !options.dos &&
        !options.telnet && !options.socketDoor && !options.door32 && !options.remote) {
        return options.callerCharset ? "--caller-charset goes with --charset" : "";
    }
    if (!platform::relaySupported()) {
        return options.dos ? "--dos is for Linux nodes: on Windows a DOS door runs through "
                             "COMSPEC as it is"
                           : "--time-limit, --idle, --stall, --charset, --telnet, "
                             "--socket-door and --remote are Linux features for now";
    }
    if (options.remote && (options.dos || options.socketDoor)) {
        return "--remote is a door on another system: not --dos, not --socket-door";
    }
    if (options.door32 && !options.socketDoor) {
        return "--door32 goes with --socket-door";
    }
    if (options.socketDoor && options.dos) {
        return "--socket-door is for a door of this system: a DOS door has the emulator's "
               "serial line";
    }
    RelaySettings settings;
    if (options.timeLimit) {
        // auto takes the minutes from the caller's record and can come back empty, which gives the
        // same refusal as a bad number.
        settings.timeLimit = *options.timeLimit == "auto" ? minutesLeftReading(record)
                                                          : minutesValue(*options.timeLimit);
        if (!settings.timeLimit) {
            return "--time-limit: '" + *options.timeLimit + "' is not auto or 1 to 1440 minutes";
        }
    }
    if (options.idle) {
        settings.idle = minutesValue(*options.idle);
        if (!settings.idle) {
            return "--idle: '" + *options.idle + "' is not 1 to 1440 minutes";
        }
    }
    if (options.stall) {
        const std::optional<int> stall = minutesValue(*options.stall);
        if (!stall) {
            return "--stall: '" + *options.stall + "' is not 1 to 1440 minutes";
        }
        settings.stall = *stall;
    }
    // A DOS door's screen is CP437.
    const std::string charset = options.charset.value_or(options.dos ? "cp437" : "binary");
    if (charset != "cp437" && charset != "utf8" && charset != "binary") {
        return "--charset: '" + charset + "' is not cp437, utf8 or binary";
    }
    settings.door = charset == "cp437"  ? DoorText::Cp437
                    : charset == "utf8" ? DoorText::Utf8
                                        : DoorText::Binary;
    const std::string caller = options.callerCharset.value_or("auto");
    if (caller != "utf8" && caller != "cp437" && caller != "auto" && caller != "probe") {
        return "--caller-charset: '" + caller + "' is not utf8, cp437, auto or probe";
    }
    settings.caller = caller == "utf8"    ? CallerCharset::Utf8
                      : caller == "cp437" ? CallerCharset::Cp437
                      : caller == "probe" ? CallerCharset::Probe
                                          : CallerCharset::Auto;
    settings.localeUtf8 = localeIsUtf8();
    settings.telnet = options.telnet;
    settings.socketDoor = options.socketDoor;
    // For the tests: minutes of a few seconds.
    if (const char* scale = platform::getVariable("QUENDAL_SECONDS_PER_MINUTE")) {
        // A value of 2 makes a minute last two seconds; one above 60 or not readable as minutes
        // falls back to 60.
        const std::optional<int> seconds = minutesValue(scale);
        settings.secondsPerMinute = seconds && *seconds <= 60 ? *seconds : 60;
    }
    *relay = settings;
    return "";
}

// Returns the index of the first argument that is not an option, the door's path, or argc when
// none follows. For "quendal --idle 5 --dos GAME.EXE /R" that is 4. When an option lacks its
// value, problem is set and the index is not the door's, so problem has to be checked first. A
// repeated option keeps its last value.
int parseLaunchOptions(int argc, char** argv, LaunchOptions* options) {
    int i = 1;
    for (; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--") {
            return i + 1;
        }
        if (const LaunchFlagName* flag = launchFlagNamed(arg)) {
            options->*flag->value = true;
            // --dos-unconfined implies --dos, whichever of the two is written.
            options->dos = options->dos || options->dosUnconfined;
            continue;
        }
        const LaunchOptionName* known = launchOptionNamed(arg);
        // Anything else, "--help x" too, is the door's path as it always was.
        if (known == nullptr) {
            return i;
        }
        const std::string_view name = known->name;
        // Longer than the name means "--name=value", and the + 1 steps over the equals sign;
        // "--log=" therefore gives an empty string, not a missing value.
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

// Expects capitals, which its callers make first. /E is matched by its start because its
// parameters follow in the same argument, as in "/E:NN:AN"; /F and /R must match whole.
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

// Puts arguments into capitals in place, up to and including the mode option; those after it stay
// as typed. The scan begins at argv[1], the door's own argument, unless that looks like an option
// but names a file. Whoever needs the path as typed must copy it before this call, as
// launchContextFor does.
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

namespace {

// True when argument is one of the launcher's own options, which go before
// the door: after it they are ignored, as every argument after the mode is.
bool isLaunchOption(std::string_view argument) {
    return launchFlagNamed(argument) != nullptr || launchOptionNamed(argument) != nullptr;
}

// One line naming the launcher's options written after the mode: a sysop
// who typed them there would otherwise think the limit holds.
void warnIgnoredOptions(int argc, char** argv, int modeIndex) {
    std::vector<std::string> ignored;
    // findModeOption stopped at modeIndex, so the names after it are still as typed and can match
    // the lower-case tables. With "--idle 5" there, --idle is named and 5 is not.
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

// An empty result means no mode option was found, which runLauncher answers with the usage screen
// or the hint; otherwise it is the mode's exit status.
std::optional<int> dispatchOptions(int argc, char** argv, LaunchContext& launch) {
    const ModeOption option = findModeOption(argc, argv);
    if (option.mode != Mode::None) {
        launch.log.mode = argv[option.index];
        warnIgnoredOptions(argc, argv, option.index);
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

// The result is a failure status, so "?" ends as an error; showHelp ignores it because --help
// counts as success.
int showUsage() {
    (void)std::printf("%s", platform::toDosText(kUsage).c_str());
    return kExitFailure;
}

namespace {

// One option's line of --help: the option and its argument, then what it
// does, in a column.
std::string helpLine(const char* name, const char* argument, const char* help) {
    // Pads to column 42, so "  --idle=MIN", 12 characters long, gets 30 blanks. A line that
    // reaches the column gets a single blank, which also keeps the unsigned subtraction from
    // wrapping.
    constexpr std::size_t kColumn = 42;
    std::string line = std::string("  ") + name + argument;
    line.append(line.size() < kColumn ? kColumn - line.size() : 1, ' ');
    return line + help + "\n";
}

// The usage screen, then the launcher's own options from their tables.
void showHelp() {
    (void)showUsage();
    std::string text = "\nThe launcher's options, before filename (man quendal):\n";
    for (const LaunchOptionName& option : kLaunchOptions) {
        text += helpLine(option.name, option.argument, option.help);
    }
    for (const LaunchFlagName& flag : kLaunchFlags) {
        text += helpLine(flag.name, flag.argument, flag.help);
    }
    text += std::string("\nThe catalogue's commands (man doors.ini):\n") + kCommandsUsage;
    for (const CommandOption& option : kCommandOptions) {
        text += helpLine(option.option, "", option.help);
    }
    (void)std::printf("%s", platform::toDosText(text).c_str());
}

} // namespace

LaunchContext launchContextFor(const LaunchOptions& options, const PcboardRecord& record,
                               std::string childPath, RunLog log) {
    // The values are matched to LaunchContext's fields by position, so a field added in the middle
    // of that struct shifts those after it. relay starts empty and relaySettingsFor fills it
    // later. A status other than "detailed", or none, counts as design; runLauncher has refused
    // unknown words by then.
    LaunchContext launch{std::move(childPath),
                         buildCallerProfile(record),
                         std::move(log),
                         std::nullopt,
                         options.dos,
                         options.dosUnconfined,
                         {},
                         options.door32,
                         record,
                         options.status == "detailed" ? StatusStyle::Detailed
                                                      : StatusStyle::Design};
    launch.log.node = launch.profile.nodeNumber;
    launch.log.caller = launch.profile.fullName;
    launch.quiet = options.quiet;
    return launch;
}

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
    const int first = parseLaunchOptions(argc, argv, &options);
    if (!options.problem.empty()) {
        platform::errorWrite("quendal: " + options.problem + "\n");
        return kExitFailure;
    }
    if (options.status && *options.status != "design" && *options.status != "detailed") {
        platform::errorWrite("quendal: --status: '" + *options.status +
                             "' is not design or detailed\n");
        return kExitFailure;
    }
    // Catalogue commands get argc, argv and first as they came, so this must stand before the URL
    // is inserted and the arguments are shifted.
    if (isCatalogueCommand(argc, argv, first)) {
        return runCatalogueCommand(options, argc, argv, first);
    }
    // The option scan starts at the door's path, after the options; a
    // remote door's URL stands in its place.
    std::vector<char*> withUrl;
    // argv cannot grow, so a copy of its pointers takes the URL at first. "quendal --remote=URL
    // /R" has first 2 and becomes four entries with the URL third. withUrl is declared outside the
    // block because argv points into it from here on. The copy has no closing null pointer, so
    // argc alone marks its end.
    if (options.remote) {
        withUrl.assign(argv, argv + argc);
        withUrl.insert(withUrl.begin() + first, options.remote->data());
        ++argc;
        argv = withUrl.data();
    }
    // Drops the parsed options so that argv[1] is the door. For "quendal --idle 5 --dos GAME.EXE
    // /R" first is 4, argc goes from 6 to 3 and argv[2] is /R; argv[0] is then the last option,
    // not the program's name. With no options first is 1 and nothing moves.
    argc -= first - 1;
    argv += first - 1;
    if (argc > 2) {
        // Every attempt is logged, also one that ends before the record.
        RunLog log = runLogFor(options.log ? options.log->c_str() : nullptr);
        if (!log.where.empty()) {
            log.nodeDir = platform::currentDirectory();
            log.door = options.remote ? shownUrl(argv[1]) : argv[1];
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
        // log is moved into the context here: failures before this line use logDidNotRun with log,
        // those after it endBeforeDoor with launch.
        LaunchContext launch = launchContextFor(
            options, record, options.remote ? shownUrl(argv[1]) : argv[1], std::move(log));
        if (options.remote) {
            // The URL is parsed before dispatchOptions, because argv[1] points at this same string
            // and the mode scan may put it into capitals.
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
