#include "platform/process_posix.h"

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

ControllingTerminal::ControllingTerminal() {
    // ENXIO when the launcher has none: a host without a terminal.
    fd_ = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
}

ControllingTerminal::~ControllingTerminal() {
    if (fd_ >= 0) {
        (void)::close(fd_);
    }
}

bool ControllingTerminal::launcherInForeground() const {
    return inForeground(getpgrp());
}

bool ControllingTerminal::inForeground(pid_t group) const {
    return fd_ >= 0 && tcgetpgrp(fd_) == group;
}

void ControllingTerminal::setForeground(pid_t group) const {
    if (fd_ < 0) {
        return;
    }
    // A process outside the foreground that changes it is stopped by
    // SIGTTOU unless it blocks the signal.
    sigset_t ttou;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    sigset_t saved;
    if (sigprocmask(SIG_BLOCK, &ttou, &saved) == 0) {
        (void)tcsetpgrp(fd_, group);
        (void)sigprocmask(SIG_SETMASK, &saved, nullptr);
    }
}

bool underJobControl() {
    const pid_t parent = getppid();
    const pid_t session = getsid(0);
    return session != getpid() && getsid(parent) == session && getpgid(parent) != getpgrp();
}

} // namespace platform
