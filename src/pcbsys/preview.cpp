#include "pcbsys/preview.h"

#include "launcher/environment_mode.h"
#include "launcher/parameter_mode.h"
#include "launcher/remote_inf_mode.h"
#include "pcbsys/record_fields.h"
#include "platform/shell_quote.h"

#include <vector>

namespace {

// One caller value: its label, its text and, for a byte field, the byte.
struct PreviewValue {
    const char* label;
    const char* key;
    std::string value;
    int byte; // the stored byte, 0 to 255; -1 for the fields that are not bytes
};

std::vector<PreviewValue> callerValues(const PcboardRecord& record, const CallerProfile& profile) {
    return {
        {"full name", "full-name", profile.fullName, -1},
        {"connect speed", "connect-speed", profile.connectSpeed, -1},
        {"password", "password", profile.password, -1},
        {"comm port", "comm-port", profile.commPort, record.commPort},
        {"ANSI mode", "ansi-mode", profile.ansiMode, record.ansiFlag},
        {"node number", "node-number", profile.nodeNumber, record.nodeNumber},
        {"conference area", "conference-area", profile.conferenceArea, -1},
        {"first name", "first-name", profile.firstName, -1},
        {"language extension", "language-ext", profile.languageExt, -1},
    };
}

// What the mode hands the door, from the same functions the launcher runs.
struct Delivery {
    const char* heading; // text form
    const char* key;     // JSON form
    std::vector<std::string> items;
};

Delivery delivery(const CallerProfile& profile, Mode mode, std::string_view option) {
    CallerProfile trimmed = profile;
    trimDeliveredValues(trimmed);
    switch (mode) {
    case Mode::RemoteInf:
        return {
            "REMOTE.INF, its bytes exactly (no line end):", "remote-inf", {remoteInfLine(trimmed)}};
    case Mode::Parameters: {
        Delivery d{"the door's parameters, as /bin/sh splits them:", "parameters", {}};
        const std::string line = parameterLine(trimmed);
        for (std::string_view word : platform::splitWords(line)) {
            d.items.emplace_back(word);
        }
        return d;
    }
    case Mode::Environment:
        return {"environment entries, in the order they are added:", "environment",
                environmentAdditions(profile, option)};
    case Mode::None:
        break;
    }
    return {"nothing", "nothing", {}};
}

} // namespace

std::string previewText(const PcboardRecord& record, Mode mode, std::string_view option) {
    const CallerProfile profile = buildCallerProfile(record);
    std::string out = "caller values, as quendal derives them:\n";
    for (const PreviewValue& v : callerValues(record, profile)) {
        std::string label = "  " + std::string(v.label);
        label.resize(22, ' ');
        out += label;
        if (v.byte < 0) {
            out += "\"" + escaped(v.value) + "\"\n";
        } else {
            out += escaped(v.value) + " (byte " + std::to_string(v.byte) + ")\n";
        }
    }
    const Delivery d = delivery(profile, mode, option);
    out += std::string(option) + ": " + d.heading + "\n";
    for (std::size_t i = 0; i < d.items.size(); ++i) {
        out += mode == Mode::Parameters ? "  %" + std::to_string(i + 1) + " " : std::string("  ");
        out += "\"" + escaped(d.items[i]) + "\"\n";
    }
    return out;
}

std::string previewJson(const PcboardRecord& record, Mode mode, std::string_view option) {
    const CallerProfile profile = buildCallerProfile(record);
    std::string out = "{\n  \"values\": {";
    const char* separator = "\n";
    for (const PreviewValue& v : callerValues(record, profile)) {
        out += separator;
        separator = ",\n";
        out += "    \"" + std::string(v.key) + "\": ";
        if (v.byte < 0) {
            out += "\"" + escaped(v.value) + "\"";
        } else {
            out += "{\"value\": \"" + escaped(v.value) + "\", \"byte\": " + std::to_string(v.byte) +
                   "}";
        }
    }
    const Delivery d = delivery(profile, mode, option);
    out += "\n  },\n  \"option\": \"" + escaped(option) + "\",\n  \"" + d.key + "\": ";
    if (mode == Mode::RemoteInf) {
        out += "\"" + escaped(d.items.front()) + "\"";
    } else {
        out += "[";
        separator = "";
        for (const std::string& item : d.items) {
            out += separator;
            separator = ", ";
            out += "\"" + escaped(item) + "\"";
        }
        out += "]";
    }
    out += "\n}\n";
    return out;
}
