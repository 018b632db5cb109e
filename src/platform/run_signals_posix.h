// The launcher's signals while a door runs, for every way of running one.
// Private to the platform layer.
#pragma once

#include <csignal>

namespace platform {

// How the run uses the signals: a door run directly, or one behind the
// caller's line, which also follows the caller's window and a stop of the
// launcher from outside.
enum class SignalUse { Direct, Relay };

// The launcher's signal state while a door runs, for every way of running
// one. SIGCHLD has its default action (an inherited SIG_IGN would let the
// kernel reap the door before it can be waited for) and is blocked, with the
// stop requests SIGTERM and SIGHUP and the keyboard's SIGINT and SIGQUIT, so
// that a signalfd takes them in turn: the keyboard's reach the launcher only
// while its group holds the terminal, and are the door's. A signal that the
// launcher was started ignoring is none: it stays ignored, and a stop request
// for the door too (nohup). Everything is put back at the end of the object.
class RunSignals {
public:
    RunSignals() = default;
    ~RunSignals();
    RunSignals(const RunSignals&) = delete;
    RunSignals& operator=(const RunSignals&) = delete;

    // 0 or the error number of what failed.
    [[nodiscard]] int enter(SignalUse use);
    // The signalfd, or -1 before enter().
    int fd() const { return fd_; }
    // The next waited signal that is pending, or 0.
    int take() const;
    const sigset_t& waited() const { return waited_; }
    bool fromKeyboard(int signal) const;
    bool isStopRequest(int signal) const;
    // What the door starts with at its default action: all but what the
    // launcher was started ignoring as a stop request.
    const sigset_t& doorDefaults() const { return doorDefaults_; }
    // Takes every stop request that is pending, so that none can end the
    // launcher past its messages once the mask is restored. Returns the
    // first one's number, or 0.
    int takePendingStops() const { return takePending(stops_); }

private:
    static int takePending(const sigset_t& set);

    bool restoreAction_ = false;
    bool restoreMask_ = false;
    int fd_ = -1;
    sigset_t stops_{};
    sigset_t keyboard_{};
    sigset_t waited_{};
    sigset_t doorDefaults_{};
    sigset_t savedMask_{};
    struct sigaction savedChld_ {};
};

} // namespace platform
