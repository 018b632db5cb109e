// What the POSIX caller's line shares between its two door sides: a door on
// a pseudo-terminal (line_posix.cpp) and a DOS door in an emulator whose
// serial line is a TCP connection to the launcher (line_emulator_posix.cpp).
#pragma once

#include "platform/line.h"

#include <csignal>
#include <poll.h>
#include <sys/types.h>
#include <termios.h>

namespace platform {

void closeFd(int* fd);

// Signals the relay takes through its signalfd: the door's end and stops,
// the caller's window, the hang-up and the stop request, and the keyboard's,
// which it passes on to the door.
sigset_t relaySignals();

struct DoorTerminal::State {
    int master = -1;   // the door's side: the pty's master, or the emulator's connection
    int slave = -1;    // held until the door ends, so that the pty never reads as closed before
    int listener = -1; // the emulator's port, until it has connected
    int signals = -1;
    pid_t door = 0;
    bool emulator = false;   // the door side is the emulator's serial line
    bool lineUp = false;     // the emulator has connected it
    bool doorClosed = false; // the door's side has ended: no longer watched
    bool ended = false;
    int status = 0;
    bool posixShell = true;
    bool rawCaller = false;
    termios callerMode{};
    sigset_t savedMask{};
    bool maskSaved = false;
    short callerEvents = POLLIN;

    // The relay's signals taken through the signalfd, the caller's terminal
    // raw, the launcher the subreaper of what the door starts.
    std::string enterRelay();
    void copyWindowSize() const;
    // The caller's terminal as it was, from the background too (SIGTTOU
    // would stop the launcher), or raw again.
    void setCallerMode(bool raw) const;
    // Reaps every child that ended (orphans come here as to the subreaper);
    // continues the door when it stopped.
    void reap();
    // Waits up to seconds for the door to end, woken by its SIGCHLD.
    bool awaitEnd(int seconds);
    // The emulator's line closed as a modem's carrier drops; the door's
    // grace to end by itself, then the emulator ended.
    void hangUpEmulator();
};

} // namespace platform
