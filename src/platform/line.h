// The caller's line while a door runs on a pseudo-terminal of its own: the
// door's side (the pty) and the caller's (standard input and output), and
// the signals that concern them, watched in one poll.
#pragma once

#include "platform/process.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// What one wait saw; several at once are possible.
struct LineEvent {
    bool fromCaller = false; // standard input has bytes, or its end
    bool callerGone = false; // the caller's side hung up, or SIGHUP came
    bool fromDoor = false;   // the pty has the door's output, or its end
    bool doorEnded = false;  // the door ended; outcome() says how
    int stopRequest = 0;     // SIGTERM came
};

// True where the launcher can stand on the caller's line (Linux; a Windows
// relay would stand on ConPTY).
bool relaySupported();

class DoorTerminal {
public:
    DoorTerminal();
    ~DoorTerminal(); // the caller's terminal mode restored, descriptors closed
    DoorTerminal(const DoorTerminal&) = delete;
    DoorTerminal& operator=(const DoorTerminal&) = delete;

    // Opens a pty, starts program through interpreter as the leader of a
    // session whose controlling terminal is the pty's slave, puts the
    // caller's terminal (when standard input is one) in raw mode and gives
    // the pty its window size. Returns "" or why it could not.
    std::string start(const char* interpreter, std::string_view program,
                      std::string_view arguments);
    // The door in an emulator instead, whose serial line connects to the
    // launcher: listen() takes a port on 127.0.0.1 that the kernel picks;
    // startEmulator() starts argv (argv[0] a path) in a session of its own,
    // with the environment's names in setVariables replaced
    // ("NAME=VALUE"), standard input /dev/null, its output to outputPath;
    // acceptLine() waits up to seconds for its one connection (no other can
    // be made afterwards) and sends greeting on it. Each returns "" or why
    // it could not.
    std::string listen(int* port);
    std::string startEmulator(const std::vector<std::string>& argv,
                              const std::vector<std::string>& setVariables,
                              const std::string& outputPath);
    std::string acceptLine(int seconds, std::string_view greeting);
    // Waits up to milliseconds (-1: for ever). A stop of the door on its
    // terminal is continued at once (nobody there can type fg); a change of
    // the caller's window size is passed on.
    LineEvent wait(int milliseconds);
    // One read; 0 at the end of that side (the caller gone; every holder of
    // the pty's slave gone), -1 when there is nothing now.
    long readCaller(char* buffer, std::size_t size);
    long readDoor(char* buffer, std::size_t size);
    // Writes all of bytes; false when that side is gone.
    bool writeCaller(std::string_view bytes);
    bool writeDoor(std::string_view bytes);
    // The door has ended: the launcher lets go of the pty's slave, so that
    // the door's side ends once what the door wrote has been read.
    void releaseDoorSide();
    // Hangs the door's session up as a modem's loss of carrier would: the
    // pty's hang-up, then SIGHUP and SIGCONT, SIGTERM after 5 s, SIGKILL after
    // 5 more, waiting for the door. An emulator's line is closed, its door
    // given 5 s to end by itself, then the emulator gets SIGTERM and, 2 s
    // later, SIGKILL.
    void hangUp();
    // How the door ended, once it has; leftBehind counts what was ended with
    // it.
    ChildOutcome outcome();

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace platform
