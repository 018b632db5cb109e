/*
 * Reads the launcher's options from the front of the command line, lists them for the help and
 * turns them into what a run needs. Two tables tie each option to the member of LaunchOptions it
 * fills, and parsing, name checks and help all go by them. Parsing keeps values as typed and
 * checks only the --status word; relaySettingsFor checks and converts those for the caller's line.
 * launchContextFor leaves the relay unset, so its caller has to put the two results together.
 */
#include "launcher/launch_options.h"

#include "platform/environment.h"
#include "platform/line.h"
#include "util/command_line.h"
#include "util/text.h"

#include <string>
#include <string_view>
#include <utility>

namespace {

// The options before the door's path, GNU style: --name=value or --name
// value.
// Each with its line of --help, so that the help names every one. The texts
// are held in the tables, not pointed to, so that the loader has nothing to
// fix in them at every start (a text too long for its array does not
// compile).
struct LaunchOptionName {
    char name[24];
    // A pointer to member: readOptionWords writes the value through it, so a new row is parsed and
    // shown in the help without further code there.
    std::optional<std::string> LaunchOptions::*value;
    char argument[24];
    char help[80];
};
constexpr LaunchOptionName kLaunchOptions[] = {
    {"--log", &LaunchOptions::log, "=FILE|syslog|-", "a line as the door starts, one at the end"},
    {"--status", &LaunchOptions::status, "=simple|detailed", "detailed: a status for every ending"},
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
    char name[24];
    bool LaunchOptions::*value;
    char argument[4];
    char help[52];
};
constexpr LaunchFlagName kLaunchFlags[] = {
    {"--quiet", &LaunchOptions::quiet, "", "the banner and progress lines to the log only"},
    {"--telnet", &LaunchOptions::telnet, "", "the caller's line is a telnet connection"},
    {"--socket-door", &LaunchOptions::socketDoor, "",
     "the door talks through a socket (comm type 2)"},
    {"--dos", &LaunchOptions::dos, "", "a DOS door, in dosbox"},
    {"--dos-unconfined", &LaunchOptions::dosUnconfined, "", "a DOS door, not held to its drives"},
};

// Only the whole word matches, so "--dos" is not taken for "--dos-unconfined", and "--quiet=1" is
// no flag: it ends the options and counts as the door's path.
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
        // The name must be followed by the end or by '=': "--log=x" is --log, "--login" is not. An
        // argument shorter than the name already fails the first comparison, so the index after it
        // stays in range.
        if (argument.substr(0, name.size()) == name &&
            (argument.size() == name.size() || argument[name.size()] == '=')) {
            return &option;
        }
    }
    return nullptr;
}

// The comparison is exact, case included: "UTF8" does not match "utf8".
template <std::size_t N> bool isOneOf(std::string_view word, const std::string_view (&words)[N]) {
    for (const std::string_view w : words) {
        if (w == word) {
            return true;
        }
    }
    return false;
}

// The character set the locale the launcher runs in names, as the C
// library would pick it: LC_ALL, else LC_CTYPE, else LANG. A codeset is
// named after a dot (C.UTF-8, de_DE.ISO-8859-1).
LocaleCharset localeCharset() {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = platform::getVariable(name);
        // The first variable that is set and not empty decides, even when it names no codeset:
        // with LC_ALL=C and LANG=C.UTF-8 the answer is Unnamed.
        if (value != nullptr && *value != '\0') {
            std::string text = value;
            upperAscii(text);
            // The text is uppercased by now, so "en_US.utf8" is found too. "de_DE.ISO-8859-1" has
            // a dot but neither spelling, which makes it Other.
            if (text.find("UTF-8") != std::string::npos || text.find("UTF8") != std::string::npos) {
                return LocaleCharset::Utf8;
            }
            return text.find('.') != std::string::npos ? LocaleCharset::Other
                                                       : LocaleCharset::Unnamed;
        }
    }
    return LocaleCharset::Unnamed;
}

} // namespace

// Refuses options that do not go together first, then reads the values one by one and stops at the
// first bad one. *relay is assigned only at the very end, so a refusal leaves it untouched. An
// empty result alone does not mean there is a relay: without line options *relay also stays as it
// was.
std::string relaySettingsFor(const LaunchOptions& options, const PcboardRecord& record,
                             std::optional<RelaySettings>* relay) {
    // --dos-unconfined needs no test here, because parsing sets dos along with it. A
    // --caller-charset by itself asks for no relay, so it is refused instead of being silently
    // dropped.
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
        // Read into a local first, so that without --stall the settings keep the value
        // RelaySettings starts with.
        const std::optional<int> stall = minutesValue(*options.stall);
        if (!stall) {
            return "--stall: '" + *options.stall + "' is not 1 to 1440 minutes";
        }
        settings.stall = *stall;
    }
    // A DOS door's screen is CP437.
    const std::string charset = options.charset.value_or(options.dos ? "cp437" : "binary");
    if (!isOneOf(charset, kDoorCharsets)) {
        return "--charset: '" + charset + "' is not " + choiceList(kDoorCharsets);
    }
    // The last arm takes every accepted word that is not named before it: a word added to
    // kDoorCharsets alone would become Binary without a message. The choice of the caller's
    // charset below works the same way, with Auto last.
    settings.door = charset == "cp437"  ? DoorText::Cp437
                    : charset == "utf8" ? DoorText::Utf8
                                        : DoorText::Binary;
    const std::string caller = options.callerCharset.value_or("auto");
    if (!isOneOf(caller, kCallerCharsets)) {
        return "--caller-charset: '" + caller + "' is not " + choiceList(kCallerCharsets);
    }
    settings.caller = caller == "utf8"    ? CallerCharset::Utf8
                      : caller == "cp437" ? CallerCharset::Cp437
                      : caller == "probe" ? CallerCharset::Probe
                                          : CallerCharset::Auto;
    settings.locale = localeCharset();
    settings.telnet = options.telnet;
    settings.socketDoor = options.socketDoor;
    // For the tests: minutes of a few seconds.
    if (const char* scale = platform::getVariable("QUENDAL_SECONDS_PER_MINUTE")) {
        const std::optional<int> seconds = minutesValue(scale);
        // The variable can shorten a minute but never lengthen it: 5 gives 5 seconds, while 90 or
        // a text that does not read gives 60.
        settings.secondsPerMinute = seconds && *seconds <= 60 ? *seconds : 60;
    }
    *relay = settings;
    return "";
}

namespace {

// The options from argv[1] on, up to the first argument that is none of
// them; the index of the argument after them.
int readOptionWords(int argc, char** argv, LaunchOptions* options, std::string* problem) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--") {
            // The "--" itself is skipped, so a door whose name looks like an option can be run:
            // after "-- --dos" the index is 2 and the path is "--dos". The index equals argc when
            // nothing follows.
            return i + 1;
        }
        if (const LaunchFlagName* flag = launchFlagNamed(arg)) {
            options->*flag->value = true;
            // Confinement only matters to a DOS door, so --dos-unconfined implies --dos. Or-ing
            // after each flag makes the order of the two irrelevant.
            options->dos = options->dos || options->dosUnconfined;
            continue;
        }
        const LaunchOptionName* known = launchOptionNamed(arg);
        // Anything else, "--help x" too, is the door's path as it always was.
        if (known == nullptr) {
            return i;
        }
        const std::string_view name = known->name;
        if (arg.size() > name.size()) {
            // The 1 skips the '=': for "--log=run.txt" the value starts at 6. "--log=" gives an
            // empty value, which still counts as given, and a repeated option replaces the earlier
            // value.
            options->*known->value = std::string(arg.substr(name.size() + 1));
        } else if (i + 1 < argc) {
            // The next word is the value whatever it looks like: "--log --quiet" makes "--quiet"
            // the log and sets no flag.
            options->*known->value = std::string(argv[++i]);
        } else {
            *problem = std::string(name) + " needs a value";
            return i;
        }
    }
    // Every argument was an option, so there is no door's path; a caller must compare the index
    // with argc before using it.
    return argc;
}

} // namespace

// *problem has to be empty on entry: it is not cleared here, and an old text would skip the check
// of --status. An index comes back with a problem too, so *problem is to be looked at before the
// index is used.
int parseLaunchOptions(int argc, char** argv, LaunchOptions* options, std::string* problem) {
    const int first = readOptionWords(argc, argv, options, problem);
    if (options->status && *options->status == "design") {
        options->status = "simple"; // the old word, still taken for one release
    }
    // This check comes after the old word is replaced, or it would refuse "design". A missing
    // value found earlier keeps its own message.
    if (problem->empty() && options->status && *options->status != "simple" &&
        *options->status != "detailed") {
        *problem = "--status: '" + *options->status + "' is not simple or detailed";
    }
    return first;
}

// True for "--name=value" as well as the bare name; "--" and a door's path are not options.
bool isLaunchOption(std::string_view argument) {
    return launchFlagNamed(argument) != nullptr || launchOptionNamed(argument) != nullptr;
}

// The tables' order is the help's order, options with a value before the flags.
std::string launchOptionsHelp() {
    std::string text;
    for (const LaunchOptionName& option : kLaunchOptions) {
        text += helpLine(std::string(option.name) + option.argument, option.help);
    }
    for (const LaunchFlagName& flag : kLaunchFlags) {
        text += helpLine(std::string(flag.name) + flag.argument, flag.help);
    }
    return text;
}

// Expects options that parseLaunchOptions accepted, since a --status other than "detailed" is not
// refused here but counts as Simple, as does none at all. What is not set below, such as the
// entry, the remote door and the held descriptors, keeps its default for the caller to fill.
LaunchContext launchContextFor(const LaunchOptions& options, const PcboardRecord& record,
                               std::string childPath, RunLog log) {
    LaunchContext launch;
    launch.childPath = std::move(childPath);
    launch.profile = buildCallerProfile(record);
    launch.log = std::move(log);
    launch.door32Dir = options.door32;
    launch.record = record;
    launch.status = options.status == "detailed" ? StatusStyle::Detailed : StatusStyle::Simple;
    launch.dos.on = options.dos;
    launch.dos.unconfined = options.dosUnconfined;
    // The node and the caller go in after the log is moved into place; set earlier, they would be
    // overwritten by the move.
    launch.log.node = launch.profile.nodeNumber;
    launch.log.caller = launch.profile.fullName;
    launch.quiet = options.quiet;
    return launch;
}
