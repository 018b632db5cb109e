#include "pcbsys/commands.h"

#include "hostrec/record_file.h"
#include "pcbsys/record_fields.h"
#include "platform/console.h"
#include "platform/file.h"

namespace {

constexpr int kOk = 0;
constexpr int kError = 1;

constexpr char kVersion[] = "pcbsys 1.2.0\n";
constexpr char kHelp[] =
    "Usage: pcbsys show [--json] [FILE]\n"
    "       pcbsys set [--truncate] [--file FILE] NAME=VALUE...\n"
    "       pcbsys new [--force] [FILE]\n"
    "       pcbsys --help | --version\n"
    "\n"
    "Shows, changes or creates a PCBOARD.SYS caller record (FILE, by default\n"
    "PCBOARD.SYS in the current directory).\n"
    "\n"
    "Fields: sysop-flag (one character); connect-speed (5), first-name (15),\n"
    "password (12), language-ext (4), full-name (25): text of at most that many\n"
    "characters; conference-byte, node-number, comm-port, ansi-flag,\n"
    "exited-to-dos-flag: -128 to 127 or a character in quotes ('2');\n"
    "user-record-number, conference-add-time, conference-area: -32768 to 32767.\n";

int fail(const std::string& message) {
    platform::errorWrite("pcbsys: " + message + "\n");
    return kError;
}

struct Options {
    std::vector<std::string> operands;
    std::string file = kRecordFileName;
    bool json = false, truncate = false, force = false;
};

// Splits flags from operands; returns "" or the complaint.
std::string parseOptions(const std::vector<std::string>& args, Options* options) {
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--json") {
            options->json = true;
        } else if (arg == "--truncate") {
            options->truncate = true;
        } else if (arg == "--force") {
            options->force = true;
        } else if (arg == "--file") {
            if (++i == args.size()) {
                return "--file needs a file name";
            }
            options->file = args[i];
        } else if (arg.size() > 1 && arg[0] == '-') {
            return "unknown option " + arg;
        } else {
            options->operands.push_back(arg);
        }
    }
    return "";
}

// A FILE operand, for the commands that take one.
std::string fileOperand(const Options& options, std::string* file) {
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
    if (readRecord(record, file.c_str()) != 0) {
        return fail("cannot read " + file);
    }
    platform::consoleWrite(options.json ? recordJson(record) : describeRecord(record));
    return kOk;
}

int set(const Options& options) {
    if (options.operands.empty()) {
        return fail("set needs NAME=VALUE");
    }
    PcboardRecord record{};
    if (readRecord(record, options.file.c_str()) != 0) {
        return fail("cannot read " + options.file);
    }
    // Every value is checked before anything is written.
    for (const std::string& assignment : options.operands) {
        const std::size_t equals = assignment.find('=');
        if (equals == std::string::npos) {
            return fail("'" + assignment + "' is not NAME=VALUE");
        }
        const RecordField* field = findField(std::string_view(assignment).substr(0, equals));
        if (field == nullptr) {
            return fail("no field named '" + assignment.substr(0, equals) + "'");
        }
        const std::string why =
            applyValue(record, *field, std::string_view(assignment).substr(equals + 1),
                       options.truncate ? TextFit::Truncate : TextFit::Refuse);
        if (!why.empty()) {
            return fail(why + "; nothing written");
        }
    }
    if (writeRecord(record, options.file.c_str()) != 0) {
        return fail("cannot write " + options.file);
    }
    return kOk;
}

int create(const Options& options) {
    std::string file;
    if (std::string why = fileOperand(options, &file); !why.empty()) {
        return fail(why);
    }
    platform::OpenFailure failure = platform::OpenFailure::None;
    platform::File out = platform::File::open(file.c_str(),
                                              options.force ? platform::FileAccess::CreateTruncate
                                                            : platform::FileAccess::CreateNew,
                                              &failure);
    if (!out.isOpen()) {
        return fail(failure == platform::OpenFailure::Exists
                        ? file + " exists already (--force replaces it)"
                        : "cannot create " + file);
    }
    const PcboardRecord record{};
    if (out.write(&record, sizeof record) != static_cast<long>(sizeof record) || out.close() != 0) {
        return fail("cannot write " + file);
    }
    return kOk;
}

} // namespace

int runPcbsys(const std::vector<std::string>& args) {
    if (args.empty()) {
        platform::errorWrite(kHelp);
        return kError;
    }
    if (args[0] == "--help" || args[0] == "-h") {
        platform::consoleWrite(kHelp);
        return kOk;
    }
    if (args[0] == "--version") {
        platform::consoleWrite(kVersion);
        return kOk;
    }
    Options options;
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
    return fail("unknown command '" + args[0] + "' (see pcbsys --help)");
}
