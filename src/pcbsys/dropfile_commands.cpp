/*
 * Writes drop files from a PCBOARD.SYS record and makes such a record from a drop file.
 * importDropfile goes from format to bytes to reading to record, fills in the node on the way, and
 * touches the target only as its last real step. writeDropfiles checks formats and options before
 * it reads the record, then renders the chosen formats from one DropfileValues, so that the files
 * agree with each other. The helpers return "" for success or a complaint, which the two commands
 * hand to commandFailed.
 */
#include "pcbsys/dropfile_commands.h"

#include "dropfile/formats.h"
#include "dropfile/import.h"
#include "dropfile/place.h"
#include "launcher/exit_status.h"
#include "pcbsys/preview.h"
#include "pcbsys/record_fields.h"
#include "platform/console.h"
#include "platform/file.h"
#include "util/text.h"

#include <tuple>

namespace {

// dropfile's settings from the options; "" or the complaint.
std::string dropfileSettings(const Options& options, DropfileSettings* settings) {
    // The third tuple member is a reference into settings, so assigning to target below changes
    // settings itself. An option that was not given leaves the default of DropfileSettings in
    // place.
    for (const auto& [option, value, target] :
         {std::tuple<const char*, const std::optional<std::string>&, std::string&>{
              "--board", options.board, settings->board},
          {"--sysop", options.sysop, settings->sysop}}) {
        if (value) {
            if (const std::string problem = settingNameProblem(*value); !problem.empty()) {
                return std::string(option) + ": " + problem + "; nothing written";
            }
            target = *value;
        }
    }
    if (options.security) {
        const std::optional<int> security = wholeNumber(*options.security, 0, 32767);
        if (!security) {
            return "--security: '" + *options.security + "' is not a number from 0 to 32767";
        }
        settings->security = *security;
    }
    if (options.minutes) {
        // Parsed straight into the optional: a bad number leaves it empty, and that is the failure
        // test. The outer if is needed because an option not given leaves it empty too, which is
        // no error. The upper bound, 1440 minutes, is one day.
        settings->minutes = wholeNumber(*options.minutes, 1, 1440);
        if (!settings->minutes) {
            return "--minutes: '" + *options.minutes + "' is not a number from 1 to 1440";
        }
    }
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
        // The branches spell out std::optional<CommType> so that they share a type with the
        // std::nullopt of an unknown word. The comparison is exact: "Socket" with a capital is
        // refused.
        settings->commType = type == "local"    ? std::optional<CommType>(CommType::Local)
                             : type == "stdio"  ? std::optional<CommType>(CommType::Remote)
                             : type == "socket" ? std::optional<CommType>(CommType::Socket)
                                                : std::nullopt;
        if (!settings->commType) {
            return "--comm-type: '" + type + "' is not local, stdio or socket";
        }
        // These two cross-checks need the handle parsed above, so this block must stay below that
        // one. They run only when --comm-type is given; a handle on its own is accepted.
        if (*settings->commType == CommType::Socket && !settings->socketHandle) {
            return "--comm-type socket needs --socket-handle";
        }
        if (*settings->commType != CommType::Socket && settings->socketHandle) {
            return "--socket-handle goes with --comm-type socket";
        }
    }
    // This is the directory the command runs in, not the one named by --dir.
    settings->nodeDirectory = platform::currentDirectory();
    return "";
}

// The most a drop file may hold: they are a few kilobytes at most.
constexpr std::size_t kMostDropfileBytes = std::size_t{64} * 1024;

// The drop file's bytes, from the file or standard input ("-"); "" or why not.
std::string readDropfileBytes(const std::string& path, std::string* text) {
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
        const long n = file.read(buffer, sizeof buffer);
        // A negative count must be caught before the cast below, which would turn it into a huge
        // length.
        if (n < 0) {
            return "cannot read " + path + ": the transfer failed";
        }
        if (n == 0) {
            return "";
        }
        text->append(buffer, static_cast<std::size_t>(n));
        // Tested after each block, so text grows past the limit by at most one buffer of 4096
        // bytes. A file of exactly 65536 bytes passes and one of 65537 is refused.
        if (text->size() > kMostDropfileBytes) {
            return "cannot read " + path + ": more than 64 KiB, which no drop file holds";
        }
    }
}

// The format to read the drop file as: --format (a key or a file name), else
// the file's own name; "" or why none.
std::string importFormat(const Options& options, const std::string& path,
                         const DropfileFormat** format) {
    // --format wins over the file's name, so a drop file saved under another name can still be
    // read.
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
    // --node is checked even when the drop file brings its own node, so a bad number is an error
    // in either case.
    if (options.node) {
        const std::optional<int> node = wholeNumber(*options.node, 1, 128);
        if (!node) {
            return "--node: '" + *options.node + "' is not a number from 1 to 128";
        }
        // The file's own node line wins: a file that says 3, read with --node 5, stays at 3.
        if (!r->node) {
            r->node = node;
        }
    }
    // Asked last, so --node beats the digit in a DORINFOx.DEF name. The text of --format is
    // preferred to the path; with standard input it is the one place a name can come from.
    if (!r->node) {
        r->node = dorinfoNode(options.format ? *options.format : path);
    }
    return "";
}

} // namespace

int importDropfile(const Options& options) {
    if (options.operands.size() != 1) {
        return commandFailed("import needs one drop file (- for standard input, with --format)");
    }
    const std::string& path = options.operands[0];
    const DropfileFormat* format = nullptr;
    std::string text;
    // importFormat returns "" only with a format set; the null test guards the dereference of
    // format further down.
    if (std::string why = importFormat(options, path, &format); !why.empty() || format == nullptr) {
        return commandFailed(why);
    }
    if (std::string why = readDropfileBytes(path, &text); !why.empty()) {
        return commandFailed(why);
    }
    DropfileReading reading;
    if (const DropfileProblem problem = readDropfile(*format, text, &reading);
        !problem.what.empty()) {
        return commandFailed(path + " line " + std::to_string(problem.line) + ": " + problem.what);
    }
    if (std::string why = importNode(options, path, &reading); !why.empty()) {
        return commandFailed(why);
    }
    const ImportedRecord imported = recordFromReading(reading);
    // A refusal ends the command before the target is looked at. The two other lists, cut and
    // notCarried, are notices and do not change the exit status.
    if (!imported.refused.empty()) {
        return commandFailed(path + ": " + imported.refused + "; nothing written");
    }
    const std::string prefix = "pcbsys: " + path + ": ";
    // A host's door line runs import on every call: --quiet keeps its
    // notices off the caller's screen.
    for (const std::string& cut : options.quiet ? std::vector<std::string>() : imported.cut) {
        platform::errorWrite(prefix + cut + "\n");
    }
    // A dry run never resolves or opens options.file. It shows the record together with what the
    // launcher would read from it under /F.
    if (options.dryRun) {
        platform::consoleWrite(options.json
                                   ? "{\"record\": " + recordJson(imported.record) +
                                         ", \"launcher-reads\": " +
                                         previewJson(imported.record, Mode::RemoteInf, "/F") + "}\n"
                                   : describeRecord(imported.record) +
                                         previewText(imported.record, Mode::RemoteInf, "/F"));
    } else {
        const platform::DosName name = platform::resolveDosName(options.file.c_str());
        // With PCBOARD.SYS and pcboard.sys side by side there is no telling which one is meant, so
        // neither is written.
        if (!name.variants.empty()) {
            return commandFailed(
                "cannot write " + options.file +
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
        // Tested before the general failure so that the message can name --force.
        if (failure == platform::OpenFailure::Exists) {
            return commandFailed(name.name + " exists already (--force replaces it)");
        }
        if (failure != platform::OpenFailure::None) {
            return commandFailed("cannot write " + name.name + ": " +
                                 describeRecordError({failure}));
        }
    }
    // Printed only once the record is written or shown. A failed write therefore reports the cut
    // values above but not these.
    for (const std::string& lost :
         options.quiet ? std::vector<std::string>() : imported.notCarried) {
        platform::errorWrite(prefix + lost + "\n");
    }
    return kExitSuccess;
}

int writeDropfiles(const Options& options) {
    if (options.operands.empty()) {
        return commandFailed("dropfile needs a format: " + dropfileFormatList());
    }
    std::vector<DropfileChoice> formats;
    DropfileSettings settings;
    // Both calls run before the loop starts, formats first, so if both complain the format's
    // complaint is the one shown. Nothing has been read or written by then.
    for (const std::string& why :
         {chooseFormats(options.operands, &formats), dropfileSettings(options, &settings)}) {
        if (!why.empty()) {
            return commandFailed(why);
        }
    }
    PcboardRecord record{};
    if (!readOrSay(record, options.file)) {
        return kExitFailure;
    }
    const DropfileValues values = dropfileValues(record, settings);
    // Files are placed one at a time: if the third fails, the loop ends with an error and the
    // first two stay where they were put.
    for (const DropfileChoice& format : formats) {
        const std::string text = writeDropfile(*format.format, values);
        // With --stdout the texts follow one another with nothing between them, and neither --dir
        // nor --lower has an effect.
        if (options.toStdout) {
            platform::consoleWrite(text);
            continue;
        }
        const std::string name = dropfileName(format, values, options.lower);
        if (std::string why =
                placeDropfile(text, name, options.dir, options.lower, options.file.c_str());
            !why.empty()) {
            return commandFailed(why);
        }
    }
    return kExitSuccess;
}
