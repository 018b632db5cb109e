// The caller's line while a door runs on a terminal of its own: the door's
// side (a pty, or an emulator's serial line) and the caller's (standard input
// and output), and the signals that concern them, watched in one poll.
// Primitives only: what the line does with them is the relay's.
#pragma once

#include "platform/process.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// What one wait is to watch for, beside the signals and the hang-ups, which
// it always does.
struct LineInterest {
    bool fromCaller = false;
    bool toCaller = false;
    bool fromDoor = false;
    bool toDoor = false;
};

// What one wait saw; several at once are possible.
struct LineEvent {
    bool fromCaller = false;  // standard input has bytes, or its end
    bool callerRoom = false;  // standard output takes bytes now
    bool callerGone = false;  // the caller's side hung up, or SIGHUP came
    bool fromDoor = false;    // the door's side has output, or its end
    bool doorRoom = false;    // the door's side takes bytes now
    bool doorEnded = false;   // the door ended; outcome() says how
    bool stopRequest = false; // SIGTERM came, now or while the line was busy
    // The caller's terminal has a new size, which a door on a socket is to
    // be told of (a door's pty follows it by itself): 0 when it has not.
    unsigned short columns = 0, rows = 0;
};

enum class Confinement { Drives, None };
// Why the emulator cannot be confined here, as startEmulator confines it,
// or "".
[[nodiscard]] std::string confinementProblem();

// A door on a terminal of its own (or, with a socket opened, on a socket).
struct DoorStart {
    const char* interpreter = nullptr;
    std::string_view program;
    Words arguments; // each word one parameter
    // The door's environment is the launcher's with these: "NAME=VALUE"
    // replaces NAME, "NAME" alone removes it.
    std::vector<std::string> variables;
    // Where its error output goes; nullptr: with its output.
    const DoorErrorOutput* errors = nullptr;
    // The terminal's size; 0: the caller's terminal's, else 80x24.
    unsigned short columns = 0, rows = 0;
    // For a caller who is no terminal: a login's terminal, as a telnet or
    // ssh server gives one (a text door's), rather than a raw line (a
    // binary door's); echoing where the launcher told the caller it would;
    // UTF-8's erase where the door speaks it. A caller who is a terminal
    // gives the door its own modes.
    bool login = false, echo = false, utf8 = false;
};
// A door on another system: how the launcher reaches it.
struct RemoteStart {
    std::string host;
    int port = 0;
    // The command that carries the connection (ssh -W), argv[0] looked for
    // on PATH; empty: a TCP connection of the launcher's own.
    std::vector<std::string> via;
    std::string greeting;        // written first (rlogin's handshake)
    bool rlogin = false;         // the server's NUL ends the handshake; window sizes
    bool telnet = false;         // the door's side speaks telnet
    bool privilegedPort = false; // from a port of 512 to 1023 where the launcher may bind one
    int seconds = 10;            // for all of it: the name, the connection, the handshake
};

enum class EndCause { HangUp, StopRequest };

// True where the launcher can stand on the caller's line (Linux; a Windows
// relay would stand on ConPTY).
bool relaySupported();

// True where this user may connect from a port of 512 to 1023 (root, or
// CAP_NET_BIND_SERVICE), as rlogin servers that trust ports ask.
bool mayBindReservedPort();

// The caller's standard input, as the launcher found it.
enum class CallerInput { Pipe, Terminal, Socket };

class DoorTerminal {
public:
    DoorTerminal();
    // The caller's terminal mode and descriptor flags restored, descriptors
    // closed, the signals as they were.
    ~DoorTerminal();
    DoorTerminal(const DoorTerminal&) = delete;
    DoorTerminal& operator=(const DoorTerminal&) = delete;

    // Takes the caller's line before anything starts: the relay's signals,
    // the caller's terminal (when standard input is one) in raw mode, its
    // output written without waiting. start() and startEmulator() take it
    // when it is not taken yet. Returns "" or why it could not.
    [[nodiscard]] std::string openLine();
    // What standard input is: a terminal or a socket can answer a query of
    // the caller's terminal, a pipe cannot.
    CallerInput callerInput() const;
    // The caller's terminal's size, when standard input is a terminal.
    bool callerSize(unsigned short* columns, unsigned short* rows) const;
    // For a door that talks through a socket: a connected TCP socket on
    // 127.0.0.1, made by the launcher, whose other end the door gets at
    // *number (never 0, 1 or 2); start() then starts it on that socket,
    // with no terminal. Returns "" or why it could not.
    [[nodiscard]] std::string openDoorSocket(int* number);
    // Connects to a door on another system within start.seconds: the name
    // looked up, the connection made (through the via command where given),
    // the greeting sent and, for rlogin, the server's NUL read back (a
    // tunnel's first byte for telnet). The door's side is then that
    // connection; its close is the door's end (outcome RemoteClosed). An
    // rlogin server's requests for the window size (urgent data; through a
    // tunnel, which carries none, at once) are answered with the caller's
    // size and every change. Returns "" or why not: the name, a refused
    // connection, the server's end of the handshake, the tunnel's last line
    // of error output, the time. A stop request or a hang-up meanwhile ends
    // the wait with "" and is kept for the next wait().
    [[nodiscard]] std::string connectRemote(const RemoteStart& start);
    // Opens a pty with the caller's terminal modes and window size (when
    // the caller is no terminal, a login's line or a raw one, of 80x24) and
    // starts the program
    // through the interpreter as the leader of a session whose controlling
    // terminal is the pty's slave. Returns "" or why it could not.
    [[nodiscard]] std::string start(const DoorStart& door);
    // What the run holds until the door's processes are gone (a slot's
    // lock): kept, with the launcher, by the guardian of every door start
    // here, which ends the door's session when the launcher is killed.
    void holdWhileDoorRuns(std::vector<std::intptr_t> held);
    // A new size of the door's terminal: its foreground gets SIGWINCH.
    void resizeDoor(unsigned short columns, unsigned short rows);
    // The door in an emulator instead, whose serial line connects to the
    // launcher: listen() takes a port on 127.0.0.1, one the kernel picks or,
    // confined, one in the emulator's own network;
    // startEmulator() starts argv (argv[0] a path) in a session of its own,
    // with the environment's names in setVariables replaced
    // ("NAME=VALUE"), standard input /dev/null, its output to outputPath,
    // held to the drives (what it may write: the only files of the host's
    // it may touch beside the system's programs and libraries, and the
    // readable files, which it may read and run) and to a network of its
    // own, where nothing but the launcher's line is, unless confinement is
    // Confinement::None;
    // acceptLine() waits up to seconds for its one connection (no other can
    // be made afterwards) and sends greeting on it; a stop request or a
    // hang-up meanwhile ends the wait and is kept for the next wait(). Each
    // returns "" or why it could not.
    [[nodiscard]] std::string listen(int* port, Confinement confinement);
    [[nodiscard]] std::string startEmulator(const std::vector<std::string>& argv,
                                            const std::vector<std::string>& setVariables,
                                            const std::string& outputPath,
                                            const std::vector<std::string>& drives,
                                            const std::vector<std::string>& readable,
                                            Confinement confinement);
    [[nodiscard]] std::string acceptLine(int seconds, std::string_view greeting);
    // Waits up to milliseconds (-1: for ever) for what interest names. A
    // stop of the door on its terminal is continued at once (nobody there
    // can type fg); a change of the caller's window size is passed on.
    LineEvent wait(int milliseconds, const LineInterest& interest);
    // One read; 0 at the end of that side (the caller gone; every holder of
    // the pty's slave gone), -1 when there is nothing now.
    long readCaller(char* buffer, std::size_t size);
    long readDoor(char* buffer, std::size_t size);
    // Writes what that side takes now, never waiting: the count written (0
    // when it has no room), -1 when that side is gone.
    long writeCaller(std::string_view bytes);
    long writeDoor(std::string_view bytes);
    // The door has ended: the launcher lets go of the pty's slave, so that
    // the door's side ends once what the door wrote has been read.
    void releaseDoorSide();
    // Takes step of ending the door, 0 first. For a hang-up (a limit, the
    // caller gone) the line is hung up as a modem's loss of carrier, with
    // SIGHUP on a pty, then SIGTERM, then SIGKILL; a stop request is passed
    // on as in a direct run: SIGTERM, then SIGKILL. An emulator's door
    // always sees its carrier drop first. Returns how many milliseconds the
    // door has to end before the next step, or nothing when there is no
    // step left.
    std::optional<int> endStep(int step, EndCause cause);
    // Every step in turn, waiting for the door, as the run's teardown when
    // the line was never relayed.
    void hangUp();
    // How the door ended, once it has; leftBehind counts what was ended with
    // it.
    ChildOutcome outcome();

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace platform
