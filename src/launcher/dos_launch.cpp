#include "launcher/dos_launch.h"

#include "dos/emulator_setup.h"
#include "launcher/exit_status.h"
#include "platform/console.h"
#include "platform/file.h"
#include "platform/line.h"
#include "platform/process.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr char kNoEmulator[] = "quendal: --dos needs dosbox (apt-get install dosbox)\n";
constexpr char kNoDriver[] = "quendal: --dos needs QFOSSIL.COM, which is built where nasm is "
                             "found (apt-get install nasm)\n";
// The emulator has this long to start and connect its serial line.
constexpr int kStartSeconds = 10;

// A byte as a message shows it: 'x', or \xNN for a control character.
std::string shownByte(char c) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
        char text[8];
        (void)std::snprintf(text, sizeof text, "\\x%02X", static_cast<unsigned char>(c));
        return text;
    }
    return std::string("'") + c + "'";
}

} // namespace

namespace {

// What makes the emulator skip its splash screen, for the one emulator it
// was made and measured with: Debian's dosbox 0.74-3, the version its
// executable names (and prints for -version). Any other emulator, or no
// such file, starts as it is, only more slowly.
std::string splashSkipFor(const std::string& emulator) {
    const std::string path = launcherFile("lib/quendal", "dosbox-nosplash.so");
    if (path.empty()) {
        return "";
    }
    constexpr std::string_view kVersion("\0"
                                        "0.74-3\0",
                                        8);
    const std::optional<std::string> program = platform::readWholeFile(emulator.c_str());
    return program && program->find(kVersion) != std::string::npos ? path : "";
}

} // namespace

std::string dosDriverPath() {
    return launcherFile("share/quendal", kFossilDriver);
}

namespace {

// The last line the emulator wrote, printable and cut to 200 bytes, or "".
std::string lastLine(const std::string& log) {
    const std::optional<std::string> text = platform::readWholeFile(log.c_str());
    if (!text) {
        return "";
    }
    std::string_view rest = *text;
    // Trailing line ends and blanks go first, or the search for the last newline would find the
    // one that closes the log: "loading\nfailed\r\n" must give "failed", not nothing.
    while (!rest.empty() && (rest.back() == '\n' || rest.back() == '\r' || rest.back() == ' ')) {
        rest.remove_suffix(1);
    }
    const std::size_t start = rest.find_last_of('\n');
    std::string line(rest.substr(start == std::string_view::npos ? 0 : start + 1));
    for (char& c : line) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            c = ' ';
        }
    }
    return line.substr(0, 200);
}

bool writeNew(const std::string& path, std::string_view bytes) {
    return platform::replaceFile(path.c_str(), bytes, platform::FileMode::OwnerOnly,
                                 platform::Existing::Keep,
                                 platform::Swap::RemoveThenLink) == platform::OpenFailure::None;
}

// The directory part of a path, absolute.
std::string absoluteDirectory(const std::string& path) {
    // The root case comes first because substr(0, 0) would leave an empty path. With /node1 as the
    // current directory, /DOOR.EXE gives /, /bbs/DOOR.EXE gives /bbs, games/DOOR.EXE gives
    // /node1/games and DOOR.EXE gives /node1.
    const std::size_t slash = path.rfind('/');
    if (slash == 0) {
        return "/";
    }
    if (path[0] == '/') {
        return path.substr(0, slash);
    }
    const std::string current = platform::currentDirectory();
    return slash == std::string::npos ? current : current + "/" + path.substr(0, slash);
}

} // namespace

std::string dosDirectoriesProblem(const std::string& door) {
    for (const std::string& path : {platform::currentDirectory(), absoluteDirectory(door)}) {
        if (std::string why = hostPathProblem(path); !why.empty()) {
            return path + ": " + std::move(why);
        }
    }
    return "";
}

std::string prepareDosRun(const LaunchContext& launch, std::string_view parameters, DosRun* run) {
    const std::string& door = launch.childPath;
    const std::size_t slash = door.rfind('/');
    run->door = slash == std::string::npos ? door : door.substr(slash + 1);
    if (std::string why = doorNameProblem(run->door); !why.empty()) {
        return "--dos: " + door + ": " + why;
    }
    run->nodeDirectory = platform::currentDirectory();
    run->doorDirectory = absoluteDirectory(door);
    if (std::string why = dosDirectoriesProblem(door); !why.empty()) {
        return "--dos: " + why;
    }
    // A catalogue's words for the door first: DOS has no quotes, so a word
    // with a blank would reach the door as two.
    std::string line;
    for (const std::string& word : launch.entry.words) {
        const std::string expanded = expandPlaceholders(word, launch.entry.placeholders);
        if (expanded.empty() || expanded.find(' ') != std::string::npos) {
            return "--dos: the door's word '" + expanded +
                   "' is empty or holds a blank, which DOS cannot pass on as one word";
        }
        line += " " + expanded;
    }
    line += parameters;
    if (const std::optional<char> c = unsafeDosByte(line)) {
        return "--dos: the door's parameters hold " + shownByte(*c) +
               ", which DOS would not pass on as it is";
    }
    run->parameters = line;
    run->settings = launch.dos.settings;
    // The limit is DOS's own, on the command line it is given.
    if (std::string why = commandLineProblem(run->door.size() + line.size()); !why.empty()) {
        return "cannot run the child: " + why;
    }
    for (const std::string& entry : launch.dos.environment) {
        const std::size_t equals = entry.find('=');
        const std::string_view value = std::string_view(entry).substr(equals + 1);
        std::optional<char> c = unsafeDosByte(value);
        if (!c && value.find('%') != std::string_view::npos) {
            c = '%'; // the emulator's SET reads it as a variable even when doubled
        }
        if (c) {
            return "--dos: the value of " + entry.substr(0, equals) + " holds " + shownByte(*c) +
                   ", which DOS cannot take in SET";
        }
        // The emulator's SET drops the blanks that pad a value (FN's to 15);
        // cut here, the batch file shows what the door gets. DOS holds no
        // empty variable: it is left unset.
        const std::size_t end = value.find_last_not_of(' ');
        if (end != std::string_view::npos) {
            run->environment.push_back(entry.substr(0, equals + 1 + end + 1));
        }
    }
    return "";
}

int runDosDoor(LaunchContext& launch, std::string_view parameters) {
    flushConsole();
    const std::string emulator = platform::findProgram("dosbox");
    if (emulator.empty()) {
        platform::errorWrite(kNoEmulator);
        return endBeforeDoor(launch, "dosbox is not installed", didNotRunStatus(launch.status));
    }
    const std::string driverPath = dosDriverPath();
    const std::optional<std::string> driver =
        driverPath.empty() ? std::nullopt : platform::readWholeFile(driverPath.c_str());
    if (!driver) {
        platform::errorWrite(kNoDriver);
        return endBeforeDoor(launch, "the FOSSIL driver is missing",
                             didNotRunStatus(launch.status));
    }
    DosRun run;
    if (std::string why = prepareDosRun(launch, parameters, &run); !why.empty()) {
        platform::errorWrite("quendal: " + why + "\n");
        return endBeforeDoor(launch, why, didNotRunStatus(launch.status));
    }
    using Kind = platform::ChildOutcome::Kind;
    const platform::Confinement confinement =
        launch.dos.unconfined ? platform::Confinement::None : platform::Confinement::Drives;
    platform::PrivateDirectory directory;
    platform::DoorTerminal terminal;
    terminal.holdWhileDoorRuns(launch.held);
    std::string why = directory.create("quendal-dos");
    run.privateDirectory = directory.path();
    const std::string place = directory.path() + "/";
    if (why.empty()) {
        why = hostPathProblem(run.privateDirectory);
    }
    if (why.empty()) {
        why = terminal.listen(&run.port, confinement);
    }
    if (why.empty() &&
        (!writeNew(place + kFossilDriver, *driver) ||
         !writeNew(place + kEmulatorConfig, emulatorConfig(run)) ||
         !writeNew(place + kDoorBatch, doorBatch(run)) ||
         (!doorShell(run).empty() && !writeNew(place + kDoorShell, doorShell(run))))) {
        why = "cannot write its files in " + directory.path();
    }
    launch.log.door = launch.childPath;
    logStart(launch.log);
    if (why.empty()) {
        std::vector<std::string> variables = {"HOME=" + directory.path(), "SDL_VIDEODRIVER=dummy",
                                              "SDL_AUDIODRIVER=dummy"};
        // The emulator may run from outside the system's directories
        // (/opt/dosbox/bin): its own file is read and run, nothing beside it.
        std::vector<std::string> readable = {emulator};
        if (std::string skip = splashSkipFor(emulator); !skip.empty()) {
            variables.push_back("LD_PRELOAD=" + skip);
            readable.push_back(std::move(skip));
        }
        why = terminal.startEmulator(
            {emulator, "-conf", place + kEmulatorConfig, "-noconsole", "-exit"}, variables,
            place + kEmulatorLog, {run.nodeDirectory, run.doorDirectory, run.privateDirectory},
            readable, confinement);
    }
    // The caller is greeted (a probe's wait too) while the emulator starts.
    std::optional<platform::ChildOutcome> early;
    CallerStart start;
    if (why.empty()) {
        start = greetCaller(terminal, *launch.relay, &launch.log, &early);
        if (early) {
            terminal.hangUp();
            return finishRun(*early, launch.childPath, &launch.log, launch.status);
        }
    }
    if (why.empty()) {
        // The NUL tells the driver that the line is up: the emulator shows
        // carrier before it is.
        why = terminal.acceptLine(kStartSeconds, std::string_view("\0", 1));
    }
    platform::ChildOutcome outcome;
    if (!why.empty()) {
        terminal.hangUp();
        outcome = {Kind::NotStarted, "the emulator did not start: " + why};
        // What the emulator said of it is the sysop's best clue.
        if (const std::string said = lastLine(place + kEmulatorLog); !said.empty()) {
            outcome.cause += "\nquendal: the emulator's last line: " + said;
        }
    } else {
        outcome = relayOutcome(terminal, *launch.relay, std::move(start), &launch.log);
        outcome.exitStatus.reset(); // the emulator's: the door's is its errorlevel
        if (const std::optional<std::string> level =
                platform::readWholeFile((place + kLevelFile).c_str())) {
            launch.log.errorlevel = errorlevelFrom(*level);
        }
        if (outcome.kind == Kind::Ended && !launch.log.errorlevel) {
            outcome = {Kind::NotRun, "the emulator ended without running it", outcome.leftBehind};
        }
    }
    return finishRun(outcome, launch.childPath, &launch.log, launch.status);
}
