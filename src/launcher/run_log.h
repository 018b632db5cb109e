// One log record per run: a line when the door starts and one when the run
// ends, sharing a run id, as key=value pairs (logfmt). Never the password.
#pragma once

#include "platform/process.h"
#include "util/logfmt.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What became of a run's end line where it is kept besides the log.
struct KeptRun {
    bool kept = false;
    std::string slotLost; // the run lost its slot while its door ran: how
};

struct RunLog {
    std::string where; // a file, "syslog" or "-" (standard error); "" for none
    std::string run;   // the run's id
    std::string node, nodeDir, caller, door, mode; // nodeDir: where the run was
    std::string entry;                             // quendal run: the catalogue's name for the door
    std::string remote;                            // a remote door's HOST:PORT
    std::string via;                               // ... and its ssh tunnel's [USER@]HOST:PORT
    std::chrono::steady_clock::time_point started{};
    bool relayed = false; // the launcher stood on the line: the bytes are logged
    long long toCaller = 0, fromCaller = 0;
    std::optional<int> errorlevel; // a DOS door's, read back from the emulator
    // The caller's character set for a CP437 door, and what chose it; the
    // terminal type a telnet caller gave.
    std::string callerCharset, charsetBy, terminal;
    bool failed = false; // a line could not be written: no more are tried
    int lost = 0;        // lines that found no way out, told on the next that does
    // A database state's runs table, which every end line goes to first;
    // one it did not take says stats=lost in the log.
    std::function<KeptRun(const std::string& line)> keep;
};

// The log --log or, without it, QUENDAL_LOG names; where is "" for none.
RunLog runLogFor(const char* option);

// Keeps the run's end line in keep as well (and gives the run an id, with
// or without a log).
void keepEndsIn(RunLog& log, std::function<KeptRun(const std::string& line)> keep);

// The line's text, without the time and the run id: "event=start node=2 ...".
std::string startFields(const RunLog& log);
std::string endFields(const RunLog& log, const platform::ChildOutcome& outcome, double seconds);

// Now, as the log writes it: RFC 3339 in UTC.
std::string logTime();

// Writes the start line and remembers the time. A log that cannot be
// written costs one line on standard error, never the door's run.
void logStart(RunLog& log);
void logEnd(RunLog& log, const platform::ChildOutcome& outcome);
// A line of what the launcher would have shown the caller (--quiet).
void logSaid(RunLog& log, std::string_view text);
// The one line of a run that ended before any door started: its outcome
// did-not-run and the reason.
void logDidNotRun(RunLog& log, std::string_view reason);
// The one line of a run whose door was full: outcome=busy, and who is in it.
void logBusy(RunLog& log, std::string_view inDoor);
// A line that tells the sysop something of the run (what the door wrote
// on its error output, a node already in a door): event=NAME text=...
void logNote(RunLog& log, std::string_view event, std::string_view text);
