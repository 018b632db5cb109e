// The database state's tables and locks, through libpq. A door's slot is a
// session advisory lock, held by this connection; a row in quendal_present
// names who holds it (and, for a door without a limit, a lock of the run's
// own), so that who and a busy door list the rows whose lock is alive. The
// end of every run is a row of quendal_runs: the line the log has.
#pragma once

#include <libpq-fe.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pgstate {

struct ConnectionDeleter {
    void operator()(PGconn* connection) const { PQfinish(connection); }
};
struct ResultDeleter {
    void operator()(PGresult* result) const { PQclear(result); }
};
using Connection = std::unique_ptr<PGconn, ConnectionDeleter>;
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// A run in a door, as quendal_present holds it.
struct Presence {
    std::string door, machine, node, caller, since, pid;
};

// What a run holds: its row and the lock its row names.
struct Holding {
    long long row = 0;     // quendal_present.id; 0 for none
    long long lockKey = 0; // the advisory lock
    int slot = 0;          // 0: a door without a limit
    Presence who;
};

struct TakeResult {
    enum class Kind { Taken, Busy, Failed } kind = Kind::Failed;
    Holding holding;              // Taken
    std::string warning;          // Taken: the node is in a door already
    std::vector<Presence> inDoor; // Busy
    std::string error;            // Failed
};

class Database {
public:
    // The URI's password is kept out of every text this object gives.
    explicit Database(std::string uri);

    // Connects, with keepalives on both ends: "" or why not.
    std::string connect();
    bool connected() const;
    int socket() const;
    const std::string& uri() const { return uri_; }
    // Has the server read what a run's first requests read (the tables, the
    // lock view), so that a connection made ahead answers as fast as one in
    // use; what is not there yet is for the run to make.
    void warmUp();
    // Reads what the server sent; false when the connection is gone.
    bool stillThere();

    // One of the door's slots (slots > 0) or a place without one.
    TakeResult take(const std::string& door, int slots, const Presence& who);
    // After a lost connection: the same lock and row again. True when held;
    // false with *why when not (busy, or no server).
    bool retake(Holding* holding, std::string* why);
    // Lets go of the lock and the row: "" or why not.
    std::string release(Holding* holding);
    // The rows of crashed runs, past any restart's grace.
    void sweep();

    // The run's end line into quendal_runs and its lock and row let go, in
    // one statement: false where that failed (and nothing was done), for
    // recordRun and release to do it step by step.
    bool endRun(const std::string& machine, const std::string& door, const std::string& line,
                Holding* holding);
    // The run's end line into quendal_runs: "" or why not.
    std::string recordRun(const std::string& machine, const std::string& door,
                          const std::string& line);
    // The live runs in door, or in every door for "".
    std::optional<std::vector<Presence>> inDoors(const std::string& door, std::string* why);
    // The end lines kept since the day (YYYY-MM-DD, "" for all), oldest first.
    std::optional<std::vector<std::string>> runs(const std::string& since, std::string* why);
    // What a sysop must fix before a run can use this state; empty when
    // none. *version: the server's, and whether the tables are there.
    std::vector<std::string> problems(std::string* version);

    // A text of libpq's or the server's, with the password kept out.
    std::string clean(const std::string& text) const;

private:
    Result run(const char* sql, const std::vector<std::string>& values);
    std::string failure(const Result& result) const;
    bool missingTables(const Result& result) const;
    std::string makeTables();

    std::string uri_;
    std::vector<std::string> secrets_;
    Connection connection_;
    std::vector<std::string> prepared_; // the text of statement quendal_N at N
    int connections_ = 0;               // connections made, the one now counted last
    int preparedOn_ = -1;               // the connection they were prepared on
};

// The lock of a door's slot: the door's name (case-blind) and the slot,
// hashed into 62 bits.
long long slotKey(const std::string& door, int slot);

} // namespace pgstate
