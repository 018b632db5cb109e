/*
 * Carries out one pcbsys command line on a caller record: it shows, changes or creates the record,
 * previews what a door would get, writes drop files from it or builds it from one. runPcbsys takes
 * the command word from args[0], parseOptions sorts the rest into a single Options, and the chosen
 * command works from that. The checking helpers return a complaint as text, empty when there is
 * none, and the command hands it to fail, which gives both the message and the exit status. set,
 * dropfile and import check the values they were given before they write, so a mistyped number or
 * field name leaves the disk as it was.
 */
#include "pcbsys/commands.h"

#include "dropfile/formats.h"
#include "dropfile/import.h"
#include "dropfile/place.h"
#include "hostrec/record_file.h"
#include "launcher/child_launch.h"
#include "launcher/exit_status.h"
#include "pcbsys/preview.h"
#include "pcbsys/record_fields.h"
#include "platform/console.h"
#include "platform/file.h"

#include <tuple>

namespace {

// The version is joined to its neighbours as adjacent literals, so QUENDAL_VERSION must itself be
// a string literal.
constexpr char kVersion[] = "pcbsys " QUENDAL_VERSION "\n";
// The limits named here are typed by hand: node's 1 to 128, for instance, is enforced in
// inLauncherTerms and must be changed in both places.
constexpr char kHelp[] =
    "Usage: pcbsys show [--json] [FILE]\n"
    "       pcbsys set [--truncate] [--file FILE] NAME=VALUE...\n"
    "       pcbsys new [--force] [FILE]\n"
    "       pcbsys preview [--json] [--file FILE] [--door PATH [--dos]] [quendal's line\n"
    "                      options: --time-limit=, --idle=, --stall=, --charset=, ...]\n"
    "                      /F | /R | /E:codes\n"
    "       pcbsys dropfile [--file FILE] [--board NAME] [--sysop NAME]\n"
    "                       [--security N] [--minutes N] [--socket-handle N]\n"
    "                       [--comm-type local|stdio|socket] [--dir DIR] [--lower]\n"
    "                       [--stdout] FORMAT...\n"
    "       pcbsys import [--file FILE] [--force] [--format NAME] [--node N]\n"
    "                     [--dry-run] [--json] [--quiet] DROPFILE\n"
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

// Returns the failure status so that a command can report and leave in one statement, return
// fail(...).
int fail(const std::string& message) {
    platform::errorWrite("pcbsys: " + message + "\n");
    return kExitFailure;
}

// Reads the record with pcbsys's own wording of a failure.
bool readOrSay(PcboardRecord& record, const std::string& file) {
    // Filled by readRecord on failure; describeRecordError turns it into the reason that follows
    // the file name.
    RecordError error;
    if (readRecord(record, file.c_str(), &error) == 0) {
        return true;
    }
    (void)fail("cannot read " + file + ": " + describeRecordError(error));
    // The message is already out at this point, so a caller returns kExitFailure itself; calling
    // fail again would report the same failure twice.
    return false;
}

// One set of options serves all the commands. parseOptions stores whatever it recognises without
// regard to the command word, and each command reads the members that concern it.
struct Options {
    // What is left when the options are taken out, without the command word: a FILE, NAME=VALUE
    // pairs, a mode, formats or a drop file, depending on the command.
    std::vector<std::string> operands;
    std::string file = kRecordFileName;
    bool json = false, truncate = false, force = false, toStdout = false, lower = false;
    bool dryRun = false;                     // import's
    bool quiet = false;                      // import's: no notices, errors only
    std::optional<std::string> format, node; // import's
    // dropfile's settings, as typed
    std::optional<std::string> board, sysop, security, minutes, socketHandle, dir, commType;
    std::optional<std::string> door; // preview's
    bool dos = false;                // preview's: the door in the DOS emulator
    LaunchOptions line;              // preview's: the launcher's line options, as typed
};

// The launcher's line option that arg is (--time-limit=..., --idle=...,
// --stall=..., --charset=..., --caller-charset=...), or nullptr.
std::optional<std::string>* lineOption(const std::string& arg, LaunchOptions* line) {
    // Without an '=' find gives npos and substr returns the whole argument, so a bare --idle is
    // still recognised here and parseOptions can say what is wrong with it instead of calling it
    // unknown.
    const std::string name = arg.substr(0, arg.find('='));
    return name == "--time-limit"       ? &line->timeLimit
           : name == "--idle"           ? &line->idle
           : name == "--stall"          ? &line->stall
           : name == "--charset"        ? &line->charset
           : name == "--caller-charset" ? &line->callerCharset
                                        : nullptr;
}

// Splits flags from operands; returns "" or the complaint.
std::string parseOptions(const std::vector<std::string>& args, Options* options) {
    // Once set, later arguments are operands whatever they begin with, a second "--" included.
    bool optionsEnded = false;
    // Starts at 1 because args[0] is the command word, which runPcbsys looks at itself.
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!optionsEnded && arg == "--") {
            optionsEnded = true; // a FILE or value that begins with a dash follows
        } else if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            // A lone "-" counts as an operand, since import takes it as standard input. An empty
            // argument is an operand too and is left for the command to judge.
            options->operands.push_back(arg);
        } else if (arg == "--json") {
            options->json = true;
        } else if (arg == "--truncate") {
            options->truncate = true;
        } else if (arg == "--force") {
            options->force = true;
        } else if (arg == "--stdout") {
            options->toStdout = true;
        } else if (arg == "--lower") {
            options->lower = true;
        } else if (arg == "--dry-run") {
            options->dryRun = true;
        } else if (arg == "--quiet") {
            options->quiet = true;
        } else if (arg == "--dos") {
            // Set twice on purpose: preview tests options->dos and passes it on with the door,
            // while relaySettingsFor sees only the line options.
            options->dos = options->line.dos = true;
        } else if (std::optional<std::string>* line = lineOption(arg, &options->line)) {
            // These options carry their value in the same argument, unlike --file and its kind
            // below. The value is all that follows the first '=', and "--idle=" stores an empty
            // string, which still counts as given.
            if (arg.find('=') == std::string::npos) {
                return arg + " takes its value after '='";
            }
            *line = arg.substr(arg.find('=') + 1);
        } else if (arg == "--file" || arg == "--board" || arg == "--sysop" || arg == "--security" ||
                   arg == "--minutes" || arg == "--socket-handle" || arg == "--dir" ||
                   arg == "--door" || arg == "--comm-type" || arg == "--format" ||
                   arg == "--node") {
            // Steps onto the value, so the loop does not look at it as an option: "--file --json"
            // names a file called --json. arg still refers to the option's own name, which the
            // complaint needs.
            if (++i == args.size()) {
                return arg + " needs a value";
            }
            if (arg == "--file") {
                options->file = args[i];
            } else if (arg == "--board") {
                options->board = args[i];
            } else if (arg == "--sysop") {
                options->sysop = args[i];
            } else if (arg == "--security") {
                options->security = args[i];
            } else if (arg == "--socket-handle") {
                options->socketHandle = args[i];
            } else if (arg == "--dir") {
                options->dir = args[i];
            } else if (arg == "--door") {
                options->door = args[i];
            } else if (arg == "--comm-type") {
                options->commType = args[i];
            } else if (arg == "--format") {
                options->format = args[i];
            } else if (arg == "--node") {
                options->node = args[i];
            } else {
                // What remains here is --minutes, the one name in the outer condition with no
                // branch of its own. An option added to that condition needs a branch above, or
                // its value ends up as the minutes.
                options->minutes = args[i];
            }
        } else {
            return "unknown option " + arg;
        }
    }
    return "";
}

// A FILE operand, for the commands that take one.
std::string fileOperand(const Options& options, std::string* file) {
    // For show and new, where the file may be given as an operand or with --file; if both are
    // given the operand wins.
    if (options.operands.size() > 1) {
        return "too many operands";
    }
    *file = options.operands.empty() ? options.file : options.operands[0];
    return "";
}

int show(const Options& options) {
    std::string file;
    if (std::string why = fileOperand(options, &file); !why.empty()) {
        return fail(why);
    }
    PcboardRecord record{};
    if (!readOrSay(record, file)) {
        return kExitFailure;
    }
    platform::consoleWrite(options.json ? recordJson(record) : describeRecord(record));
    return kExitSuccess;
}

// A whole number from low to high, or nothing.
std::optional<int> wholeNumber(const std::string& text, int low, int high) {
    // Digits alone pass, so a sign, a blank or an empty text gives nothing. The limit of six
    // characters keeps stoi within int, as the largest number that reaches it is 999999; it also
    // turns away a longer text of leading zeros such as "0000001".
    if (text.empty() || text.size() > 6 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    const int number = std::stoi(text);
    return number >= low && number <= high ? std::optional<int>(number) : std::nullopt;
}

// ansi=on|off and node=N as the launcher reads them: the byte the launcher
// reads as ANSI on is 0, and it reads the node byte as the node less one.
// Turns them into the field and the byte; returns "" or the complaint.
std::string inLauncherTerms(std::string* name, std::string* value) {
    // Runs before the field lookup in set, because ansi and node are rewritten to the names
    // ansi-flag and node-number. Any other name passes through with its value unchanged.
    if (*name == "ansi") {
        // A lowered copy, so that ON and On are accepted while the complaint quotes the value as
        // it was typed.
        std::string word = *value;
        lowerAscii(word);
        if (word != "on" && word != "off") {
            return "ansi: '" + *value + "' is not on or off";
        }
        *name = "ansi-flag";
        *value = word == "on" ? "0" : "1";
    } else if (*name == "node") {
        // The upper limit comes from the byte: 1 to 128 less one is 0 to 127, the non-negative
        // half of a signed byte. node=5 becomes node-number=4, and node=128 becomes 127.
        const std::optional<int> node = wholeNumber(*value, 1, 128);
        if (!node) {
            return "node: '" + *value + "' is not a number from 1 to 128";
        }
        *name = "node-number";
        *value = std::to_string(*node - 1);
    }
    return "";
}

int set(const Options& options) {
    if (options.operands.empty()) {
        return fail("set needs NAME=VALUE");
    }
    // One checked NAME=VALUE, kept so that the same change can be made twice: first on the scratch
    // record, then on the real one.
    struct Assignment {
        // Takes precedence in apply; place is used only when this is null, so at least one of the
        // two must be set before apply is called.
        const RecordField* field; // else the host bytes
        const HostBytes* place;
        std::string value;
        std::string apply(PcboardRecord& record, TextFit fit) const {
            return field != nullptr ? applyValue(record, *field, value, fit)
                                    : applyHostValue(record, *place, value, fit);
        }
    };
    // Kept in the order typed and applied in that order, so when a name is given twice the later
    // value stands.
    std::vector<Assignment> assignments;
    // The same fit is used for the check and for the real change; with different ones, a value
    // that passed the check could be refused later, where the result is ignored.
    const TextFit fit = options.truncate ? TextFit::Truncate : TextFit::Refuse;
    // Every value is checked, on a scratch record, before the file is opened.
    PcboardRecord scratch{};
    for (const std::string& assignment : options.operands) {
        // The first '=' divides name from value, so a value may hold more of them: password=a=b
        // sets a=b.
        const std::size_t equals = assignment.find('=');
        if (equals == std::string::npos) {
            return fail("'" + assignment + "' is not NAME=VALUE");
        }
        std::string name = assignment.substr(0, equals);
        std::string value = assignment.substr(equals + 1);
        if (const std::string why = inLauncherTerms(&name, &value); !why.empty()) {
            return fail(why + "; nothing written");
        }
        // Uses the name and value as inLauncherTerms left them. The name is looked up among the
        // record's fields and among the host bytes, and one hit is enough.
        const Assignment a{findField(name), findHostBytes(name), value};
        if (a.field == nullptr && a.place == nullptr) {
            const std::string nearest = nearestFieldName(name);
            return fail("no field named '" + name + "'" +
                        (nearest.empty() ? "" : " (did you mean " + nearest + "?)"));
        }
        // A complaint here ends the command with the record file still unopened, even if earlier
        // assignments were good.
        if (const std::string why = a.apply(scratch, fit); !why.empty()) {
            return fail(why + "; nothing written");
        }
        assignments.push_back(a);
    }
    RecordError error;
    // All the assignments go into one update of the file, made by the callback on the record that
    // updateRecord hands it.
    const int result = updateRecord(
        [&](PcboardRecord& record) {
            for (const Assignment& a : assignments) {
                (void)a.apply(record, fit); // checked above
            }
        },
        options.file.c_str(), &error);
    if (result != 0) {
        return fail("cannot update " + options.file + ": " + describeRecordError(error));
    }
    return kExitSuccess;
}

int preview(const Options& options) {
    // The mode arrives as an operand because it begins with a slash, not a dash. The record
    // therefore comes from --file or the default name, never from an operand.
    if (options.operands.size() != 1) {
        return fail("preview needs one mode: /F, /R or /E:codes");
    }
    // Tested here because parseOptions accepts the two options in any order and cannot tell that
    // --door will not follow.
    if (options.dos && !options.door) {
        return fail("--dos goes with --door");
    }
    const std::string& option = options.operands[0];
    // Only the copy is put in capitals for modeOf, so /f works as /F; the preview itself is given
    // the text as typed.
    std::string upper = option;
    upperAscii(upper);
    const Mode mode = modeOf(upper.c_str());
    if (mode == Mode::None) {
        return fail("'" + option + "' is no mode: /F, /R or /E:codes");
    }
    PcboardRecord record{};
    if (!readOrSay(record, options.file)) {
        return kExitFailure;
    }
    // Worked out after the record is read, because relaySettingsFor takes the record as well as
    // the line options.
    std::optional<RelaySettings> relay;
    if (std::string why = relaySettingsFor(options.line, record, &relay); !why.empty()) {
        return fail(why);
    }
    const PreviewDoor door{options.door, options.dos, relay};
    platform::consoleWrite(options.json ? previewJson(record, mode, option, door)
                                        : previewText(record, mode, option, door));
    return kExitSuccess;
}

// dropfile's settings from the options; "" or the complaint.
std::string dropfileSettings(const Options& options, DropfileSettings* settings) {
    // The tuple holds references, not copies: value looks at the option and target is the setting
    // itself, so the assignment below changes *settings although the loop variable is const.
    for (const auto& [option, value, target] :
         {std::tuple<const char*, const std::optional<std::string>&, std::string&>{
              "--board", options.board, settings->board},
          {"--sysop", options.sysop, settings->sysop}}) {
        if (value) {
            // Checks the length and refuses control characters, since a line break inside a name
            // would shift the lines after it in drop files that are read by line position.
            if (const std::string problem = settingNameProblem(*value); !problem.empty()) {
                return std::string(option) + ": " + problem + "; nothing written";
            }
            target = *value;
        }
    }
    // An option that was not given leaves the setting at its default.
    if (options.security) {
        const std::optional<int> security = wholeNumber(*options.security, 0, 32767);
        if (!security) {
            return "--security: '" + *options.security + "' is not a number from 0 to 32767";
        }
        settings->security = *security;
    }
    if (options.minutes) {
        // Stored before it is tested, as an empty result is the sign of a bad number. Returning
        // then matters: dropfileValues takes empty minutes to mean the record's own, if from 1 to
        // 1440, or else 60, and would quietly replace what was typed.
        settings->minutes = wholeNumber(*options.minutes, 1, 1440);
        if (!settings->minutes) {
            return "--minutes: '" + *options.minutes + "' is not a number from 1 to 1440";
        }
    }
    // Must come before the --comm-type checks, which look at the stored handle. Given without
    // --comm-type it is accepted, and door32Sys then writes type 2 with it: --socket-handle 7
    // gives the lines "2" and "7".
    if (options.socketHandle) {
        settings->socketHandle = wholeNumber(*options.socketHandle, 1, 999999);
        if (!settings->socketHandle) {
            return "--socket-handle: '" + *options.socketHandle +
                   "' is not a number from 1 to 999999";
        }
    }
    if (options.dir && options.dir->empty()) {
        return "--dir needs a directory";
    }
    if (options.commType) {
        const std::string& type = *options.commType;
        // A word that is none of the three leaves the setting empty, which the test below turns
        // into a complaint. stdio stands for CommType::Remote.
        settings->commType = type == "local"    ? std::optional<CommType>(CommType::Local)
                             : type == "stdio"  ? std::optional<CommType>(CommType::Remote)
                             : type == "socket" ? std::optional<CommType>(CommType::Socket)
                                                : std::nullopt;
        if (!settings->commType) {
            return "--comm-type: '" + type + "' is not local, stdio or socket";
        }
        // Socket and handle must come together when the type is named: a socket type has no number
        // to write without one, and a handle contradicts local and stdio.
        if (*settings->commType == CommType::Socket && !settings->socketHandle) {
            return "--comm-type socket needs --socket-handle";
        }
        if (*settings->commType != CommType::Socket && settings->socketHandle) {
            return "--socket-handle goes with --comm-type socket";
        }
    }
    // The directory written inside the drop files is the current one even when --dir places them
    // elsewhere. dropfileValues puts "." in its stead when it is longer than 77 bytes.
    settings->nodeDirectory = platform::currentDirectory();
    return "";
}

int dropfile(const Options& options) {
    if (options.operands.empty()) {
        return fail("dropfile needs a format: " + dropfileFormatList());
    }
    std::vector<DropfileChoice> formats;
    DropfileSettings settings;
    // Both calls run, left to right, while the list is built, so formats and settings are filled
    // before the loop looks at either complaint. If both fail, the one about the formats is
    // reported.
    for (const std::string& why :
         {chooseFormats(options.operands, &formats), dropfileSettings(options, &settings)}) {
        if (!why.empty()) {
            return fail(why);
        }
    }
    PcboardRecord record{};
    if (!readOrSay(record, options.file)) {
        return kExitFailure;
    }
    // Computed once, so all the formats of one run describe the same caller with the same minutes
    // and node.
    const DropfileValues values = dropfileValues(record, settings);
    // Files are placed one by one, and a failure ends the run there; those already placed stay, as
    // nothing here takes them back.
    for (const DropfileChoice& format : formats) {
        const std::string text = writeDropfile(*format.format, values);
        // Printed texts follow one another with no separator, and no file name is worked out, so
        // --dir and --lower have no effect on them.
        if (options.toStdout) {
            platform::consoleWrite(text);
            continue;
        }
        const std::string name = dropfileName(format, values, options.lower);
        if (std::string why =
                placeDropfile(text, name, options.dir, options.lower, options.file.c_str());
            !why.empty()) {
            return fail(why);
        }
    }
    return kExitSuccess;
}

int create(const Options& options) {
    std::string file;
    if (std::string why = fileOperand(options, &file); !why.empty()) {
        return fail(why);
    }
    // A new file renamed into place: a full disk leaves no empty record
    // behind, and --force replaces a link itself, never what it points to.
    const PcboardRecord record{};
    // The name is matched to existing files without regard to case. Several candidates are
    // reported in variants, and the command stops instead of choosing one.
    const platform::DosName name = platform::resolveDosName(file.c_str());
    if (!name.variants.empty()) {
        return fail("cannot create " + file +
                    ": several files differ from it only in case: " + nameList(name.variants));
    }
    // From here on the messages name the file as resolved, which may differ in case from what was
    // typed.
    file = name.name;
    // Renamed over the old record: a host or a launcher may read it at any
    // moment, and must find one whole record.
    const platform::OpenFailure failure = platform::replaceFile(
        file.c_str(), std::string_view(reinterpret_cast<const char*>(&record), sizeof record),
        platform::FileMode::Default,
        options.force ? platform::Existing::Replace : platform::Existing::Keep,
        platform::Swap::Rename);
    // Told apart from other failures because the user has a remedy for it, --force.
    if (failure == platform::OpenFailure::Exists) {
        return fail(file + " exists already (--force replaces it)");
    }
    if (failure != platform::OpenFailure::None) {
        return fail("cannot create " + file + ": " + describeRecordError({failure}));
    }
    return kExitSuccess;
}

// The most a drop file may hold: they are a few kilobytes at most.
constexpr std::size_t kMostDropfileBytes = std::size_t{64} * 1024;

// The drop file's bytes, from the file or standard input ("-"); "" or why not.
std::string readDropfileBytes(const std::string& path, std::string* text) {
    // No name is resolved for standard input, and its size limit is enforced by readStandardInput,
    // which reports a read error and too much input alike; hence the message that names both.
    if (path == "-") {
        return platform::readStandardInput(text, kMostDropfileBytes)
                   ? ""
                   : "cannot read standard input (a read error, or more than 64 KiB)";
    }
    platform::OpenFailure failure = platform::OpenFailure::None;
    platform::File file = platform::File::open(platform::resolveDosName(path.c_str()).name.c_str(),
                                               platform::FileAccess::ReadShared, &failure);
    if (!file.isOpen()) {
        return "cannot read " + path + ": " + describeRecordError({failure});
    }
    char buffer[4096];
    for (;;) {
        // A negative count is an error and zero is the end of the file; a short read is neither,
        // and the loop goes on.
        const long n = file.read(buffer, sizeof buffer);
        if (n < 0) {
            return "cannot read " + path + ": the transfer failed";
        }
        if (n == 0) {
            return "";
        }
        text->append(buffer, static_cast<std::size_t>(n));
        // Tested after each block, so a huge file is given up at most 4096 bytes past the limit
        // instead of being read whole. Exactly 65536 bytes are still accepted.
        if (text->size() > kMostDropfileBytes) {
            return "cannot read " + path + ": more than 64 KiB, which no drop file holds";
        }
    }
}

// The format to read the drop file as: --format (a key or a file name), else
// the file's own name; "" or why none.
std::string importFormat(const Options& options, const std::string& path,
                         const DropfileFormat** format) {
    // Goes before the file's own name, so a drop file with an unusual name can be read. A wrong
    // --format is refused, with no falling back on the name.
    if (options.format) {
        *format = formatOfFileName(*options.format);
        return *format != nullptr ? "" : "--format: no drop file format '" + *options.format + "'";
    }
    if (path == "-") {
        return "standard input needs --format";
    }
    *format = formatOfFileName(path);
    return *format != nullptr
               ? ""
               : "cannot tell the format of " + path + " from its name (--format " + "names it)";
}

// The node of a format that has no node line: DORINFOx.DEF's from its name,
// as doors take it, else --node.
std::string importNode(const Options& options, const std::string& path, DropfileReading* r) {
    // A node already in the reading is kept, and --node only fills a gap. It is checked in either
    // case, so a bad number is refused even when it would not be used.
    if (options.node) {
        const std::optional<int> node = wholeNumber(*options.node, 1, 128);
        if (!node) {
            return "--node: '" + *options.node + "' is not a number from 1 to 128";
        }
        if (!r->node) {
            r->node = node;
        }
    }
    if (!r->node) {
        // The last resort, after the reading and --node. With --format the name typed there is
        // searched instead of path, which may be "-" or tell nothing.
        r->node = dorinfoNode(options.format ? *options.format : path);
    }
    return "";
}

int importDropfile(const Options& options) {
    if (options.operands.size() != 1) {
        return fail("import needs one drop file (- for standard input, with --format)");
    }
    const std::string& path = options.operands[0];
    // Must start null: importFormat can return its complaint without setting it, and the list
    // below tests it.
    const DropfileFormat* format = nullptr;
    std::string text;
    // The entries of a braced list are evaluated left to right, so format is settled before the
    // second entry tests it. When it is null the drop file is not opened, and the loop reports the
    // first complaint. Arguments of an ordinary function call would not promise this order.
    for (const std::string& why : {importFormat(options, path, &format),
                                   format ? readDropfileBytes(path, &text) : std::string()}) {
        if (!why.empty()) {
            return fail(why);
        }
    }
    DropfileReading reading;
    if (const DropfileProblem problem = readDropfile(*format, text, &reading);
        !problem.what.empty()) {
        return fail(path + " line " + std::to_string(problem.line) + ": " + problem.what);
    }
    // Comes before recordFromReading, which takes the node from the reading along with the rest.
    if (std::string why = importNode(options, path, &reading); !why.empty()) {
        return fail(why);
    }
    const ImportedRecord imported = recordFromReading(reading);
    // A refusal ends the import before any notice of shortened values is printed, as there is no
    // record for them to be about.
    if (!imported.refused.empty()) {
        return fail(path + ": " + imported.refused + "; nothing written");
    }
    const std::string prefix = "pcbsys: " + path + ": ";
    // A host's door line runs import on every call: --quiet keeps its
    // notices off the caller's screen.
    for (const std::string& cut : options.quiet ? std::vector<std::string>() : imported.cut) {
        platform::errorWrite(prefix + cut + "\n");
    }
    // options.file is not looked at in a dry run, so an existing record is no obstacle and --force
    // is not needed. The preview is that of /F, whatever mode a door will be started in later.
    if (options.dryRun) {
        platform::consoleWrite(options.json
                                   ? "{\"record\": " + recordJson(imported.record) +
                                         ", \"launcher-reads\": " +
                                         previewJson(imported.record, Mode::RemoteInf, "/F") + "}\n"
                                   : describeRecord(imported.record) +
                                         previewText(imported.record, Mode::RemoteInf, "/F"));
    } else {
        // The record goes to --file or the default name; unlike in show and new, the operand is
        // the source and not the record.
        const platform::DosName name = platform::resolveDosName(options.file.c_str());
        if (!name.variants.empty()) {
            return fail("cannot write " + options.file +
                        ": several files differ from it only in case: " + nameList(name.variants));
        }
        // As new --force replaces a record: whole at every instant, mode and
        // owner kept.
        const platform::OpenFailure failure = platform::replaceFile(
            name.name.c_str(),
            std::string_view(reinterpret_cast<const char*>(&imported.record),
                             sizeof imported.record),
            platform::FileMode::Default,
            options.force ? platform::Existing::Replace : platform::Existing::Keep,
            platform::Swap::Rename);
        if (failure == platform::OpenFailure::Exists) {
            return fail(name.name + " exists already (--force replaces it)");
        }
        if (failure != platform::OpenFailure::None) {
            return fail("cannot write " + name.name + ": " + describeRecordError({failure}));
        }
    }
    // Printed after the write, so an import that failed does not also list what it left out.
    // Shortened values are announced before it.
    for (const std::string& lost :
         options.quiet ? std::vector<std::string>() : imported.notCarried) {
        platform::errorWrite(prefix + lost + "\n");
    }
    return kExitSuccess;
}

} // namespace

// The command word must come first. --help and --version are recognised only in that place; after
// a command, parseOptions calls them unknown options.
int runPcbsys(const std::vector<std::string>& args) {
    // The same help text as --help, but as an error: on standard error and with a failing status,
    // so a script that passes nothing notices.
    if (args.empty()) {
        platform::errorWrite(kHelp);
        return kExitFailure;
    }
    if (args[0] == "--help" || args[0] == "-h") {
        platform::consoleWrite(kHelp);
        return kExitSuccess;
    }
    if (args[0] == "--version") {
        platform::consoleWrite(kVersion);
        return kExitSuccess;
    }
    Options options;
    // The options are parsed before the command word is compared, so with both a wrong word and a
    // wrong option it is the option that is reported.
    if (std::string why = parseOptions(args, &options); !why.empty()) {
        return fail(why);
    }
    if (args[0] == "show") {
        return show(options);
    }
    if (args[0] == "set") {
        return set(options);
    }
    if (args[0] == "new") {
        return create(options);
    }
    if (args[0] == "preview") {
        return preview(options);
    }
    if (args[0] == "dropfile") {
        return dropfile(options);
    }
    if (args[0] == "import") {
        return importDropfile(options);
    }
    return fail("unknown command '" + args[0] + "' (see pcbsys --help)");
}
