#include "launcher/run_log.h"

#include "platform/console.h"
#include "platform/environment.h"
#include "platform/log.h"
#include "util/text.h"

#include <cstdio>
#include <ctime>

std::string logTime() {
    const std::time_t seconds = std::time(nullptr);
    std::tm utc{};
    char text[32];
    // A time that cannot be converted or formatted becomes "unknown", so the line is still
    // written.
    if (!platform::universalTime(seconds, &utc) ||
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc) == 0) {
        return "unknown";
    }
    return text;
}

namespace {

// Sixteen hex digits from the clock and the process: unique enough to pair
// the two lines of a run among a board's runs.
std::string runId() {
    const auto ticks = static_cast<unsigned long long>(
        std::chrono::system_clock::now().time_since_epoch().count());
    // The process id goes in from bit 40 up, so two processes that read the same tick still get
    // different bits.
    unsigned long long bits =
        ticks ^ (static_cast<unsigned long long>(platform::processId()) << 40U);
    // Spreads the differences over all the digits. Each step can be undone (the multiplier is
    // odd), so different inputs keep different ids.
    bits ^= bits >> 33U;
    bits *= 0xff51afd7ed558ccdULL;
    bits ^= bits >> 33U;
    char text[17];
    (void)std::snprintf(text, sizeof text, "%016llx", bits);
    return text;
}

// "signal 9 (Killed)" as signal=9; any other cause as it is.
std::string signalField(const std::string& cause) {
    if (cause.rfind("signal ", 0) == 0) {
        // For "signal 9 (Killed)" the blank after the number is at 8, so 8 - 7 = 1 character is
        // taken. With no such blank the count is huge and substr stops at the end of the text.
        return "signal=" + cause.substr(7, cause.find(' ', 7) - 7);
    }
    return "cause=" + logfmtValue(cause);
}

void writeLine(RunLog& log, const std::string& fields, const std::string& time = logTime()) {
    if (log.where.empty() || log.failed) {
        return;
    }
    const std::string line = "time=" + time + " run=" + log.run + " " + fields;
    if (log.lost != 0) {
        // Said first where they did not get through, once this one does.
        const std::string told = "time=" + time + " run=" + log.run + " event=log-lost text=\"" +
                                 std::to_string(log.lost) +
                                 (log.lost == 1 ? " log line was" : " log lines were") + " lost\"";
        if (platform::appendLogLine(log.where, told).empty()) {
            log.lost = 0;
        }
    }
    if (std::string why = platform::appendLogLine(log.where, line); !why.empty()) {
        // The sysop's words never go onto the caller's line (inetd's socket,
        // the caller's terminal): there, a line with nowhere to go is counted.
        const bool callerLine = platform::errorIsCallerLine();
        if (!callerLine) {
            platform::errorWrite("quendal: cannot write the log " + log.where + ": " + why + "\n");
        }
        if (log.where != "syslog") {
            log.failed = true;
            return;
        }
        if (callerLine) {
            ++log.lost;
            return;
        }
        // No system log to take them: the run's lines on standard error
        // rather than nowhere.
        log.where = "-";
        (void)platform::appendLogLine(log.where, line);
    }
}

// Whether a run's lines are made at all: a log, or a runs table to keep.
bool logging(const RunLog& log) {
    return !log.where.empty() || log.keep != nullptr;
}

// An end line: into the runs table first, then the log, which says what
// the table did not take.
void writeEnd(RunLog& log, const std::string& fields) {
    if (log.keep == nullptr) {
        writeLine(log, fields);
        return;
    }
    const std::string time = logTime();
    const KeptRun kept = log.keep("time=" + time + " run=" + log.run + " " + fields);
    if (!kept.slotLost.empty()) {
        logNote(log, "slot-lost", kept.slotLost);
    }
    writeLine(log, kept.kept ? fields : fields + " stats=lost", time);
}

} // namespace

void keepEndsIn(RunLog& log, std::function<KeptRun(const std::string& line)> keep) {
    log.keep = std::move(keep);
    if (log.run.empty()) {
        log.run = runId();
    }
}

RunLog runLogFor(const char* option) {
    RunLog log;
    // An option that is given but empty still hides the variable, and so turns the log off.
    const char* where = option != nullptr ? option : platform::getVariable("QUENDAL_LOG");
    if (where != nullptr && *where != '\0') {
        log.where = where;
        log.run = runId();
    }
    return log;
}

namespace {

// What every line of a run says first.
std::string runFields(const RunLog& log) {
    return "node=" + logfmtValue(log.node) + " nodedir=" + logfmtValue(log.nodeDir) +
           " caller=" + logfmtValue(trimmedEnd(log.caller)) + " door=" + logfmtValue(log.door) +
           (log.entry.empty() ? "" : " entry=" + logfmtValue(log.entry)) +
           (log.remote.empty() ? "" : " remote=" + logfmtValue(log.remote)) +
           (log.via.empty() ? "" : " via=" + logfmtValue(log.via)) +
           " mode=" + logfmtValue(log.mode);
}

} // namespace

std::string startFields(const RunLog& log) {
    return "event=start " + runFields(log);
}

std::string endFields(const RunLog& log, const platform::ChildOutcome& outcome, double seconds) {
    using Kind = platform::ChildOutcome::Kind;
    // Starts with the outcome's word; what follows is appended with a leading blank and so reads
    // as pairs of its own. An exit status of 0 after 12.5 seconds gives "outcome=ended status=0
    // seconds=12.500".
    std::string result;
    switch (outcome.kind) {
    case Kind::Ended:
        result = "ended";
        if (outcome.exitStatus) {
            result += " status=" + std::to_string(*outcome.exitStatus);
        }
        break;
    case Kind::NotStarted:
    case Kind::NotRun:
        result = "did-not-run reason=" + logfmtValue(outcome.cause);
        break;
    case Kind::Killed:
        result = "killed " + signalField(outcome.cause);
        break;
    case Kind::Interrupted:
        result = "stop-request " + signalField(outcome.cause);
        break;
    case Kind::HungUp:
        result = "hung-up";
        break;
    case Kind::TimeRanOut:
        result = "time-ran-out";
        break;
    case Kind::Idle:
        result = "idle";
        break;
    case Kind::Stalled:
        result = "stalled";
        break;
    case Kind::RemoteClosed:
        result = "remote-closed";
        break;
    }
    if (log.errorlevel) {
        result += " errorlevel=" + std::to_string(*log.errorlevel);
    }
    // The counts appear only for a relayed run, so a 0 means that no bytes were counted, not that
    // nobody was counting.
    if (log.relayed) {
        result += " to-caller=" + std::to_string(log.toCaller) +
                  " from-caller=" + std::to_string(log.fromCaller);
    }
    if (!log.callerCharset.empty()) {
        result += " caller-charset=" + log.callerCharset + " charset-by=" + log.charsetBy;
    }
    if (!log.terminal.empty()) {
        result += " terminal=" + logfmtValue(log.terminal); // the caller's own words
    }
    char elapsed[32];
    (void)std::snprintf(elapsed, sizeof elapsed, "%.3f", seconds);
    // Zero adds no field; a negative number means the count is not known.
    if (outcome.leftBehind != 0) {
        result += " left-running=" +
                  (outcome.leftBehind < 0 ? "unknown" : std::to_string(outcome.leftBehind));
    }
    return "event=end " + runFields(log) + " outcome=" + result + " seconds=" + elapsed;
}

void logStart(RunLog& log) {
    if (!logging(log)) {
        return; // no log: not a line made, not a clock read
    }
    log.started = std::chrono::steady_clock::now();
    writeLine(log, startFields(log));
}

void logSaid(RunLog& log, std::string_view text) {
    logNote(log, "said", text);
}

void logDidNotRun(RunLog& log, std::string_view reason) {
    if (!logging(log)) {
        return;
    }
    const platform::ChildOutcome outcome{platform::ChildOutcome::Kind::NotRun, std::string(reason)};
    writeEnd(log, endFields(log, outcome, 0.0));
}

void logBusy(RunLog& log, std::string_view inDoor) {
    if (logging(log)) {
        writeEnd(log, "event=end " + runFields(log) +
                          " outcome=busy in-door=" + logfmtValue(inDoor) + " seconds=0.000");
    }
}

void logNote(RunLog& log, std::string_view event, std::string_view text) {
    if (!log.where.empty()) {
        // event goes in unquoted and so has to be a single plain word; text may hold anything.
        writeLine(log, "event=" + std::string(event) + " " + runFields(log) +
                           " text=" + logfmtValue(text));
    }
}

void logEnd(RunLog& log, const platform::ChildOutcome& outcome) {
    if (!logging(log)) {
        return;
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - log.started;
    writeEnd(log, endFields(log, outcome, took.count()));
}
