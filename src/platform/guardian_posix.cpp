#include "platform/guardian_posix.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace platform {

namespace {

constexpr char kDone = 'd';

void pause(long milliseconds) {
    timespec wait{0, milliseconds * 1'000'000L};
    while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
}

// Waits up to milliseconds for the door's processes to be gone.
bool gone(pid_t group, bool session, long milliseconds) {
    for (long waited = 0;; waited += 10) {
        if (doorProcesses(group, session, getpid()).empty()) {
            return true;
        }
        if (waited >= milliseconds) {
            return false;
        }
        pause(10);
    }
}

void signalAll(pid_t group, bool session, int signal) {
    (void)kill(-group, signal);
    for (pid_t pid : doorProcesses(group, session, getpid())) {
        (void)kill(pid, signal);
    }
}

[[noreturn]] void guard(int word, pid_t group, bool session) {
    char said = 0;
    ssize_t n = 0;
    while ((n = read(word, &said, 1)) < 0 && errno == EINTR) {
    }
    if (n == 1 && said == kDone) {
        _exit(0);
    }
    // The launcher is gone: the door's processes go too, then what was held.
    signalAll(group, session, SIGTERM);
    signalAll(group, session, SIGHUP);
    signalAll(group, session, SIGCONT);
    if (!gone(group, session, 500)) {
        signalAll(group, session, SIGKILL);
        (void)gone(group, session, 5000);
    }
    _exit(0);
}

} // namespace

std::vector<pid_t> doorProcesses(pid_t group, bool session, pid_t except) {
    std::vector<pid_t> found;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) {
        return found;
    }
    while (const dirent* entry = readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || pid == except) {
            continue;
        }
        char path[64];
        (void)std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
        const int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        char text[512];
        const ssize_t n = read(fd, text, sizeof text - 1);
        (void)close(fd);
        if (n <= 0) {
            continue;
        }
        text[n] = '\0';
        // After the name, which may hold anything: state ppid pgrp session.
        const char* after = std::strrchr(text, ')');
        char state = 0;
        long parent = 0, processGroup = 0, sessionId = 0;
        if (after == nullptr ||
            std::sscanf(after + 1, " %c %ld %ld %ld", &state, &parent, &processGroup, &sessionId) !=
                4 ||
            state == 'Z') {
            continue;
        }
        if (processGroup == group || (session && sessionId == group)) {
            found.push_back(static_cast<pid_t>(pid));
        }
    }
    (void)closedir(proc);
    return found;
}

Guardian::~Guardian() {
    release();
}

Guardian::Guardian(Guardian&& other) noexcept : word_(other.word_), pid_(other.pid_) {
    other.word_ = -1;
    other.pid_ = -1;
}

Guardian& Guardian::operator=(Guardian&& other) noexcept {
    if (this != &other) {
        release();
        word_ = std::exchange(other.word_, -1);
        pid_ = std::exchange(other.pid_, -1);
    }
    return *this;
}

void Guardian::release() {
    if (word_ >= 0) {
        (void)!write(word_, &kDone, 1);
        (void)close(word_);
        word_ = -1;
    }
    pid_ = -1; // reaped with the launcher's other children
}

std::string Guardian::start(pid_t group, bool session, const std::vector<std::intptr_t>& held) {
    int ends[2] = {-1, -1};
    if (group <= 0 || pipe2(ends, O_CLOEXEC) != 0) {
        return group <= 0 ? "no door" : std::string("pipe: ") + std::strerror(errno);
    }
    const pid_t pid = fork();
    if (pid < 0) {
        const int error = errno;
        (void)close(ends[0]);
        (void)close(ends[1]);
        return std::string("fork: ") + std::strerror(error);
    }
    if (pid == 0) {
        // Its own group, deaf to the terminal and to stop requests: only
        // the pipe's end moves it. It keeps the pipe and what is held (at
        // 0, 1, ...), nothing of the caller's line.
        (void)setpgid(0, 0);
        for (const int number :
             {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGTSTP, SIGTTIN, SIGTTOU, SIGPIPE}) {
            (void)std::signal(number, SIG_IGN);
        }
        sigset_t none;
        sigemptyset(&none);
        (void)sigprocmask(SIG_SETMASK, &none, nullptr);
        std::vector<int> keep{ends[0]};
        for (std::intptr_t handle : held) {
            keep.push_back(static_cast<int>(handle));
        }
        // Each kept descriptor to its place, above any it might overwrite.
        int next = 0;
        std::vector<int> high;
        high.reserve(keep.size());
        for (int fd : keep) {
            high.push_back(fcntl(fd, F_DUPFD_CLOEXEC, 1000));
        }
        for (int fd : high) {
            (void)dup3(fd, next++, O_CLOEXEC);
        }
        if (close_range(static_cast<unsigned>(next), ~0U, 0) != 0) {
            for (int fd = next; fd < 65536; ++fd) {
                (void)close(fd);
            }
        }
        guard(0, group, session);
    }
    (void)close(ends[0]);
    word_ = ends[1];
    pid_ = pid;
    return "";
}

} // namespace platform
