#include "pcbsys/record_commands.h"

#include "launcher/exit_status.h"
#include "pcbsys/record_fields.h"
#include "platform/console.h"
#include "platform/file.h"
#include "util/text.h"

#include <string>
#include <vector>

namespace {

// ansi=on|off and node=N as the launcher reads them: the byte the launcher
// reads as ANSI on is 0, and it reads the node byte as the node less one.
// Turns them into the field and the byte; returns "" or the complaint.
std::string inLauncherTerms(std::string* name, std::string* value) {
    if (*name == "ansi") {
        std::string word = *value;
        lowerAscii(word);
        if (word != "on" && word != "off") {
            return "ansi: '" + *value + "' is not on or off";
        }
        *name = "ansi-flag";
        *value = word == "on" ? "0" : "1";
    } else if (*name == "node") {
        const std::optional<int> node = wholeNumber(*value, 1, 128);
        if (!node) {
            return "node: '" + *value + "' is not a number from 1 to 128";
        }
        *name = "node-number";
        *value = std::to_string(*node - 1);
    }
    return "";
}

} // namespace

int showRecord(const Options& options) {
    std::string file;
    if (std::string why = fileOperand(options, &file); !why.empty()) {
        return commandFailed(why);
    }
    PcboardRecord record{};
    if (!readOrSay(record, file)) {
        return kExitFailure;
    }
    platform::consoleWrite(options.json ? recordJson(record) : describeRecord(record));
    return kExitSuccess;
}

int setFields(const Options& options) {
    if (options.operands.empty()) {
        return commandFailed("set needs NAME=VALUE");
    }
    struct Assignment {
        const RecordField* field; // else the host bytes
        const HostBytes* place;
        std::string value;
        std::string apply(PcboardRecord& record, TextFit fit) const {
            return field != nullptr ? applyValue(record, *field, value, fit)
                                    : applyHostValue(record, *place, value, fit);
        }
    };
    std::vector<Assignment> assignments;
    const TextFit fit = options.truncate ? TextFit::Truncate : TextFit::Refuse;
    // Every value is checked, on a scratch record, before the file is opened.
    PcboardRecord scratch{};
    for (const std::string& assignment : options.operands) {
        const std::size_t equals = assignment.find('=');
        if (equals == std::string::npos) {
            return commandFailed("'" + assignment + "' is not NAME=VALUE");
        }
        std::string name = assignment.substr(0, equals);
        std::string value = assignment.substr(equals + 1);
        if (const std::string why = inLauncherTerms(&name, &value); !why.empty()) {
            return commandFailed(why + "; nothing written");
        }
        const Assignment a{findField(name), findHostBytes(name), value};
        if (a.field == nullptr && a.place == nullptr) {
            const std::string nearest = nearestFieldName(name);
            return commandFailed("no field named '" + name + "'" +
                                 (nearest.empty() ? "" : " (did you mean " + nearest + "?)"));
        }
        if (const std::string why = a.apply(scratch, fit); !why.empty()) {
            return commandFailed(why + "; nothing written");
        }
        assignments.push_back(a);
    }
    RecordError error;
    const int result = updateRecord(
        [&](PcboardRecord& record) {
            for (const Assignment& a : assignments) {
                (void)a.apply(record, fit); // checked above
            }
        },
        options.file.c_str(), &error);
    if (result != 0) {
        return commandFailed("cannot update " + options.file + ": " + describeRecordError(error));
    }
    return kExitSuccess;
}

int createRecord(const Options& options) {
    std::string file;
    if (std::string why = fileOperand(options, &file); !why.empty()) {
        return commandFailed(why);
    }
    // A new file renamed into place: a full disk leaves no empty record
    // behind, and --force replaces a link itself, never what it points to.
    const PcboardRecord record{};
    const platform::DosName name = platform::resolveDosName(file.c_str());
    if (!name.variants.empty()) {
        return commandFailed(
            "cannot create " + file +
            ": several files differ from it only in case: " + nameList(name.variants));
    }
    file = name.name;
    // Renamed over the old record: a host or a launcher may read it at any
    // moment, and must find one whole record.
    const platform::OpenFailure failure = platform::replaceFile(
        file.c_str(), std::string_view(reinterpret_cast<const char*>(&record), sizeof record),
        platform::FileMode::Default,
        options.force ? platform::Existing::Replace : platform::Existing::Keep,
        platform::Swap::Rename);
    if (failure == platform::OpenFailure::Exists) {
        return commandFailed(file + " exists already (--force replaces it)");
    }
    if (failure != platform::OpenFailure::None) {
        return commandFailed("cannot create " + file + ": " + describeRecordError({failure}));
    }
    return kExitSuccess;
}
