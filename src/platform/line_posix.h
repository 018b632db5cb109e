// What the POSIX caller's line shares between its two door sides: a door on
// a pseudo-terminal (line_posix.cpp) and a DOS door in an emulator whose
// serial line is a TCP connection to the launcher (line_emulator_posix.cpp).
#pragma once

#include "platform/door_end_posix.h"
#include "platform/guardian_posix.h"
#include "platform/line.h"
#include "platform/process_posix.h"
#include "platform/run_signals_posix.h"

#include <poll.h>
#include <string>
#include <sys/types.h>
#include <termios.h>
#include <vector>

namespace platform {

struct RemoteAddress;

void closeFd(int* fd);

// The launcher's environment with the entries of set: "NAME=VALUE" replaces
// NAME, "NAME" alone removes it.
std::vector<std::string> environmentWith(const std::vector<std::string>& set);

// The caller's side: standard input, and standard output made non-blocking
// without touching what the host shares with the launcher.
struct CallerSide {
    int out = 1;           // a private open of standard output, or 1 itself
    bool ownsOut = false;  // out is the launcher's own description
    bool socket = false;   // standard output is a socket: sent to with MSG_DONTWAIT
    int sharedFlags = -1;  // standard output's flags, when they had to be changed
    bool terminal = false; // standard input is a terminal, in callerMode
    bool raw = false;      // made raw by the launcher
    termios callerMode{};
    short inEvents = POLLIN;

    // Takes the caller's mode and makes the terminal raw; makes standard
    // output writable without waiting.
    void enter();
    // The caller's terminal and flags as they were (also while the launcher
    // is stopped), or the relay's again.
    void restore() const;
    void resume() const;
    ~CallerSide();
};

// The kinds of door side the relay stands before: a door on a pty of its
// own, a DOS door on the emulator's serial line, a door on a socket it was
// given, and a connection to another system's telnet or rlogin server. Each
// is started in a file of its own (line_posix.cpp, line_emulator_posix.cpp,
// line_socket_posix.cpp, line_remote_posix.cpp); what it does differently
// once started is its row of kDoorSides.
enum class DoorSideKind { Pty, EmulatorLine, SocketDoor, RemoteTelnet, RemoteRlogin };

struct DoorSideRules {
    // How the caller's window reaches the door: the pty's size (SIGWINCH to
    // its foreground), the relay's telnet NAWS, rlogin's window packet when
    // the server has asked, or not at all (the emulator's screen is fixed).
    enum class Window { TerminalSize, Telnet, Rlogin, None };
    Window window;
    // Written with send(): a socket that closed is no reason for SIGPIPE.
    bool sends;
    // SIGINT and SIGQUIT from outside are passed on to the door's group (an
    // emulator would die of them).
    bool keyboardSignals;
    // A stop request closes the side as a hang-up does: a connection is
    // ended by the launcher, an emulator's door by its carrier.
    bool closesOnStop;
    // Its end is the other system's: the run ends as RemoteClosed.
    bool remote;
    // Its line comes up after the door starts (the emulator connects):
    // before it has, the first step has no door to wait for.
    bool lineComesUp;
    EndSteps hangUpSteps, stopSteps;
};

// The rules of a kind of door side.
const DoorSideRules& rulesOf(DoorSideKind kind);

struct DoorTerminal::State {
    int master = -1;   // the door's side: the pty's master, or the emulator's connection
    int slave = -1;    // held until the door ends, so that the pty never reads as closed before
    int listener = -1; // the emulator's port, until it has connected
    int ownNetworkPort = 0; // confined: the line's port in the emulator's own network
    int doorEnd = -1;       // a socket door's end of its socket, until the door has it
    RunSignals signals;
    CallerSide caller;
    pid_t door = 0;
    Guardian guardian;               // over the door's session, once it has started
    std::vector<std::intptr_t> held; // ... which it holds beside the launcher
    DoorSideKind kind = DoorSideKind::Pty;
    bool windowWanted = false;              // an rlogin server has asked (a tunnel: at once)
    bool remoteClosed = false;              // the remote side ended the connection
    bool doorSaidSomething = false;         // a byte came from the door's side
    unsigned short columns = 80, rows = 24; // the remote door's window, as last told
    std::string early;                      // what came with the handshake, for the first readDoor
    DoorErrorOutput tunnelErrors;           // the tunnel command's error output
    bool lineOpen = false;                  // enterRelay() has taken the caller's line
    bool lineUp = false;                    // the emulator has connected it
    bool doorClosed = false;                // the door's side has ended: no longer watched
    bool ended = false;
    bool stopPending = false; // a stop request not yet reported by wait()
    bool hangUpPending = false;
    bool signalled = false; // an end step signalled the door's group
    DoorEnding ending;      // the steps that end the door, once its end has begun
    bool resized = false;   // the caller's new size is for wait() to report
    int status = 0;
    bool posixShell = true;

    const DoorSideRules& side() const { return rulesOf(kind); }
    // The relay's signals taken through the signalfd, the caller's terminal
    // raw, the launcher the subreaper of what the door starts.
    std::string enterRelay();
    void copyWindowSize();
    // The door's start: its guardian, when it has started. Returns error.
    int started(int error);
    // Starts a socket door on its end of the socket (line_socket_posix.cpp).
    std::string startOnSocket(ProgramStart* session);
    // Takes every pending signal: the door's end and stops, the caller's
    // window, the launcher's own stop; stop requests and hang-ups are kept
    // until wait() reports them.
    void takeSignals();
    // Reaps every child that ended (orphans come here as to the subreaper);
    // continues the door when it stopped.
    void reap();
    // Waits up to milliseconds for the door to end, woken by its SIGCHLD.
    bool awaitEnd(int milliseconds);
    // The end of the door begun for cause: the line's hang-up where it is
    // one, and the steps for the door's kind.
    void beginEnding(EndCause cause);
    // One wait of a start: watched's events, the signals and the caller's
    // hang-up, until the deadline; false when a stop request or the
    // caller's hang-up came (kept for the relay's first wait to report).
    bool awaitStart(pollfd* watched, const Deadline& timer);
    // A remote door's connection (line_remote_posix.cpp): each step "" or
    // why not; *stopped when a stop request or a hang-up came meanwhile.
    std::string lookUp(const RemoteStart& start, const Deadline& timer,
                       std::vector<RemoteAddress>* found, bool* stopped);
    std::string connectDirect(const RemoteStart& start, const Deadline& timer, bool* stopped);
    std::string connectTo(const RemoteAddress& address, const RemoteStart& start,
                          const Deadline& timer, bool* stopped);
    std::string startTunnel(const RemoteStart& start);
    std::string handshake(const RemoteStart& start, const Deadline& timer);
    std::string readAnswer(const RemoteStart& start, bool* answered);
    // An rlogin server's urgent byte read; its window request answered.
    void takeUrgent();
    // The remote door's window as it is now, told where it was asked for.
    void tellWindow(unsigned short newColumns, unsigned short newRows);
    // Sends what is left of the window packet without waiting: true when
    // nothing is left of it.
    bool sendWindow();
    std::string windowPacket; // for an rlogin server: the latest, or the rest of one
    std::size_t windowSent = 0;
    bool windowAgain = false; // a new size came while a packet was on its way
    bool doorHungUp = false;  // the door's side reported its end while it was not read
};

} // namespace platform
