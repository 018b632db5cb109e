#include "dos/emulator_setup.h"

#include <cctype>

namespace {

// Headless and quiet: no display (nor frames drawn for it), sound, MIDI or
// joystick; fixed memory and speed; COM1 a null modem that connects to the launcher once DTR is up
// (transparent: the line carries the door's bytes only). txdelay:1 sends
// what the door writes at once, not in blocks.
constexpr char kSettings[] = "[sdl]\n"
                             "fullscreen=false\n"
                             "output=surface\n"
                             "[dosbox]\n"
                             "machine=svga_s3\n"
                             "memsize=16\n"
                             "[render]\n"
                             "frameskip=10\n"
                             "[cpu]\n"
                             "core=normal\n"
                             "cycles=fixed 10000\n"
                             "[mixer]\n"
                             "nosound=true\n"
                             "[midi]\n"
                             "mpu401=none\n"
                             "mididevice=none\n"
                             "[sblaster]\n"
                             "sbtype=none\n"
                             "[gus]\n"
                             "gus=false\n"
                             "[speaker]\n"
                             "pcspeaker=false\n"
                             "tandy=off\n"
                             "disney=false\n"
                             "[joystick]\n"
                             "joysticktype=none\n"
                             "[dos]\n"
                             "keyboardlayout=none\n"
                             "[ipx]\n"
                             "ipx=false\n";

// The bytes of a DOS file name, but '%', which a batch line reads as the
// start of a variable.
bool dosNameByte(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return std::isalnum(byte) != 0 ||
           std::string_view("!#$&'()-@^_`{}~").find(c) != std::string_view::npos;
}

// A batch line takes "%" as the start of a variable: doubled, it is one.
std::string batchText(std::string_view text) {
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '%') {
            out += '%';
        }
    }
    return out;
}

// DOS's devices, which a file of that name (whatever its extension) is not:
// the emulator would open the device, wait on it or do nothing.
bool isDeviceName(std::string stem) {
    for (char& c : stem) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL" || stem == "CLOCK$") {
        return true;
    }
    return stem.size() == 4 && (stem.rfind("COM", 0) == 0 || stem.rfind("LPT", 0) == 0) &&
           stem[3] >= '1' && stem[3] <= '9';
}

// The errorlevel ladder: IF ERRORLEVEL n holds for n and above, so it goes
// down; a redirection on the IF line itself would write the file even when
// false.
std::string levelLadder() {
    std::string text;
    for (int level = 255; level >= 1; --level) {
        text +=
            "IF ERRORLEVEL " + std::to_string(level) + " GOTO L" + std::to_string(level) + "\r\n";
    }
    for (int level = 0; level <= 255; ++level) {
        if (level != 0) {
            text += ":L" + std::to_string(level) + "\r\n";
        }
        text += "ECHO L" + std::to_string(level) + ">E:\\" + kLevelFile + "\r\nGOTO END\r\n";
    }
    return text + ":END\r\n";
}

bool isBatch(const DosRun& run) {
    return doorNameProblem(run.door).empty() && (run.door.back() == 'T' || run.door.back() == 't');
}

// The SET lines, D: and the door by its full path, a batch door in a shell
// of its own. COMMAND /C would end at the end of the first batch file the
// door CALLs; /INIT runs DOORSHEL.BAT as the emulator's first shell runs
// its AUTOEXEC.BAT, to its EXIT or the door's.
std::string doorStart(const DosRun& run) {
    std::string text;
    for (const std::string& entry : run.environment) {
        text += "SET " + batchText(entry) + "\r\n";
    }
    const std::string start =
        isBatch(run) ? std::string("COMMAND /INIT E:\\") + kDoorShell : doorLine(run);
    return text + "D:\r\n" + start + "\r\n";
}

} // namespace

std::string doorLine(const DosRun& run) {
    const std::string door = isBatch(run) ? "CALL D:\\" + run.door : "D:\\" + run.door;
    return door + batchText(run.parameters); // with its leading blank
}

std::string doorShell(const DosRun& run) {
    return isBatch(run) ? "@ECHO OFF\r\n" + doorLine(run) + "\r\nEXIT\r\n" : std::string();
}

std::string doorNameProblem(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) {
        return "a DOS door ends .BAT, .EXE or .COM";
    }
    std::string extension(name.substr(dot + 1));
    for (char& c : extension) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    if (extension != "BAT" && extension != "EXE" && extension != "COM") {
        return "a DOS door ends .BAT, .EXE or .COM";
    }
    const std::string_view stem = name.substr(0, dot);
    bool plain = !stem.empty() && stem.size() <= 8;
    for (char c : stem) {
        plain = plain && dosNameByte(c);
    }
    if (!plain) {
        return "a DOS door's name has 1 to 8 letters, digits or !#$&'()-@^_`{}~ before its dot";
    }
    return isDeviceName(std::string(stem))
               ? "DOS takes " + std::string(stem) + " for a device, not a file"
               : "";
}

std::string hostPathProblem(std::string_view path) {
    if (path.size() > kMaxHostPath) {
        return "the emulator cannot mount a directory whose path is longer than " +
               std::to_string(kMaxHostPath) + " bytes";
    }
    if (path.find('%') != std::string_view::npos) {
        return "the emulator cannot mount a directory whose path holds a %";
    }
    for (char c : path) {
        if (c == '"' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            return "the emulator cannot mount a directory whose path holds a quote or a control "
                   "character";
        }
    }
    return "";
}

std::optional<char> unsafeDosByte(std::string_view text) {
    for (char c : text) {
        if (c == '<' || c == '>' || c == '|' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            return c;
        }
    }
    return std::nullopt;
}

namespace {

// What a door may change, as "section.key".
constexpr std::string_view kDoorSettings[] = {
    "dosbox.memsize",
    "dosbox.machine",
    "cpu.core",
    "cpu.cputype",
    "cpu.cycles",
    "cpu.cycleup",
    "cpu.cycledown",
    "dos.xms",
    "dos.ems",
    "dos.umb",
    "render.frameskip",
    "speaker.pcspeaker",
    "dos.keyboardlayout",
};

// text with setting ("section.key=value", checked) in place of the key's
// line in its section, or added at the section's end.
void applySetting(std::string& text, std::string_view setting) {
    const std::size_t dot = setting.find('.');
    const std::size_t equals = setting.find('=');
    const std::string header = "[" + std::string(setting.substr(0, dot)) + "]\n";
    const std::string key(setting.substr(dot + 1, equals - dot - 1));
    const std::string line = key + "=" + std::string(setting.substr(equals + 1)) + "\n";
    std::size_t at = text.find(header);
    if (at == std::string::npos) {
        text += header + line;
        return;
    }
    at += header.size();
    const std::size_t nextSection = text.find("\n[", at - 1);
    const std::size_t end = nextSection == std::string::npos ? text.size() : nextSection + 1;
    for (std::size_t pos = at; pos < end;) {
        const std::size_t next = text.find('\n', pos) + 1;
        if (text.compare(pos, key.size() + 1, key + "=") == 0) {
            text.replace(pos, next - pos, line);
            return;
        }
        pos = next;
    }
    text.insert(end, line);
}

} // namespace

std::string dosSettingProblem(std::string_view setting) {
    const std::size_t equals = setting.find('=');
    const std::string_view name = setting.substr(0, equals);
    if (equals == std::string_view::npos || name.find('.') == std::string_view::npos) {
        return "'" + std::string(setting) + "' is not section.key=value";
    }
    std::string lower(name);
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    bool allowed = false;
    for (std::string_view known : kDoorSettings) {
        allowed = allowed || lower == known;
    }
    if (!allowed) {
        std::string list;
        for (std::string_view known : kDoorSettings) {
            list += (list.empty() ? "" : ", ") + std::string(known);
        }
        return "'" + std::string(name) + "' is not a setting a door may change (" + list + ")";
    }
    for (char c : setting.substr(equals + 1)) {
        if (static_cast<unsigned char>(c) < 0x20 || c == '[' || c == ']') {
            return "the value of '" + std::string(name) +
                   "' holds a control character or a bracket";
        }
    }
    return "";
}

std::string emulatorConfig(const DosRun& run) {
    std::string text = kSettings;
    for (const std::string& setting : run.settings) {
        std::string lowered = setting.substr(0, setting.find('='));
        for (char& c : lowered) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        applySetting(text, lowered + setting.substr(lowered.size()));
    }
    text += "[serial]\n"
            "serial1=nullmodem server:127.0.0.1 port:" +
            std::to_string(run.port) +
            " transparent:1 txdelay:1 usedtr:1\n"
            "serial2=disabled\n"
            "serial3=disabled\n"
            "serial4=disabled\n"
            "[autoexec]\n";
    text += "MOUNT C \"" + run.nodeDirectory + "\"\n";
    text += "MOUNT D \"" + run.doorDirectory + "\"\n";
    text += "MOUNT E \"" + run.privateDirectory + "\"\n";
    // No line, no door: the launcher has given up by then.
    text += std::string("E:\\") + kFossilDriver + "\nIF ERRORLEVEL 1 EXIT\n";
    text += std::string("E:\\") + kDoorBatch + "\n";
    return text;
}

std::string doorBatch(const DosRun& run) {
    // That shell's end leaves no errorlevel: the driver kept the door's.
    const std::string level =
        isBatch(run) ? std::string("E:\\") + kFossilDriver + " /L\r\n" : std::string();
    return "@ECHO OFF\r\n" + doorStart(run) + level + levelLadder() + "E:\\" + kFossilDriver +
           " /D\r\nEXIT\r\n";
}

std::optional<int> errorlevelFrom(std::string_view level) {
    if (level.size() < 2 || level[0] != 'L') {
        return std::nullopt;
    }
    int value = 0;
    std::size_t i = 1;
    for (; i < level.size() && i <= 3 && std::isdigit(static_cast<unsigned char>(level[i])) != 0;
         ++i) {
        value = value * 10 + (level[i] - '0');
    }
    if (i == 1 || value > 255 || (i < level.size() && level[i] != '\r' && level[i] != '\n')) {
        return std::nullopt;
    }
    return value;
}
