// Running a program through the command interpreter.
#pragma once

#include "platform/shell_quote.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The interpreter to use when COMSPEC is not set, or nullptr when there is none.
const char* defaultInterpreter();

// True where a door started on the caller's terminal talks to the caller
// through standard input and output, whoever the caller is (POSIX); false
// where a local session is the console itself (Windows).
bool doorsUseStandardIo();

// What interpreter is given to run program with arguments: the command after
// -c for a POSIX interpreter ("exec ..." for a POSIX shell), cmd.exe's whole
// command line on Windows.
std::string interpreterCommand(const char* interpreter, std::string_view program,
                               const Words& words);

// True where DOS programs are the system's own (Windows runs a .BAT, .EXE
// or .COM through COMSPEC); false where they need an emulator.
bool runsDosPrograms();

// The program name as a search of PATH finds it (an executable file), or "".
std::string findProgram(const char* name);

// The directory of the running program's own file, or "".
std::string programDirectory();

// How a run through the interpreter went.
struct ChildOutcome {
    enum class Kind {
        NotStarted,   // the interpreter itself could not be started
        Ended,        // the door ran and ended by itself, whatever its status
        NotRun,       // the interpreter ran but could not run the door
        Killed,       // the door was ended from outside (a signal, a crash)
        Interrupted,  // the launcher was told to stop and ended the door first
        HungUp,       // the caller's line hung up, and the door was ended
        TimeRanOut,   // the caller's time limit ended the run
        Idle,         // the caller's idle limit ended the run
        Stalled,      // the caller took no output for too long, and the door was ended
        RemoteClosed, // a door on another system ended the connection
    };
    Kind kind = Kind::NotStarted;
    // NotStarted: the system's text. NotRun: what the interpreter reported,
    // "... (status 127)". Killed, Interrupted: "signal 9 (Killed)".
    std::string cause;
    // Processes of the door's that were still running when it ended and were
    // ended with it; -1: some, not counted.
    int leftBehind = 0;
    // Ended: the door's own exit status, as the interpreter gave it.
    std::optional<int> exitStatus = std::nullopt;
};

// Where a door's error output goes: with its other output (the caller's
// screen, as a door always had it), into a file of the launcher's that it
// reads back once the door has ended, or nowhere.
class DoorErrorOutput {
public:
    enum class To { Screen, Capture, Discard };
    DoorErrorOutput() = default;
    ~DoorErrorOutput();
    DoorErrorOutput(const DoorErrorOutput&) = delete;
    DoorErrorOutput& operator=(const DoorErrorOutput&) = delete;

    // Makes the file or opens the null device; "" or why not.
    [[nodiscard]] std::string open(To to);
    // A descriptor or a Windows handle's value; -1 for the screen.
    std::intptr_t handle() const { return handle_; }
    // The last limit bytes the door wrote to a capture.
    std::string captured(std::size_t limit) const;

private:
    std::intptr_t handle_ = -1;
};

// Runs program through interpreter with the whole environment and waits for
// it, as one foreground job that the terminal's job control (Ctrl+Z, fg, bg)
// works on. A POSIX shell is asked to replace itself with the door (exec), so
// that the status waited for is the door's own. Every blank-separated word of
// arguments reaches the program as one parameter, taken literally by the
// interpreter. While it waits, the launcher is not ended by the keyboard's
// interrupt or quit; a request to stop is passed on to the door. Whatever of
// the door's process group (job) is left when the door ends is ended too,
// and when the launcher is killed outright its guardian ends the group and
// holds held (a slot's lock, as descriptors or handles) until it is gone.
ChildOutcome runThroughInterpreter(const char* interpreter, std::string_view program,
                                   const Words& words, const DoorErrorOutput& errors,
                                   const std::vector<std::intptr_t>& held = {});

} // namespace platform
