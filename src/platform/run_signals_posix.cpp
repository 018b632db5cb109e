/*
 * Blocks the signals that matter while a door runs and turns them into numbers read from a
 * descriptor. enter() sorts them into sets by how the launcher was started, blocks their union and
 * opens the signalfd; take() and the two membership tests then work from those sets. The
 * destructor undoes only the steps that succeeded, so it also cleans up after an enter() that
 * failed halfway.
 */
#include "platform/run_signals_posix.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <initializer_list>
#include <sys/signalfd.h>
#include <unistd.h>

namespace platform {

int RunSignals::enter(SignalUse use) {
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    if (sigaction(SIGCHLD, &standard, &savedChld_) != 0) {
        return errno;
    }
    restoreAction_ = true;
    sigemptyset(&stops_);
    sigemptyset(&keyboard_);
    sigemptyset(&waited_);
    sigfillset(&doorDefaults_);
    sigdelset(&doorDefaults_, SIGKILL);
    sigdelset(&doorDefaults_, SIGSTOP);
    for (int signal : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
        const bool stop = signal == SIGTERM || signal == SIGHUP;
        struct sigaction current {};
        if (sigaction(signal, nullptr, &current) != 0) {
            return errno;
        }
        // An ignored SIGINT is left out of the wait but stays in doorDefaults_, so the door still
        // gets its default action; an ignored SIGHUP leaves both.
        if (current.sa_handler != SIG_IGN) {
            sigaddset(stop ? &stops_ : &keyboard_, signal);
        } else if (stop) {
            sigdelset(&doorDefaults_, signal);
        }
    }
    sigorset(&waited_, &stops_, &keyboard_);
    sigaddset(&waited_, SIGCHLD);
    if (use == SignalUse::Relay) {
        // The caller's window, and a stop of the launcher from outside,
        // during which the caller's terminal is given back as it was.
        sigaddset(&waited_, SIGWINCH);
        sigaddset(&waited_, SIGTSTP);
    }
    // Blocked before the signalfd exists: an unblocked signal would take its normal action instead
    // of queueing for the descriptor.
    if (sigprocmask(SIG_BLOCK, &waited_, &savedMask_) != 0) {
        return errno;
    }
    restoreMask_ = true;
    // The same signals as a descriptor, so that one poll waits for them and
    // for the caller's line.
    fd_ = signalfd(-1, &waited_, SFD_CLOEXEC | SFD_NONBLOCK);
    return fd_ >= 0 ? 0 : errno;
}

int RunSignals::take() const {
    signalfd_siginfo info{};
    const ssize_t n = fd_ >= 0 ? read(fd_, &info, sizeof info) : -1;
    // The descriptor is non-blocking, so with nothing pending the read fails and this gives 0.
    return n == static_cast<ssize_t>(sizeof info) ? static_cast<int>(info.ssi_signo) : 0;
}

bool RunSignals::fromKeyboard(int signal) const {
    return sigismember(&keyboard_, signal) == 1;
}

bool RunSignals::isStopRequest(int signal) const {
    return sigismember(&stops_, signal) == 1;
}

int RunSignals::takePending(const sigset_t& set) {
    const timespec now{0, 0};
    int first = 0;
    for (;;) {
        // The zero timeout makes this a poll: it fails once the set has nothing pending, which
        // ends the loop.
        const int signal = sigtimedwait(&set, nullptr, &now);
        if (signal <= 0) {
            return first;
        }
        first = first == 0 ? signal : first;
    }
}

RunSignals::~RunSignals() {
    if (fd_ >= 0) {
        (void)::close(fd_);
    }
    if (restoreMask_) {
        // Drained before the mask is restored, or a leftover SIGINT would be delivered to the
        // launcher then. Pending stop requests are not drained here; takePendingStops() does that.
        sigset_t passing = keyboard_; // the door's, and it has ended
        sigaddset(&passing, SIGWINCH);
        (void)takePending(passing);
        (void)sigprocmask(SIG_SETMASK, &savedMask_, nullptr);
    }
    if (restoreAction_) {
        (void)sigaction(SIGCHLD, &savedChld_, nullptr);
    }
}

} // namespace platform
