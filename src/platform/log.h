// The run log's sinks, and the clock and process facts its lines need.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace platform {

// Appends one line to where: a file (created 0600, appended whole, so that
// nodes can share it), "syslog" (the system log, facility user) or "-"
// (standard error). Returns "" or why it could not.
[[nodiscard]] std::string appendLogLine(std::string_view where, std::string_view line);

// The calendar time in UTC. Returns false when it cannot be had.
bool universalTime(std::time_t seconds, std::tm* out);

long processId();

// True when standard error is the caller's line itself: the same file as
// standard output (inetd gives the socket as all three streams; a login's
// terminal). What is for the sysop must not be written there.
bool errorIsCallerLine();

// "" when a run's lines can go to where (as appendLogLine takes it): the
// file writable or makeable, the system log listening; else why not.
[[nodiscard]] std::string logProblem(std::string_view where);

// From its making, standard error goes to the null device where it is the
// caller's line: what the launcher says for the sysop stays in the log.
// letThrough() gives it back (a door whose errors are to be the caller's).
class ErrorsOffCallerLine {
public:
    ErrorsOffCallerLine();
    ~ErrorsOffCallerLine();
    ErrorsOffCallerLine(const ErrorsOffCallerLine&) = delete;
    ErrorsOffCallerLine& operator=(const ErrorsOffCallerLine&) = delete;
    void letThrough();

private:
    int saved_ = -1; // the caller's line, kept while standard error is the null device
};

} // namespace platform
