/*
 * Runs a pcbsys command line by looking its first word up in one table of commands. The matching
 * row supplies the options to parse the rest with, the function to run and the usage line that the
 * help is built from. Between parsing and running, the arguments are copied into one Options
 * through tables of member pointers, so that commands read fields, not option names. A new option
 * therefore needs an entry in a command's list and, unless it is handled by hand as --file is,
 * another in a field table; without the second its value is parsed and then dropped.
 */
#include "pcbsys/commands.h"

#include "launcher/exit_status.h"
#include "pcbsys/command_support.h"
#include "pcbsys/dropfile_commands.h"
#include "pcbsys/preview.h"
#include "pcbsys/record_commands.h"
#include "platform/console.h"
#include "util/command_line.h"

#include <string_view>

namespace {

// The literals are joined at compile time, so QUENDAL_VERSION has to be a macro that expands to a
// string literal.
constexpr char kVersion[] = "pcbsys " QUENDAL_VERSION "\n";
// Follows the last usage line directly; the seven blanks put its first line under the text after
// "Usage: ".
constexpr char kAbout[] =
    "       pcbsys --help | --version\n"
    "\n"
    "Shows, changes or creates a PCBOARD.SYS caller record (FILE, by default\n"
    "PCBOARD.SYS in the current directory). preview shows what quendal would\n"
    "hand a door in that mode, without running anything or writing a file;\n"
    "with --door, also the command line it would run and whether it would.\n"
    "dropfile writes the drop files that doors read for the record's caller,\n"
    "in the current directory or DIR (FORMAT door.sys, dorinfo1.def,\n"
    "door32.sys, chain.txt, callinfo.bbs, sfdoors.dat, tribbs.sys, doorfile.sr,\n"
    "dorinfo.def for DORINFOx.DEF named by the node, or all). import makes the\n"
    "record (FILE) from a drop file of any of those formats, told by its name\n"
    "or --format; --dry-run shows it and writes nothing.\n"
    "\n"
    "Fields: sysop-flag (one character); connect-speed (5), first-name (15),\n"
    "password (12), language-ext (4), full-name (25): text of at most that many\n"
    "characters; conference-byte, node-number, comm-port, ansi-flag,\n"
    "exited-to-dos-flag: -128 to 127 or a character in quotes ('2');\n"
    "user-record-number, conference-add-time, conference-area: -32768 to 32767.\n"
    "As the launcher reads them: ansi (on or off), node (1 to 128).\n"
    "Read by dropfile only: error-free-flag (2), graphics-byte (1), dte-rate (5),\n"
    "login-time (5), event-time (5): text; minutes-left: 0 to 65535.\n";

// The options, each once; a command's table names those it takes.
constexpr CommandOption kJson{"--json", nullptr, "as JSON"};
// For the commands whose operands mean something else, such as set's NAME=VALUE or import's
// DROPFILE; show and new name the record by an operand instead.
constexpr CommandOption kFile{"--file", "FILE", "the record"};
constexpr CommandOption kForce{"--force", nullptr, "replace the record"};
constexpr CommandOption kShowOptions[] = {kJson};
constexpr CommandOption kSetOptions[] = {{"--truncate", nullptr, "cut text to its field"}, kFile};
constexpr CommandOption kNewOptions[] = {kForce};
constexpr CommandOption kPreviewOptions[] = {
    kJson,
    kFile,
    {"--door", "PATH", "what the launcher would make of the door"},
    {"--dos", nullptr, "the door in the DOS emulator"},
    {"--time-limit", "auto|MIN", "the launcher's line option"},
    {"--idle", "MIN", "the launcher's line option"},
    {"--stall", "MIN", "the launcher's line option"},
    {"--charset", "CHARSET", "the launcher's line option"},
    {"--caller-charset", "CHARSET", "the launcher's line option"},
};
constexpr CommandOption kDropfileOptions[] = {
    kFile,
    {"--board", "NAME", "the board's name"},
    {"--sysop", "NAME", "the sysop's name"},
    {"--security", "N", "the caller's security level"},
    {"--minutes", "N", "the caller's minutes left"},
    {"--socket-handle", "N", "DOOR32.SYS's socket"},
    {"--comm-type", "TYPE", "local, stdio or socket"},
    {"--dir", "DIR", "where the files go"},
    {"--lower", nullptr, "lowercase file names"},
    {"--stdout", nullptr, "to standard output"},
};
constexpr CommandOption kImportOptions[] = {
    kFile,
    kForce,
    {"--format", "NAME", "the drop file's format"},
    {"--node", "N", "the node, where the format has none"},
    {"--dry-run", nullptr, "show the record, write nothing"},
    kJson,
    {"--quiet", nullptr, "errors only"},
};

// A usage that runs over several lines carries its own line breaks and indentation, since the help
// adds a prefix only before its first line.
struct Command {
    const char* name;
    CommandOptions options;
    int (*run)(const Options& options);
    const char* usage; // after "pcbsys "
};
// The order here is the order of the help. The lookup stops at the first row whose name matches,
// so a second row of the same name would never run.
constexpr Command kCommands[] = {
    {"show", kShowOptions, showRecord, "show [--json] [FILE]"},
    {"set", kSetOptions, setFields, "set [--truncate] [--file FILE] NAME=VALUE..."},
    {"new", kNewOptions, createRecord, "new [--force] [FILE]"},
    {"preview", kPreviewOptions, previewCommand,
     "preview [--json] [--file FILE] [--door PATH [--dos]] [quendal's line\n"
     "                      options: --time-limit=, --idle=, --stall=, --charset=, ...]\n"
     "                      /F | /R | /E:codes"},
    {"dropfile", kDropfileOptions, writeDropfiles,
     "dropfile [--file FILE] [--board NAME] [--sysop NAME]\n"
     "                       [--security N] [--minutes N] [--socket-handle N]\n"
     "                       [--comm-type local|stdio|socket] [--dir DIR] [--lower]\n"
     "                       [--stdout] FORMAT..."},
    {"import", kImportOptions, importDropfile,
     "import [--file FILE] [--force] [--format NAME] [--node N]\n"
     "                     [--dry-run] [--json] [--quiet] DROPFILE"},
};

std::string helpText() {
    std::string text;
    for (const Command& command : kCommands) {
        // text is empty only for the first row, which gives "Usage: pcbsys show ..."; the later
        // rows get seven blanks, the width of "Usage: ", so that the commands line up.
        text +=
            std::string(text.empty() ? "Usage: " : "       ") + "pcbsys " + command.usage + "\n";
    }
    return text + kAbout;
}

// Where each option goes in Options.
struct FlagField {
    const char* name;
    bool Options::*field;
};
constexpr FlagField kFlagFields[] = {
    {"--json", &Options::json},   {"--truncate", &Options::truncate},
    {"--force", &Options::force}, {"--stdout", &Options::toStdout},
    {"--lower", &Options::lower}, {"--dry-run", &Options::dryRun},
    {"--quiet", &Options::quiet}, {"--dos", &Options::dos},
};
// The values stay optional text, so a command can tell an option that was left out from one given,
// and does its own conversion of numbers.
struct TextField {
    const char* name;
    std::optional<std::string> Options::*field;
};
constexpr TextField kTextFields[] = {
    {"--board", &Options::board},
    {"--sysop", &Options::sysop},
    {"--security", &Options::security},
    {"--minutes", &Options::minutes},
    {"--socket-handle", &Options::socketHandle},
    {"--dir", &Options::dir},
    {"--comm-type", &Options::commType},
    {"--door", &Options::door},
    {"--format", &Options::format},
    {"--node", &Options::node},
};
// A table of its own because a pointer to a member of LaunchOptions is a different type from one
// of Options.
struct LineField {
    const char* name;
    std::optional<std::string> LaunchOptions::*field;
};
constexpr LineField kLineFields[] = {
    {"--time-limit", &LaunchOptions::timeLimit},
    {"--idle", &LaunchOptions::idle},
    {"--stall", &LaunchOptions::stall},
    {"--charset", &LaunchOptions::charset},
    {"--caller-charset", &LaunchOptions::callerCharset},
};

Options optionsFrom(const CommandArguments& args) {
    Options options;
    options.operands = args.operands;
    // Copied by hand because Options::file is a plain string with a default: without --file it
    // must keep kRecordFileName.
    if (const std::optional<std::string> file = args.value("--file")) {
        options.file = *file;
    }
    for (const FlagField& flag : kFlagFields) {
        // The dot binds tighter than .*, so this reads as options.*(flag.field): the table row
        // picks which bool is set.
        options.*flag.field = args.has(flag.name);
    }
    for (const TextField& text : kTextFields) {
        options.*text.field = args.value(text.name);
    }
    for (const LineField& line : kLineFields) {
        options.line.*line.field = args.value(line.name);
    }
    // --dos has one flag but two readers, the command and the launcher's options. The copy has to
    // come after the flag loop, or it would take the default false.
    options.line.dos = options.dos;
    return options;
}

} // namespace

int runPcbsys(const std::vector<std::string>& args) {
    // No arguments counts as misuse, so the help goes to standard error with a failure status,
    // unlike --help below. The return also guarantees that args[0] exists for the tests that
    // follow.
    if (args.empty()) {
        platform::errorWrite(helpText());
        return kExitFailure;
    }
    // Looked for in the first place only; after a command's name, --help is passed on with that
    // command's arguments.
    if (args[0] == "--help" || args[0] == "-h") {
        platform::consoleWrite(helpText());
        return kExitSuccess;
    }
    if (args[0] == "--version") {
        platform::consoleWrite(kVersion);
        return kExitSuccess;
    }
    for (const Command& command : kCommands) {
        if (args[0] != command.name) {
            continue;
        }
        CommandArguments given;
        // The command's own name is left out of what is parsed. An empty answer means success, and
        // given is used only then.
        if (std::string why = readCommandArguments(
                command.name, std::vector<std::string>(args.begin() + 1, args.end()),
                command.options, &given);
            !why.empty()) {
            return commandFailed(why);
        }
        return command.run(optionsFrom(given));
    }
    // Reached only when no row matched, since a match returns from inside the loop whether its
    // arguments were good or not.
    return commandFailed("unknown command '" + args[0] + "' (see pcbsys --help)");
}
