#include "platform/console.h"
#include "platform/process_posix.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace platform {
namespace {

// How often at most a door is continued: one that stops for the terminal
// again and again, which the launcher cannot give it, would otherwise spin
// with the launcher at full speed.
constexpr long kContinueIntervalNanoseconds = 250'000'000;
// Continues this close together, one after another, are such a loop.
constexpr int kLoopingStops = 4;

long nanosecondsSince(const timespec& since) {
    timespec now{};
    (void)clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - since.tv_sec) * 1'000'000'000L + (now.tv_nsec - since.tv_nsec);
}

} // namespace

ControllingTerminal::ControllingTerminal() {
    const pid_t session = getsid(0);
    // ENXIO when the launcher has none: a host without a terminal.
    fd_ = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0 && errno == ENXIO) {
        return;
    }
    // tcgetsid fails (ENOTTY) on what is no terminal.
    if (fd_ >= 0 && tcgetsid(fd_) == session) {
        return;
    }
    // No /dev/tty to open (a chroot without it), or one that is no terminal
    // of this session (/dev/null bound over it in a container): the first
    // standard stream that is the terminal of the launcher's session stands
    // for it.
    if (fd_ >= 0) {
        (void)::close(fd_);
        fd_ = -1;
    }
    for (int stream : {0, 1, 2}) {
        if (isatty(stream) != 0 && tcgetsid(stream) == session) {
            fd_ = fcntl(stream, F_DUPFD_CLOEXEC, 3);
            return;
        }
    }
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

HeldTtou::HeldTtou() {
    sigset_t ttou;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    held_ = sigprocmask(SIG_BLOCK, &ttou, &saved_) == 0;
}

HeldTtou::~HeldTtou() {
    if (held_) {
        (void)sigprocmask(SIG_SETMASK, &saved_, nullptr);
    }
}

void ControllingTerminal::setForeground(pid_t group) const {
    if (fd_ < 0) {
        return;
    }
    const HeldTtou held; // the launcher may be in the background
    (void)tcsetpgrp(fd_, group);
}

bool underJobControl(const ControllingTerminal& terminal) {
    // Without a terminal there is nobody to type fg, whatever the groups.
    if (terminal.fd() < 0) {
        return false;
    }
    const pid_t parent = getppid();
    const pid_t session = getsid(0);
    return session != getpid() && getsid(parent) == session && getpgid(parent) != getpgrp();
}

DoorJob::DoorJob(const ControllingTerminal& terminal, std::string door)
    : terminal_(terminal), door_(std::move(door)), jobControl_(underJobControl(terminal)) {}

void DoorJob::started(pid_t group, bool handed) {
    group_ = group;
    handed_ = handed;
}

void DoorJob::handOver() {
    if (terminal_.launcherInForeground()) {
        terminal_.setForeground(group_);
        handed_ = true;
    }
}

void DoorJob::stopped(int signal) {
    const bool holdsTerminal = terminal_.inForeground(group_);
    if (signal == SIGTTIN || signal == SIGTTOU) {
        // A door that holds the terminal stopped before the hand-over reached
        // it. One that does not while the launcher's group holds it was
        // brought back by fg after bg or &, which sends no SIGCONT.
        if (holdsTerminal || terminal_.launcherInForeground()) {
            handOver();
            resume();
            return;
        }
    }
    // Under job control the launcher's whole group stops with the door, as
    // one job: a pipeline too, and the shell says why. A SIGSTOP counts when
    // the door held the terminal (a door that suspends itself so); one sent
    // to a door in the background was someone's choice and stays.
    if (jobControl_ && (signal != SIGSTOP || holdsTerminal)) {
        if (handed_) {
            terminal_.setForeground(getpgrp());
            handed_ = false;
        }
        (void)kill(0, signal); // returns once the shell continues the job
        handOver();
        (void)kill(-group_, SIGCONT);
        return;
    }
    if (!jobControl_) {
        resume(); // nobody could type fg
    }
}

void DoorJob::keyboard(int signal) {
    // Only the terminal's foreground gets the keyboard's signals: the
    // launcher's group holds it and the door's does not (fg after bg).
    handOver();
    (void)kill(-group_, signal);
}

void DoorJob::resume() {
    if (continueDue_) {
        return; // one is on its way
    }
    if (lastContinue_.tv_sec != 0 &&
        nanosecondsSince(lastContinue_) < kContinueIntervalNanoseconds) {
        continueDue_ = true;
        if (++quickStops_ == kLoopingStops && !warned_) {
            warned_ = true;
            errorWrite("quendal: the door " + door_ +
                       " keeps stopping for the terminal, which the launcher cannot give it; it "
                       "is continued four times a second\n");
        }
        return;
    }
    quickStops_ = 0;
    (void)clock_gettime(CLOCK_MONOTONIC, &lastContinue_);
    (void)kill(-group_, SIGCONT);
}

const timespec* DoorJob::untilContinue(timespec* left) const {
    if (!continueDue_) {
        return nullptr;
    }
    const long wait = kContinueIntervalNanoseconds - nanosecondsSince(lastContinue_);
    *left = wait > 0 ? timespec{0, wait} : timespec{0, 0};
    return left;
}

void DoorJob::continueIfDue() {
    timespec left{};
    if (untilContinue(&left) != nullptr && left.tv_nsec == 0) {
        continueDue_ = false;
        (void)clock_gettime(CLOCK_MONOTONIC, &lastContinue_);
        (void)kill(-group_, SIGCONT);
    }
}

void DoorJob::finish() {
    if (handed_) {
        terminal_.setForeground(getpgrp());
    }
}

} // namespace platform
