#include "platform/door_end_posix.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <memory>
#include <string>
#include <sys/wait.h>

namespace platform {
namespace {

// How long what a door left behind may take to end after the hang-up.
constexpr int kLeftoverSeconds = 2;

bool groupIsGone(pid_t group) {
    return kill(-group, 0) != 0 && errno == ESRCH;
}

// The live members of group, from /proc (Linux; elsewhere -1). A zombie
// counts for kill() but has nothing left to end.
int countMembers(pid_t group) {
    const std::unique_ptr<DIR, int (*)(DIR*)> proc(opendir("/proc"), closedir);
    if (!proc) {
        return -1;
    }
    int members = 0;
    while (const dirent* entry = readdir(proc.get())) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9') {
            continue;
        }
        const std::string path = std::string("/proc/") + entry->d_name + "/stat";
        const std::unique_ptr<FILE, int (*)(FILE*)> stat(std::fopen(path.c_str(), "re"),
                                                         std::fclose);
        char line[512];
        if (!stat || std::fgets(line, sizeof line, stat.get()) == nullptr) {
            continue; // ended meanwhile
        }
        // "pid (name) state ppid pgrp ...": the name may hold blanks and ')'.
        const char* close = nullptr;
        for (const char* c = line; *c != '\0'; ++c) {
            close = *c == ')' ? c : close;
        }
        char state = 0;
        long parent = 0;
        long processGroup = 0;
        if (close != nullptr &&
            std::sscanf(close + 1, " %c %ld %ld", &state, &parent, &processGroup) == 3 &&
            processGroup == group && state != 'Z') {
            ++members;
        }
    }
    return members;
}

} // namespace

Deadline::Deadline(int seconds) {
    (void)clock_gettime(CLOCK_MONOTONIC, &at_);
    at_.tv_sec += seconds;
}

Deadline Deadline::afterMilliseconds(int milliseconds) {
    Deadline deadline;
    (void)clock_gettime(CLOCK_MONOTONIC, &deadline.at_);
    deadline.at_.tv_sec += milliseconds / 1000;
    deadline.at_.tv_nsec += static_cast<long>(milliseconds % 1000) * 1'000'000;
    if (deadline.at_.tv_nsec >= 1'000'000'000) {
        deadline.at_.tv_sec += 1;
        deadline.at_.tv_nsec -= 1'000'000'000;
    }
    return deadline;
}

bool Deadline::passed() const {
    timespec now{};
    (void)clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec > at_.tv_sec || (now.tv_sec == at_.tv_sec && now.tv_nsec >= at_.tv_nsec);
}

int Deadline::millisecondsLeft() const {
    timespec now{};
    (void)clock_gettime(CLOCK_MONOTONIC, &now);
    const long long ms =
        (at_.tv_sec - now.tv_sec) * 1000LL + (at_.tv_nsec - now.tv_nsec) / 1'000'000;
    return ms > 0 ? static_cast<int>(ms) : 0;
}

std::optional<int> DoorEnding::next() {
    if (taken_ >= count_) {
        return std::nullopt;
    }
    const EndStep& step = steps_[taken_++];
    const int signal = step.signal == kStopSignal ? stopSignal_ : step.signal;
    if (signal != 0 && group_ > 0) {
        (void)kill(-group_, signal);
        (void)kill(-group_, SIGCONT); // a stopped door could not act on it
        signalled_ = true;
    }
    return step.seconds * 1000;
}

void DoorEnding::skip() {
    taken_ = taken_ < count_ ? taken_ + 1 : taken_;
}

void finishEnding(DoorEnding& ending, pid_t group, const std::function<bool(int)>& awaitEnd) {
    while (const std::optional<int> time = ending.next()) {
        if (awaitEnd(*time)) {
            (void)awaitGroupEnd(group, kGroupSettleSeconds);
            return;
        }
    }
}

DoorReaping reapChildren(pid_t door) {
    DoorReaping seen;
    int status = 0;
    pid_t pid = 0;
    while ((pid = waitpid(-1, &status, WNOHANG | WUNTRACED)) > 0) {
        if (pid != door) {
            continue; // an orphan of the door's
        }
        if (WIFSTOPPED(status)) {
            seen.stopSignal = WSTOPSIG(status);
            continue;
        }
        seen.ended = true;
        seen.status = status;
    }
    seen.noChildren = pid < 0 && errno == ECHILD;
    return seen;
}

bool awaitGroupEnd(pid_t group, int seconds) {
    sigset_t childEnded;
    sigemptyset(&childEnded);
    sigaddset(&childEnded, SIGCHLD);
    const Deadline deadline(seconds);
    for (;;) {
        (void)reapChildren(0);
        if (groupIsGone(group)) {
            return true;
        }
        if (deadline.passed()) {
            return false;
        }
        // Processes that are not the launcher's children send no SIGCHLD
        // here, so the group is looked at again every 20 ms as well.
        const timespec pause{0, 20'000'000};
        (void)sigtimedwait(&childEnded, nullptr, &pause);
    }
}

int endLeftovers(pid_t group) {
    (void)reapChildren(0);
    if (groupIsGone(group)) {
        return 0; // the usual case: one system call
    }
    int left = countMembers(group);
    if (left == 0) {
        // Only zombies that are not the launcher's: nothing to end.
        (void)awaitGroupEnd(group, kLeftoverSeconds);
        return 0;
    }
    (void)kill(-group, SIGHUP);
    (void)kill(-group, SIGCONT); // a stopped process could not act on it
    if (!awaitGroupEnd(group, kLeftoverSeconds)) {
        (void)kill(-group, SIGKILL);
        (void)awaitGroupEnd(group, kLeftoverSeconds);
    }
    return left;
}

} // namespace platform
