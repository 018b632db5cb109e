// A program of the project's that the launcher talks to line by line over
// one socket: the database companion, which links the client library the
// launcher itself never loads. Beside the socket it gets a life line, a
// pipe whose other end the launcher holds: once every holder of that end
// has closed it (the launcher gone, however it ended, and the run's
// guardian where it holds it), the companion ends what it holds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class Companion {
public:
    Companion() = default;
    // Closes the launcher's end; the companion ends on its own.
    ~Companion();
    Companion(Companion&& other) noexcept;
    Companion& operator=(Companion&& other) noexcept;
    Companion(const Companion&) = delete;
    Companion& operator=(const Companion&) = delete;

    bool running() const { return channel_ >= 0; }
    // The life line's end, for the run's guardian to hold: what the
    // companion holds then lasts until a killed launcher's door is gone.
    std::intptr_t lifeLine() const { return lifeLine_; }
    // Sends one line ('\n' added): "" or why not.
    [[nodiscard]] std::string send(std::string_view line);
    // The next line it sends, without its '\n', waiting at most milliseconds;
    // nullopt with *why set when none came.
    std::optional<std::string> receive(int milliseconds, std::string* why);

private:
    friend struct CompanionStart startCompanion(const std::string& program,
                                                const std::string& keeper);
    void close();
    std::intptr_t channel_ = -1;
    std::intptr_t lifeLine_ = -1;
    long pid_ = -1;
    std::string pending_; // read past the last line taken
};

struct CompanionStart {
    Companion companion;
    std::string error; // "" when it runs
};

// "" where companions run; else why not (Windows, where a database state
// is refused).
std::string companionsProblem();

// Starts program with its standard input and output one socket, the life
// line's end on descriptor 3, its error output the null device, in a
// process group of its own (the caller's terminal signals are not its
// business) and with the launcher's environment.
//
// Where keeper is not "" (a name for what the companion connects to), the
// keeper of that name, this user's on this machine, is asked first: it
// forks a companion whose input and life line are one socket (the launcher
// and the run's guardian hold it), with a connection made ahead. Where none
// answers, program is started to leave one behind for the next runs.
CompanionStart startCompanion(const std::string& program, const std::string& keeper);

} // namespace platform
