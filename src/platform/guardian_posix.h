// What ends a door's processes when the launcher cannot. A door's session
// leader dies with the launcher (its parent-death signal), but what it
// started does not, and a process that ignores HUP and TERM would outlive a
// launcher killed outright. So once a door has started, the launcher forks
// its guardian: a process of its own group that holds only a pipe from the
// launcher and what the run holds until its door is gone (a slot's lock).
// At the run's end the launcher tells it and it ends; when the pipe ends
// without that word (the launcher is gone, however it went), it ends every
// process of the door's group (and session, where the door leads one),
// TERM first and KILL after half a second, waits until they are gone, and
// only then lets go of what it holds. A process that left the door's
// session on purpose (setsid) is out of its reach.
#pragma once
#ifndef _WIN32

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace platform {

class Guardian {
public:
    Guardian() = default;
    // The run ended as it should: tells the guardian, which ends.
    ~Guardian();
    Guardian(Guardian&& other) noexcept;
    Guardian& operator=(Guardian&& other) noexcept;
    Guardian(const Guardian&) = delete;
    Guardian& operator=(const Guardian&) = delete;

    // Starts it over the door's process group (and the session the door
    // leads, when session), holding held: "" or why not.
    [[nodiscard]] std::string start(pid_t group, bool session,
                                    const std::vector<std::intptr_t>& held);

private:
    void release();
    int word_ = -1; // the launcher's end of the pipe
    pid_t pid_ = -1;
};

// The processes now in group (or, with session, in the session it leads),
// zombies aside, but for except.
std::vector<pid_t> doorProcesses(pid_t group, bool session, pid_t except);

} // namespace platform
#endif
