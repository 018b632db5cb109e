/*
 * Shows what a record would hand to a door, without starting the door. previewCommand checks the
 * options, reads the record, works out the settings of the caller's line and prints previewText or
 * previewJson. Both build a CallerProfile from the record and draw on callerValues, delivery and
 * checkDoor, so the two forms report the same findings. checkDoor looks the door up, plans its
 * command line and then tests whether it could run, keeping the first refusal it meets.
 */
#include "pcbsys/preview.h"

#include "launcher/child_launch.h"
#include "launcher/door_plan.h"
#include "launcher/dos_launch.h"
#include "launcher/environment_mode.h"
#include "launcher/exit_status.h"
#include "launcher/parameter_mode.h"
#include "launcher/remote_inf_mode.h"
#include "pcbsys/record_fields.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "platform/file.h"
#include "platform/process.h"
#include "platform/shell_quote.h"
#include "util/text.h"

#include <vector>

namespace {

// One caller value: its label, its text and, for a byte field, the byte.
struct PreviewValue {
    const char* label;
    const char* key;
    std::string value;
    int byte; // the stored byte, 0 to 255; -1 for the fields that are not bytes
};

// The order here is the order of the output in both forms. The value comes from the derived
// profile and the byte straight from the record, so a reader can compare what is stored with what
// was made of it.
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
    // /F fills exactly one item, which previewJson relies on when it takes the front one.
    std::vector<std::string> items;
};

// /F and /R work on a trimmed copy, while /E passes on the profile as it was built.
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
        // The words are views, so line has to be a named string that outlives the loop, and each
        // word is copied into items.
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
    // Reached for Mode::None, which previewCommand turns away before it gets here.
    return {"nothing", "nothing", {}};
}

// What the launcher would make of a door: found where, run how, or refused.
struct DoorCheck {
    std::string typed, found; // found: "" when the lookup finds nothing
    std::string commandLine;  // the door and its parameters, as measured
    // Stays empty when the plan names no interpreter, and for a door that was checked through
    // --dos.
    std::string interpreterGets;
    std::string refusal;      // "" when the launcher would run it
    std::string split;        // /R: a value whose blanks make more parameters
    std::string emulatorRuns; // --dos: the batch line that starts the door
};

// The door as --dos runs it, from the launcher's own checks.
void checkDosDoor(const CallerProfile& profile, Mode mode, std::string_view option,
                  const std::string& parameters, DoorCheck* c) {
    LaunchContext launch;
    launch.childPath = c->found;
    launch.profile = profile;
    launch.dos.on = true;
    // Only /E gives the emulated door environment entries; under the other modes the launch
    // context keeps its default.
    if (mode == Mode::Environment) {
        launch.dos.environment = environmentEntries(profile, option);
    }
    DosRun run;
    const std::string why = prepareDosRun(launch, parameters, &run);
    // Set even when the preparation failed, so that the report can show the line and its length
    // next to the refusal.
    c->commandLine = run.door + run.parameters;
    c->emulatorRuns = why.empty() ? doorLine(run) : "";
    // A refusal found earlier, such as an overlong path, is kept rather than replaced.
    if (c->refusal.empty()) {
        c->refusal = why;
    }
}

// true or false where the settings decide it, "ask" where the caller does.
std::string translation(const RelaySettings& relay) {
    // The result is JSON text that goes in as it stands: "ask" carries its own quotes, while true
    // and false are bare.
    const std::optional<bool> translated = translationBySettings(relay);
    return !translated ? "\"ask\"" : *translated ? "true" : "false";
}

// The line's settings in words: "time limit 45 minutes, idle 10 minutes,
// stall 2 minutes, the door's CP437 as UTF-8 for the caller".
std::string lineText(const RelaySettings& relay) {
    // One minute is singular and any other count plural: 1 gives "1 minute", 45 gives "45
    // minutes".
    const auto minutes = [](int count) {
        return std::to_string(count) + (count == 1 ? " minute" : " minutes");
    };
    std::string text = "time limit " + (relay.timeLimit ? minutes(*relay.timeLimit) : "none") +
                       ", idle " + (relay.idle ? minutes(*relay.idle) : "none") + ", stall " +
                       minutes(relay.stall) + ", ";
    // Empty means that the settings leave the choice to the caller's terminal, so it must be told
    // apart from false before the dereference below.
    const std::optional<bool> translated = translationBySettings(relay);
    if (!translated) {
        return text + "the door's CP437 as the caller's terminal shows it (its telnet terminal "
                      "type, else a probe of the terminal, else the locale)";
    }
    return text + (*translated ? "the door's CP437 as UTF-8 for the caller"
                               : "the door's bytes unchanged");
}

// request.path must hold a value; both callers test door.path first.
DoorCheck checkDoor(const CallerProfile& profile, Mode mode, std::string_view option,
                    const PreviewDoor& request) {
    const std::string& door = *request.path;
    DoorCheck c;
    c.typed = door;
    // The longest path accepted is one character less than kChildPathSize. A refusal here does not
    // return, so the lookup and the plan below still fill in the rest of the report.
    if (door.size() >= kChildPathSize) {
        c.refusal = "its path is longer than " + std::to_string(kChildPathSize - 1) + " characters";
    }
    // The name as typed is tried first, so an exact match wins even if other files differ from it
    // only in case. Otherwise a single match counts: door.exe finds DOOR.EXE when that is the only
    // one.
    if (platform::pathExists(door.c_str())) {
        c.found = door;
    } else {
        const std::vector<std::string> matches = platform::matchCaseBlind(door);
        if (matches.size() == 1) {
            c.found = matches[0];
        } else if (matches.empty() && c.refusal.empty()) {
            c.refusal = "it finds no door " + door;
        } else if (c.refusal.empty()) {
            c.refusal = "several files match " + door + ", which differ only in case";
        }
    }
    CallerProfile trimmed = profile;
    trimDeliveredValues(trimmed);
    // Parameters are handed over under /R alone; in the other modes the door's command line has
    // none.
    const std::string parameters = mode == Mode::Parameters ? parameterLine(trimmed) : "";
    // The emulator path skips the plan, interpreter, executable and split checks below. A door
    // that was not found goes on to the ordinary plan instead, which can still show a command line
    // made from the typed name.
    if (request.dos && !c.found.empty()) {
        checkDosDoor(profile, mode, option, parameters, &c);
        return c;
    }
    // The launcher's own plan, in its order; then what the interpreter would
    // refuse once started.
    const DoorPlan plan = planDoor(c.found.empty() ? door : c.found, parameters);
    c.commandLine = plan.commandLine;
    if (!plan.interpreter.empty()) {
        c.interpreterGets =
            platform::interpreterCommand(plan.interpreter.c_str(), c.found.empty() ? door : c.found,
                                         platform::wordsOf(parameters));
    }
    // The reason for a DOS program needs the words in front to read as a sentence, while the other
    // reasons stand alone.
    if (c.refusal.empty() && plan.refusal != DoorPlan::Refusal::None) {
        c.refusal = plan.refusal == DoorPlan::Refusal::DosProgram
                        ? "the door does not run: " + plan.why
                        : plan.why;
    }
    // An empty refusal at this point means that the door was found, since each failed lookup above
    // leaves a refusal. c.found is therefore never empty in these two tests.
    if (c.refusal.empty() && !platform::mayExecute(c.found.c_str())) {
        c.refusal = "the door does not run: it is not an executable file";
    } else if (c.refusal.empty() && hasDosInterpreterLine(c.found)) {
        c.refusal = "the door does not run: its first line ends in a carriage return (DOS "
                    "line ends), so the system looks for an interpreter whose name ends in one";
    }
    if (mode == Mode::Parameters) {
        // Six fields: first and last name, speed, password, port, ANSI mode.
        const std::size_t words = platform::splitWords(parameters).size();
        const std::size_t nameWords = platform::splitWords(trimmed.fullName).size();
        // MARY ANN SMITH makes three words and the four other fields one each, seven in all, so
        // the name is blamed for having more than two. With JOHN DOE and the password MY DOG the
        // count is also seven, but the password is blamed. If both hold extra blanks, only the
        // name is mentioned. This is a note, not a refusal.
        if (words > 6) {
            c.split = (nameWords > 2 ? "the full name \"" + escaped(trimmed.fullName) + "\""
                                     : "the password \"" + escaped(trimmed.password) + "\"") +
                      " holds blanks: the door gets " + std::to_string(words) +
                      " parameters for 6 fields";
        }
    }
    return c;
}

} // namespace

std::string previewText(const PcboardRecord& record, Mode mode, std::string_view option,
                        const PreviewDoor& door) {
    const CallerProfile profile = buildCallerProfile(record);
    std::string out = "caller values, as quendal derives them:\n";
    for (const PreviewValue& v : callerValues(record, profile)) {
        std::string label = "  " + std::string(v.label);
        // Pads to a fixed column, but would also cut. The longest label, "language extension",
        // takes 20 characters with its indent and leaves two blanks; a label of more than 20
        // characters would lose its end.
        label.resize(22, ' ');
        out += label;
        // Byte fields are shown without quotes, followed by the stored number.
        if (v.byte < 0) {
            out += "\"" + escaped(v.value) + "\"\n";
        } else {
            out += escaped(v.value) + " (byte " + std::to_string(v.byte) + ")\n";
        }
    }
    const Delivery d = delivery(profile, mode, option);
    out += std::string(option) + ": " + d.heading + "\n";
    for (std::size_t i = 0; i < d.items.size(); ++i) {
        // Under /R the items are numbered from %1, the way a batch file names its parameters.
        out += mode == Mode::Parameters ? "  %" + std::to_string(i + 1) + " " : std::string("  ");
        out += "\"" + escaped(d.items[i]) + "\"\n";
    }
    if (door.relay) {
        out += "the caller's line: " + lineText(*door.relay) + "\n";
    }
    // Without a door the report ends here; importDropfile's dry run calls it this way.
    if (!door.path) {
        return out;
    }
    const DoorCheck c = checkDoor(profile, mode, option, door);
    out += "door " + escaped(c.typed) + ": " +
           (c.found.empty() ? "not found" : "runs " + escaped(c.found)) + "\n";
    // Printed for a refused door as well, so that one over the limit shows by how much.
    out += "  command line \"" + escaped(c.commandLine) + "\", " +
           std::to_string(c.commandLine.size()) + " of " + std::to_string(kMaxCommandLine) +
           " characters\n";
    if (!c.interpreterGets.empty()) {
        out += "  the interpreter gets \"" + escaped(c.interpreterGets) + "\"\n";
    }
    if (!c.emulatorRuns.empty()) {
        out += "  the emulator runs \"" + escaped(c.emulatorRuns) + "\"\n";
    }
    if (!c.split.empty()) {
        out += "  note: " + c.split + "\n";
    }
    out += c.refusal.empty() ? "  quendal would run it\n"
                             : "  quendal would refuse it: " + c.refusal + "\n";
    return out;
}

std::string previewJson(const PcboardRecord& record, Mode mode, std::string_view option,
                        const PreviewDoor& door) {
    const CallerProfile profile = buildCallerProfile(record);
    std::string out = "{\n  \"values\": {";
    // The first separator is a bare line break and the later ones start with a comma, so no comma
    // trails after the last value.
    const char* separator = "\n";
    for (const PreviewValue& v : callerValues(record, profile)) {
        out += separator;
        separator = ",\n";
        out += "    \"" + std::string(v.key) + "\": ";
        // A plain field is a JSON string, but a byte field is an object with value and byte. A
        // program that reads this has to expect both shapes.
        if (v.byte < 0) {
            out += "\"" + escaped(v.value) + "\"";
        } else {
            out += "{\"value\": \"" + escaped(v.value) + "\", \"byte\": " + std::to_string(v.byte) +
                   "}";
        }
    }
    const Delivery d = delivery(profile, mode, option);
    // The name of this member changes with the mode: remote-inf, parameters or environment.
    out += "\n  },\n  \"option\": \"" + escaped(option) + "\",\n  \"" + d.key + "\": ";
    // /F gives one string and the other modes an array, which is [] when there are no items.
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
    if (door.relay) {
        const RelaySettings& r = *door.relay;
        // A limit that is not set becomes null, where the text form says "none".
        const auto number = [](const std::optional<int>& value) {
            return value ? std::to_string(*value) : std::string("null");
        };
        out += ",\n  \"line\": {\"time-limit\": " + number(r.timeLimit) +
               ", \"idle\": " + number(r.idle) + ", \"stall\": " + std::to_string(r.stall) +
               ", \"cp437-to-utf8\": " + translation(r) + "}";
    }
    if (door.path) {
        const DoorCheck c = checkDoor(profile, mode, option, door);
        // Quotes and escapes a string. Below, empty results such as found or refused are written
        // as null instead, and emulator-runs appears only when --dos was asked for.
        const auto text = [](const std::string& t) { return "\"" + escaped(t) + "\""; };
        out += ",\n  \"door\": {\"typed\": " + text(c.typed) +
               ", \"found\": " + (c.found.empty() ? "null" : text(c.found)) +
               ", \"command-line\": " + text(c.commandLine) +
               ", \"length\": " + std::to_string(c.commandLine.size()) +
               ", \"limit\": " + std::to_string(kMaxCommandLine) + ", \"interpreter-gets\": " +
               (c.interpreterGets.empty() ? "null" : text(c.interpreterGets)) +
               (door.dos ? ", \"emulator-runs\": " +
                               (c.emulatorRuns.empty() ? "null" : text(c.emulatorRuns))
                         : "") +
               ", \"split\": " + (c.split.empty() ? "null" : text(c.split)) +
               ", \"refused\": " + (c.refusal.empty() ? "null" : text(c.refusal)) + "}";
    }
    out += "\n}\n";
    return out;
}

int previewCommand(const Options& options) {
    if (options.operands.size() != 1) {
        return commandFailed("preview needs one mode: /F, /R or /E:codes");
    }
    // --dos changes only how a door is checked, so without one it would be silently ignored.
    if (options.dos && !options.door) {
        return commandFailed("--dos goes with --door");
    }
    const std::string& option = options.operands[0];
    // Only the copy is put in capitals, for modeOf. The option as typed is what the preview shows
    // and passes on, so /r is reported as /r.
    std::string upper = option;
    upperAscii(upper);
    const Mode mode = modeOf(upper.c_str());
    if (mode == Mode::None) {
        return commandFailed("'" + option + "' is no mode: /F, /R or /E:codes");
    }
    PcboardRecord record{};
    if (!readOrSay(record, options.file)) {
        return kExitFailure;
    }
    std::optional<RelaySettings> relay;
    // Needs the record, so it comes after the read. If relay is still empty afterwards, the
    // preview leaves out the part about the caller's line.
    if (std::string why = relaySettingsFor(options.line, record, &relay); !why.empty()) {
        return commandFailed(why);
    }
    const PreviewDoor door{options.door, options.dos, relay};
    platform::consoleWrite(options.json ? previewJson(record, mode, option, door)
                                        : previewText(record, mode, option, door));
    // A door that the launcher would refuse still ends in success: the refusal is part of the
    // report, not a failure of the preview.
    return kExitSuccess;
}
