#include "platform/line_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace platform {

void CallerSide::enter() {
    struct stat output {};
    if (fstat(1, &output) == 0 && S_ISSOCK(output.st_mode)) {
        socket = true; // per send, so that the host's description stays as it is
    } else if (fstat(1, &output) == 0 && !S_ISREG(output.st_mode)) {
        // A terminal, a pipe or a FIFO opened anew is a description of the
        // launcher's own, which may be non-blocking without the host's
        // changing with it.
        out = ::open("/proc/self/fd/1", O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        ownsOut = out >= 0;
        if (!ownsOut) {
            out = 1;
            const int flags = fcntl(1, F_GETFL);
            if (flags >= 0 && (flags & O_NONBLOCK) == 0 &&
                fcntl(1, F_SETFL, flags | O_NONBLOCK) == 0) {
                sharedFlags = flags; // given back on every way out
            }
        }
    }
    struct stat input {};
    if (fstat(0, &input) == 0 && S_ISSOCK(input.st_mode)) {
        inEvents = POLLIN | POLLRDHUP; // the far end's close is the caller gone
    }
    terminal = isatty(0) != 0 && tcgetattr(0, &callerMode) == 0;
    if (terminal) {
        // Raw: every byte the caller types goes to the door, on a terminal
        // whose own line discipline (the caller's modes) makes Ctrl+C and
        // Ctrl+Z of them, or on the emulator's serial line.
        termios rawMode = callerMode;
        cfmakeraw(&rawMode);
        const HeldTtou held;
        raw = tcsetattr(0, TCSADRAIN, &rawMode) == 0;
    }
}

void CallerSide::restore() const {
    if (sharedFlags >= 0) {
        (void)fcntl(1, F_SETFL, sharedFlags);
    }
    if (raw) {
        // From the background too: SIGTTOU would stop the launcher.
        const HeldTtou held;
        (void)tcsetattr(0, TCSADRAIN, &callerMode);
    }
}

void CallerSide::resume() const {
    if (sharedFlags >= 0) {
        (void)fcntl(1, F_SETFL, sharedFlags | O_NONBLOCK);
    }
    if (raw) {
        termios rawMode = callerMode;
        cfmakeraw(&rawMode);
        const HeldTtou held;
        (void)tcsetattr(0, TCSADRAIN, &rawMode);
    }
}

CallerSide::~CallerSide() {
    restore();
    if (ownsOut) {
        (void)::close(out);
    }
}

} // namespace platform
