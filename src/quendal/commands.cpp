/*
 * Looks up a command word in one constant table and runs the function its row names. isCommand
 * must have said yes before runCommand is called, because runCommand dereferences the row it looks
 * up without a null check. It then parses the words after the command against the row's options,
 * checks the operand count against the row's limits and returns the function's result as the exit
 * status. A wrong command line ends in usageProblem instead, which prints the reason and the usage
 * built from the same table.
 */
#include "quendal/commands.h"

#include "catalogue/door_commands.h"
#include "catalogue/node_lock.h"
#include "catalogue/state_commands.h"
#include "launcher/exit_status.h"
#include "launcher/modes.h"
#include "platform/console.h"
#include "util/command_line.h"
#include "util/database_uri.h"
#include "util/text.h"

#include <cstring>
#include <string_view>
#include <vector>

namespace {

using CommandFunction = int (*)(const LaunchOptions& options, const CommandArguments& args);

// The two counts are inclusive limits: run has 1 and 1, so exactly one name; stats has 1 and 0, so
// its operand may be left out.
struct Command {
    const char* name;
    CommandOptions options;      // its own, after its word
    std::size_t operands;        // so many words after its options
    std::size_t fewestOperands;  // ... or as few as this
    const char* operandsProblem; // the line when there are not
    CommandFunction run;
    const char* usage; // after "quendal "
};

// Indexing operands[0] here relies on the row's lower limit of 1, which runCommand checks before
// the call.
int runNamed(const LaunchOptions& options, const CommandArguments& args) {
    return runNamedDoor(options, args.operands[0]);
}

int checkNamed(const LaunchOptions& options, const CommandArguments& args) {
    return checkDoors(options, &args.operands[0]);
}

int checkAll(const LaunchOptions& options, const CommandArguments& args) {
    // The count check lets any single word through, so the word itself is compared here.
    if (args.operands[0] != "check") {
        platform::errorWrite("quendal: doors has one command: check\n");
        return kExitFailure;
    }
    // The null pointer, where checkNamed passes a name, is what sets "doors check" apart from
    // "check NAME".
    return checkDoors(options, nullptr);
}

int who(const LaunchOptions& options, const CommandArguments& args) {
    return showWho(options, args.has("--json"));
}

// Declared ahead because stats calls it, while its definition needs the table, which in turn holds
// stats.
int usageProblem(const std::string& what);

int stats(const LaunchOptions& options, const CommandArguments& args) {
    // Without a log file, a database state's runs table.
    const std::string state = stateDirectory(options.stateDir);
    if (args.operands.empty() && !isDatabaseUri(state)) {
        return usageProblem("stats needs the log file that --log=FILE writes, or a database "
                            "state");
    }
    // A log file that is named wins over the state. An option not given arrives as an empty
    // string, the same as "--door=".
    return showStats(args.operands.empty() ? state : args.operands[0],
                     args.value("--since").value_or(""), args.value("--door").value_or(""),
                     args.has("--json"));
}

constexpr CommandOption kWhoOptions[] = {{"--json", nullptr, "as JSON"}};
// A null second field marks an option that takes no value; otherwise it is the placeholder that
// --help shows.
constexpr CommandOption kStatsOptions[] = {
    {"--since", "YYYY-MM-DD", "from that day on"},
    {"--door", "NAME", "that door alone"},
    {"--json", nullptr, "as JSON"},
};

constexpr Command kCommands[] = {
    {"run",
     {},
     1,
     1,
     "run needs the name of one door",
     runNamed,
     "[--catalogue FILE] [--state-dir DIR] [--log=...] [--status=...] run NAME"},
    {"check",
     {},
     1,
     1,
     "check needs the name of one door",
     checkNamed,
     "[--catalogue FILE] check NAME"},
    {"doors", {}, 1, 1, "doors has one command: check", checkAll, "[--catalogue FILE] doors check"},
    {"who", kWhoOptions, 0, 0, "who takes no name", who, "[--state-dir DIR|URI] who [--json]"},
    {"stats", kStatsOptions, 1, 0, "stats takes one log file", stats,
     "[--state-dir URI] stats [--since YYYY-MM-DD] [--door NAME] [--json] [LOGFILE]"},
};

const Command* commandNamed(std::string_view word) {
    for (const Command& command : kCommands) {
        if (word == command.name) {
            return &command;
        }
    }
    return nullptr;
}

std::string usageText() {
    std::string text;
    for (const Command& command : kCommands) {
        // The seven blanks are as wide as "Usage: ", so later rows line up under the first.
        text +=
            std::string(text.empty() ? "Usage: " : "       ") + "quendal " + command.usage + "\n";
    }
    return text;
}

// A command line that is wrong: the line that says why, then the usage.
int usageProblem(const std::string& what) {
    platform::errorWrite("quendal: " + what + "\n" + usageText());
    return kExitFailure;
}

} // namespace

bool isCommand(int argc, char** argv, int first) {
    // The bound is tested first, so argv[first] is read only when it exists.
    if (first >= argc || commandNamed(argv[first]) == nullptr) {
        return false;
    }
    for (int i = first + 1; i < argc; ++i) {
        // A copy is raised to capitals, as argv must stay as typed for the door line.
        std::string upper = argv[i];
        upperAscii(upper);
        if (modeOf(upper.c_str()) != Mode::None) {
            return false; // a door of that name, on a door line
        }
    }
    return true;
}

int runCommand(const LaunchOptions& options, int argc, char** argv, int first) {
    const Command& command = *commandNamed(argv[first]);
    CommandArguments args;
    // An empty answer from the parser means success; the command's own word is left out of what it
    // reads.
    if (std::string why = readCommandArguments(
            command.name, std::vector<std::string>(argv + first + 1, argv + argc), command.options,
            &args);
        !why.empty()) {
        return usageProblem(why);
    }
    if (args.operands.size() > command.operands || args.operands.size() < command.fewestOperands) {
        return usageProblem(command.operandsProblem);
    }
    return command.run(options, args);
}

std::string commandsHelp() {
    std::string text = usageText();
    // An option that two commands take is listed once for each: --json appears under who and again
    // under stats.
    for (const Command& command : kCommands) {
        for (const CommandOption& option : command.options) {
            text += helpLine(std::string(option.name) +
                                 (option.value != nullptr ? std::string(" ") + option.value : ""),
                             std::string(command.name) + ": " + option.help);
        }
    }
    return text;
}
