// What the DOS emulator is given for one door: its configuration, the batch
// file that runs the door, and the door's errorlevel read back. Texts only:
// the run itself is the launcher's (dos_launch).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The files of a run's private directory, the emulator's E:.
constexpr char kEmulatorConfig[] = "dosbox.conf";
constexpr char kEmulatorLog[] = "dosbox.log";
constexpr char kDoorBatch[] = "RUN.BAT";
constexpr char kLevelFile[] = "LEVEL.TXT";
constexpr char kFossilDriver[] = "QFOSSIL.COM";
// A batch door runs in a shell of its own, from this batch file, so that its
// EXIT, wherever it stands, ends that shell and not the emulator's.
constexpr char kDoorShell[] = "DOORSHEL.BAT";
// The longest host directory the emulator mounts: it aborts past 238 bytes
// (a buffer overflow in dosbox 0.74), and the door's own folders and files
// need room below it.
constexpr std::size_t kMaxHostPath = 200;

struct DosRun {
    std::string nodeDirectory;            // C:, where REMOTE.INF and the drop files are
    std::string doorDirectory;            // D:, the door started from there
    std::string privateDirectory;         // E:, the run's own
    std::string door;                     // the door's DOS name, "LORD.BAT"
    std::string parameters;               // the door's command line after its name
    std::vector<std::string> environment; // "NAME=VALUE", SET before the door
    int port = 0;                         // where the serial line connects
    std::vector<std::string> settings;    // the door's own, "section.key=value", checked
};

// "" when setting is "section.key=value" for a key a door may set (memory,
// speed, the machine, DOS's memory managers), else why not: never the
// serial line, the mounts or the autoexec, which the launcher's run needs.
[[nodiscard]] std::string dosSettingProblem(std::string_view setting);

// "" when name is a DOS file name (8.3) ending .BAT, .EXE or .COM and not
// one of DOS's devices (CON, NUL, COM1...); else why not.
[[nodiscard]] std::string doorNameProblem(std::string_view name);

// "" when a host directory can be mounted; else why not (a quote or a control
// character would end the mount's line and start another, a % would be read
// as a variable, a long path overflows the emulator).
[[nodiscard]] std::string hostPathProblem(std::string_view path);

// The first byte that a DOS command line cannot carry as plain text (a
// redirection, a pipe, a control character, NUL among them), if any.
std::optional<char> unsafeDosByte(std::string_view text);

std::string emulatorConfig(const DosRun& run);

// The line that starts the door ("D:\LORD.EXE JOHN DOE" in RUN.BAT, or
// "CALL D:\DOOR.BAT JOHN DOE" in the door's shell's batch file).
std::string doorLine(const DosRun& run);

// The door's shell's batch file for a batch door (its line, then EXIT), or
// "" for a program.
std::string doorShell(const DosRun& run);

// RUN.BAT: the SET lines, the door from D: by its full path (a door named
// like a shell command is still the door), its errorlevel (a batch door's
// from the driver) written to E:\LEVEL.TXT, what the door sent waited for,
// and the end. CR LF lines.
std::string doorBatch(const DosRun& run);

// The errorlevel LEVEL.TXT holds ("L7"), if it holds one.
std::optional<int> errorlevelFrom(std::string_view level);
