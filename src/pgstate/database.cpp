/*
 * Keeps in PostgreSQL, through libpq, who is in which door and a log of runs. A session advisory
 * lock is what holds a slot; the quendal_present row beside it tells who holds it, and counts only
 * while that lock is held or during the grace after a server restart. take wins lock and row,
 * retake wins them back after a lost connection, and release or endRun drops both. Parameterised
 * queries pass through run, which prefers the statements warmUp prepared on the same connection.
 * connect has to succeed before take, while retake and recordRun connect by themselves.
 */
#include "pgstate/database.h"

#include "util/database_uri.h"
#include "util/text.h"

#include <fcntl.h>
#include <random>
#include <unistd.h>
#include <utility>

namespace pgstate {

namespace {

// A slot's holder keeps it through a server's restart: for this long after
// the server came back, a slot whose row is from before is its old holder's
// to take back, not a new run's.
constexpr const char* kGraceSeconds = "10";

// Whether a row's lock is held now by the row's own server process.
constexpr const char* kAlive =
    "EXISTS (SELECT 1 FROM pg_locks l WHERE l.locktype = 'advisory' AND l.granted"
    " AND l.objsubid = 1 AND l.pid = p.backend"
    " AND l.database = (SELECT oid FROM pg_database WHERE datname = current_database())"
    " AND ((l.classid::bigint << 32) | l.objid::bigint) = p.lock_key)";

// Whether a row from before the server's restart is still its holder's.
std::string reserved() {
    // Example: the server came back at 12:00:00. A row with an older server_start is reserved
    // until 12:00:10; after that, or once retake has stamped the new start on it, this is false.
    // Like kAlive it names the row p, so a query using it needs that alias.
    return std::string("(p.server_start < pg_postmaster_start_time() AND now() < "
                       "pg_postmaster_start_time() + interval '") +
           kGraceSeconds + " seconds')";
}

// Made on first use; two machines doing so at once take turns on a lock.
constexpr const char* kTables =
    "CREATE TABLE IF NOT EXISTS quendal_present ("
    " id bigserial PRIMARY KEY,"
    " lock_key bigint NOT NULL,"
    " door text NOT NULL,"
    " slot integer NOT NULL,"
    " machine text NOT NULL,"
    " node text NOT NULL,"
    " caller text NOT NULL,"
    " since text NOT NULL,"
    " pid text NOT NULL,"
    " backend integer NOT NULL,"
    " server_start timestamptz NOT NULL);"
    "CREATE INDEX IF NOT EXISTS quendal_present_lock ON quendal_present (lock_key);"
    "CREATE TABLE IF NOT EXISTS quendal_runs ("
    " id bigserial PRIMARY KEY,"
    " at timestamptz NOT NULL DEFAULT now(),"
    " machine text NOT NULL,"
    " door text NOT NULL,"
    " line text NOT NULL);"
    "CREATE INDEX IF NOT EXISTS quendal_runs_at ON quendal_runs (at);";

// The tables' own lock, apart from any slot's (whose keys have bit 62 clear).
constexpr const char* kTablesLock = "4611686018427387904";

// A run's statements, which a keeper's connection has prepared and planned
// ahead (warmUp).
//
// One slot tried, and taken with the run's row where the lock was won and is
// no holder's from before a restart: got, kept, the row's id and whether
// another row names the node.
std::string slotSql() {
    // l makes the lock attempt once, although three parts read it. The parts share one snapshot,
    // so the test for sharing sees the table as it was before this statement. The left join gives
    // one row in any case, with id and sharing null unless the slot was taken. When got and kept
    // are both true the lock is held but no row was changed, and take has to unlock it.
    return "WITH l AS (SELECT pg_try_advisory_lock($1::bigint) AS got, EXISTS (SELECT 1"
           " FROM quendal_present p WHERE p.lock_key = $1::bigint AND " +
           reserved() +
           ") AS kept), gone AS (DELETE FROM quendal_present WHERE lock_key = $1::bigint"
           " AND (SELECT got AND NOT kept FROM l)), made AS (INSERT INTO quendal_present"
           " (lock_key, door, slot, machine, node, caller, since, pid, backend, server_start)"
           " SELECT $1::bigint, $2::text, $3::integer, $4::text, $5::text, $6::text, $7::text,"
           " $8::text, pg_backend_pid(), pg_postmaster_start_time() FROM l WHERE got AND NOT kept"
           " RETURNING id, EXISTS (SELECT 1 FROM quendal_present p WHERE p.machine = $4::text"
           " AND p.node = $5::text AND p.lock_key <> $1::bigint) AS sharing)"
           " SELECT l.got, l.kept, made.id, made.sharing FROM l LEFT JOIN made ON true";
}

std::string presentSql() {
    // For a door without a limit, whose lock take has won beforehand. pg_backend_pid() ties the
    // row to the session holding that lock, which is what kAlive compares.
    return "WITH gone AS (DELETE FROM quendal_present WHERE lock_key = $1::bigint)"
           " INSERT INTO quendal_present (lock_key, door, slot, machine, node, caller, since, pid,"
           " backend, server_start) VALUES ($1::bigint, $2, $3::integer, $4, $5, $6, $7, $8,"
           " pg_backend_pid(), pg_postmaster_start_time()) RETURNING id,"
           " EXISTS (SELECT 1 FROM quendal_present p WHERE p.machine = $4 AND p.node = $5"
           " AND p.lock_key <> $1::bigint)";
}

// One statement, so the log line and the row's removal are committed together or not at all, in
// one round trip.
constexpr const char* kEndSql = "WITH kept AS (INSERT INTO quendal_runs (machine, door, line)"
                                " VALUES ($1, $2, $3)), gone AS (DELETE FROM quendal_present"
                                " WHERE id = $4::bigint) SELECT pg_advisory_unlock_all()";

// The mask clears the top two bits, so a key lies between 0 and 4611686018427387903, one below
// kTablesLock, and fits a signed bigint.
long long hash62(const std::string& text) {
    return static_cast<long long>(textHash(text) & 0x3FFFFFFFFFFFFFFFULL);
}

std::string lowerCase(std::string text) {
    lowerAscii(text);
    return text;
}

} // namespace

// The zero byte parts name and number: without it slot 12 of "door" and slot 2 of "door1" would
// both hash "door12". Each machine has to compute the same key for a slot, or two of them could
// hold it under different locks. Lower case matches the comparison in inDoors.
long long slotKey(const std::string& door, int slot) {
    return hash62(lowerCase(door) + '\0' + std::to_string(slot));
}

// secrets_ is computed from the member uri_, since the parameter has been moved from, so uri_ has
// to be declared before secrets_. The whole URI is added for messages that quote it.
Database::Database(std::string uri) : uri_(std::move(uri)), secrets_(uriSecrets(uri_)) {
    secrets_.push_back(uri_);
}

std::string Database::clean(const std::string& text) const {
    // One line: libpq's texts run over several, with hints after a newline.
    std::string out;
    // Secrets are taken out before blanks are folded, because folding could change a secret so
    // that it no longer matched. A run of blanks becomes one, and leading blanks are dropped.
    for (char c : withoutSecrets(text, secrets_)) {
        const bool blank = c == '\n' || c == '\r' || c == '\t' || c == ' ';
        if (!blank) {
            out += c;
        } else if (!out.empty() && out.back() != ' ') {
            out += ' ';
        }
    }
    return trimmedEnd(out);
}

// Returns "" on success, otherwise the reason, with connection_ left empty. Keys and values pair
// up by position and both end in a null. With an idle time of 2 s and 3 probes 1 s apart, a silent
// peer is noticed after about 5 s, in line with the 5000 ms of tcp_user_timeout.
std::string Database::connect() {
    // Ours first, the URI last: what the sysop's URI says wins.
    const char* const keys[] = {"keepalives",       "keepalives_idle",  "keepalives_interval",
                                "keepalives_count", "tcp_user_timeout", "connect_timeout",
                                "application_name", "dbname",           nullptr};
    const char* const values[] = {"1", "2",       "1",          "3",    "5000",
                                  "5", "quendal", uri_.c_str(), nullptr};
    connection_.reset(PQconnectdbParams(keys, values, 1));
    // Counted even when connecting fails, so that statements prepared on an earlier connection
    // stop matching preparedOn_.
    ++connections_;
    if (connection_ == nullptr) {
        return "out of memory";
    }
    if (PQstatus(connection_.get()) != CONNECTION_OK) {
        // The message belongs to the connection object and has to be copied before the reset.
        std::string why = clean(PQerrorMessage(connection_.get()));
        connection_.reset();
        return why.empty() ? "cannot connect" : why;
    }
    // The server's side of the same: a vanished machine's connection, and
    // with it its slots, is ended within seconds, not hours.
    Result set(PQexec(connection_.get(),
                      "SET tcp_keepalives_idle = 2; SET tcp_keepalives_interval = 1;"
                      " SET tcp_keepalives_count = 3; SET tcp_user_timeout = 5000"));
    // PQexec stops at the first error and gives the last result, so this one check covers the four
    // SETs.
    if (PQresultStatus(set.get()) != PGRES_COMMAND_OK) {
        std::string why = failure(set);
        connection_.reset();
        return why;
    }
    return "";
}

void Database::warmUp() {
    const std::string alive =
        "SELECT count(*) FROM quendal_present p WHERE " + std::string(kAlive) + " OR " + reserved();
    Result present(run(alive.c_str(), {}));
    Result runs(run("SELECT 1 FROM quendal_runs LIMIT 0", {}));
    // A run's statements parsed and planned now (EXPLAIN makes the plan a
    // generic one keeps), not while the run waits. Where the tables are not
    // there yet, the run goes as without.
    prepared_.clear();
    preparedOn_ = connections_;
    Result generic(PQexec(connection_.get(), "SET plan_cache_mode = force_generic_plan"));
    const std::pair<std::string, const char*> statements[] = {
        {slotSql(), "('0', '', '0', '', '', '', '', '')"},
        {kEndSql, "('', '', '', '0')"},
    };
    // The position in prepared_ is also the number in the statement's name: slotSql is quendal_0
    // and kEndSql quendal_1. run rebuilds the name from that position, so a statement joins the
    // list only after it was prepared. The literals have to match the parameters in number and
    // type.
    for (const auto& [sql, values] : statements) {
        const std::string name = "quendal_" + std::to_string(prepared_.size());
        Result made(PQprepare(connection_.get(), name.c_str(), sql.c_str(), 0, nullptr));
        if (PQresultStatus(made.get()) != PGRES_COMMAND_OK) {
            return;
        }
        // Plain EXPLAIN plans without executing, so no lock is won and no row written.
        Result planned(PQexec(connection_.get(), ("EXPLAIN EXECUTE " + name + values).c_str()));
        prepared_.push_back(sql);
    }
}

// PQstatus gives the last state libpq noticed and sends nothing; a server gone since then shows
// only after a read or a query.
bool Database::connected() const {
    return connection_ != nullptr && PQstatus(connection_.get()) == CONNECTION_OK;
}

int Database::socket() const {
    return connection_ == nullptr ? -1 : PQsocket(connection_.get());
}

// Reads what has arrived without waiting, which is how libpq learns of a closed connection. A dead
// one is dropped, so that connected() turns false and retake opens a new one.
bool Database::stillThere() {
    if (!connected() || PQconsumeInput(connection_.get()) == 0 ||
        PQstatus(connection_.get()) != CONNECTION_OK) {
        connection_.reset();
        return false;
    }
    return true;
}

// Values go as text and the server infers the parameter types, helped by casts such as $1::bigint
// in the SQL. Results come back as text too, so booleans are compared with "t" and ids go through
// stoll. The pointers borrow from values, which outlives the call.
Result Database::run(const char* sql, const std::vector<std::string>& values) {
    std::vector<const char*> pointers;
    pointers.reserve(values.size());
    for (const std::string& value : values) {
        pointers.push_back(value.c_str());
    }
    const int count = static_cast<int>(pointers.size());
    // Prepared on this connection only: a new one has none.
    for (std::size_t i = 0; preparedOn_ == connections_ && i < prepared_.size(); ++i) {
        // Compared by the full SQL text, so slotSql has to build the same string each time.
        if (prepared_[i] == sql) {
            const std::string name = "quendal_" + std::to_string(i);
            return Result(PQexecPrepared(connection_.get(), name.c_str(), count, pointers.data(),
                                         nullptr, nullptr, 0));
        }
    }
    return Result(
        PQexecParams(connection_.get(), sql, count, nullptr, pointers.data(), nullptr, nullptr, 0));
}

std::string Database::failure(const Result& result) const {
    // Without a result only the connection has a message, which has to be read before the next
    // command replaces it.
    if (result == nullptr) {
        return clean(PQerrorMessage(connection_.get()));
    }
    std::string why = clean(PQresultErrorMessage(result.get()));
    return why.empty()
               ? "the server's answer was " + std::string(PQresStatus(PQresultStatus(result.get())))
               : why;
}

bool Database::missingTables(const Result& result) const {
    // The SQLSTATE code does not change with the server's language, as the message text does.
    const char* state =
        result == nullptr ? nullptr : PQresultErrorField(result.get(), PG_DIAG_SQLSTATE);
    return state != nullptr && std::string(state) == "42P01"; // undefined_table
}

std::string Database::makeTables() {
    // One maker at a time; the ones after it find the tables there and make
    // nothing: a CREATE INDEX IF NOT EXISTS would still lock a table that
    // runs are writing, and deadlock with them.
    Result locked(
        PQexec(connection_.get(),
               (std::string("BEGIN; SELECT pg_advisory_xact_lock(") + kTablesLock + ")").c_str()));
    Result there(PQexec(connection_.get(), "SELECT to_regclass('quendal_present') IS NOT NULL"
                                           " AND to_regclass('quendal_runs') IS NOT NULL"));
    // The look comes after the lock is won, so it sees tables another maker has just committed. If
    // the look itself fails, the transaction is aborted, the CREATEs then fail as well, and done
    // carries an error.
    const bool made = PQresultStatus(there.get()) == PGRES_TUPLES_OK &&
                      std::string(PQgetvalue(there.get(), 0, 0)) == "t";
    Result done(
        PQexec(connection_.get(), made ? "COMMIT" : (std::string(kTables) + " COMMIT").c_str()));
    if (PQresultStatus(locked.get()) != PGRES_TUPLES_OK ||
        PQresultStatus(done.get()) != PGRES_COMMAND_OK) {
        std::string why = failure(PQresultStatus(locked.get()) != PGRES_TUPLES_OK ? locked : done);
        // Ends an aborted transaction, in which later statements would be refused. why is built
        // first, because this command replaces the connection's message.
        Result rollback(PQexec(connection_.get(), "ROLLBACK"));
        return "cannot make the tables: " + why;
    }
    return "";
}

// slots is the door's limit, 0 for none. On failure error is set; Busy means that no slot could be
// had, Taken that lock and row are held. The locks belong to the session and release drops them
// all, so one connection carries one holding at a time.
TakeResult Database::take(const std::string& door, int slots, const Presence& who) {
    TakeResult taken;
    const std::string alive = kAlive;
    bool madeTables = false;
    auto tried = [&](const char* sql, const std::vector<std::string>& values, Result* out) {
        for (;;) {
            *out = run(sql, values);
            const ExecStatusType status = PQresultStatus(out->get());
            if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK) {
                return true;
            }
            // A missing table is found while the statement is parsed, before the lock function
            // runs, so the retry does not win the lock twice. madeTables allows this once per
            // take.
            if (!madeTables && missingTables(*out)) {
                madeTables = true;
                if (std::string why = makeTables(); !why.empty()) {
                    taken.error = why;
                    return false;
                }
                continue;
            }
            taken.error = failure(*out);
            return false;
        }
    };
    // A slot and its row in one round trip: (got, kept, id, sharing).
    const std::string slotQuery = slotSql();
    Result result;
    // Tries slots in ascending order and stops at the first one won, leaving its row in result for
    // the code below. Slot 0 stands for none.
    for (int slot = 1; slot <= slots && taken.holding.slot == 0; ++slot) {
        const long long key = slotKey(door, slot);
        if (!tried(slotQuery.c_str(),
                   {std::to_string(key), door, std::to_string(slot), who.machine, who.node,
                    who.caller, who.since, who.pid},
                   &result)) {
            // A lock won by a statement that failed is the session's still.
            Result let(run("SELECT pg_advisory_unlock_all()", {}));
            return taken;
        }
        const bool locked = std::string(PQgetvalue(result.get(), 0, 0)) == "t";
        const bool kept = std::string(PQgetvalue(result.get(), 0, 1)) == "t";
        if (locked && kept) {
            // Its holder from before the server's restart may come back for it.
            Result let(run("SELECT pg_advisory_unlock($1::bigint)", {std::to_string(key)}));
            continue;
        }
        if (locked) {
            taken.holding.slot = slot;
            taken.holding.lockKey = key;
        }
    }
    // Busy is reported even when the list of occupants cannot be read.
    if (slots > 0 && taken.holding.slot == 0) {
        std::string why;
        if (auto in = inDoors(door, &why)) {
            taken.inDoor = std::move(*in);
        }
        taken.kind = TakeResult::Kind::Busy;
        return taken;
    }
    if (slots == 0) {
        // A lock of the run's own, so that who sees the run as long as it lives.
        std::random_device random;
        // Two draws fill 64 bits and the mask keeps 62, so the key stays clear of kTablesLock,
        // like a slot's.
        const unsigned long long bits =
            (static_cast<unsigned long long>(random()) << 32U) ^ random();
        taken.holding.lockKey = static_cast<long long>(bits & 0x3FFFFFFFFFFFFFFFULL);
        if (!tried("SELECT pg_advisory_lock($1::bigint)", {std::to_string(taken.holding.lockKey)},
                   &result)) {
            return taken;
        }
    }
    // The row's id and whether another row names the node: columns 2 and 3
    // of the slot's statement, 0 and 1 of the insert's for a door without
    // a limit.
    int column = 2;
    if (slots == 0) {
        const std::string insert = presentSql();
        if (!tried(insert.c_str(),
                   {std::to_string(taken.holding.lockKey), door, "0", who.machine, who.node,
                    who.caller, who.since, who.pid},
                   &result)) {
            Result let(run("SELECT pg_advisory_unlock_all()", {}));
            return taken;
        }
        column = 0;
    }
    // Not null at this point: with a limit, slot is set only where the statement inserted a row;
    // without one, the insert has just succeeded.
    taken.holding.row = std::stoll(PQgetvalue(result.get(), 0, column));
    taken.holding.who = who;
    taken.holding.who.door = door;
    // The node in another door: asked of the lock table only where another
    // row names the node at all, which a run seldom finds.
    Result sharing;
    if (std::string(PQgetvalue(result.get(), 0, column + 1)) == "t") {
        sharing = run(("SELECT door || ' ' || pid FROM quendal_present p WHERE p.machine = $1"
                       " AND p.node = $2 AND p.lock_key <> $3::bigint AND " +
                       alive + " LIMIT 1")
                          .c_str(),
                      {who.machine, who.node, std::to_string(taken.holding.lockKey)});
    }
    // A failed query only costs the warning; the lock and row are already held.
    if (sharing != nullptr && PQresultStatus(sharing.get()) == PGRES_TUPLES_OK &&
        PQntuples(sharing.get()) == 1) {
        const std::string other = PQgetvalue(sharing.get(), 0, 0);
        // Split at the last blank, as a door's name may have blanks: "BIG DOOR 412" gives "BIG
        // DOOR" and 412.
        const std::size_t blank = other.rfind(' ');
        taken.warning = "node " + who.node + " is in the door " + other.substr(0, blank) +
                        " already (pid " + other.substr(blank + 1) +
                        "): a record copied from another node?";
    }
    taken.kind = TakeResult::Kind::Taken;
    return taken;
}

// On failure *why is set and the holding keeps its row and key, so the caller can try again.
bool Database::retake(Holding* holding, std::string* why) {
    if (!connected()) {
        if (std::string problem = connect(); !problem.empty()) {
            *why = problem;
            return false;
        }
    }
    // Does not wait: the old session's lock may still stand until the server ends it, and that
    // reads as another run's.
    Result locked(
        run("SELECT pg_try_advisory_lock($1::bigint)", {std::to_string(holding->lockKey)}));
    if (PQresultStatus(locked.get()) != PGRES_TUPLES_OK) {
        *why = failure(locked);
        (void)stillThere();
        return false;
    }
    if (std::string(PQgetvalue(locked.get(), 0, 0)) != "t") {
        *why = "another run holds it";
        return false;
    }
    // The row still names the old backend, so kAlive would be false for it and sweep would delete
    // it once the grace is over. The new pid and server start make it count again.
    Result moved(run("WITH kept AS (UPDATE quendal_present SET backend = pg_backend_pid(),"
                     " server_start = pg_postmaster_start_time() WHERE id = $1::bigint"
                     " RETURNING id) SELECT count(*) FROM kept",
                     {std::to_string(holding->row)}));
    if (PQresultStatus(moved.get()) != PGRES_TUPLES_OK) {
        *why = failure(moved);
        return false;
    }
    if (std::string(PQgetvalue(moved.get(), 0, 0)) == "0") {
        // Swept while the server was away: the row again.
        const Presence& who = holding->who;
        Result added(run("INSERT INTO quendal_present (lock_key, door, slot, machine, node, caller,"
                         " since, pid, backend, server_start) VALUES ($1::bigint, $2, $3::integer,"
                         " $4, $5, $6, $7, $8, pg_backend_pid(), pg_postmaster_start_time())"
                         " RETURNING id",
                         {std::to_string(holding->lockKey), who.door, std::to_string(holding->slot),
                          who.machine, who.node, who.caller, who.since, who.pid}));
        if (PQresultStatus(added.get()) != PGRES_TUPLES_OK) {
            *why = failure(added);
            return false;
        }
        // The new id replaces the old one, or release would look for a row that is gone.
        holding->row = std::stoll(PQgetvalue(added.get(), 0, 0));
    }
    return true;
}

std::string Database::release(Holding* holding) {
    // Row 0 means nothing is held, so a second call, or one after a successful endRun, does
    // nothing.
    if (holding->row == 0) {
        return "";
    }
    Result let(run("WITH gone AS (DELETE FROM quendal_present WHERE id = $1::bigint)"
                   " SELECT pg_advisory_unlock_all()",
                   {std::to_string(holding->row)}));
    // Cleared even if the statement failed; a row left behind stops counting once its lock is
    // gone, and sweep can delete it.
    holding->row = 0;
    return PQresultStatus(let.get()) == PGRES_TUPLES_OK ? "" : failure(let);
}

// Removes rows of runs that ended without release, for instance because the process died: the
// session's end frees the lock, and kAlive turns false. Rows from before a restart stay for the
// ten seconds. Errors are ignored.
void Database::sweep() {
    const std::string sql =
        "DELETE FROM quendal_present p WHERE NOT " + std::string(kAlive) + " AND NOT " + reserved();
    Result swept(run(sql.c_str(), {}));
}

// Does not reconnect. On false the holding keeps its row, so release can still be called for it.
bool Database::endRun(const std::string& machine, const std::string& door, const std::string& line,
                      Holding* holding) {
    if (!connected() || holding->row == 0) {
        return false;
    }
    Result ended(run(kEndSql, {machine, door, line, std::to_string(holding->row)}));
    if (PQresultStatus(ended.get()) != PGRES_TUPLES_OK) {
        return false;
    }
    holding->row = 0;
    return true;
}

std::string Database::recordRun(const std::string& machine, const std::string& door,
                                const std::string& line) {
    if (!connected()) {
        if (std::string why = connect(); !why.empty()) {
            return why;
        }
    }
    // The second round is for the insert after makeTables. An INSERT without RETURNING answers
    // with COMMAND_OK, not TUPLES_OK.
    for (int attempt = 0; attempt < 2; ++attempt) {
        Result kept(run("INSERT INTO quendal_runs (machine, door, line) VALUES ($1, $2, $3)",
                        {machine, door, line}));
        if (PQresultStatus(kept.get()) == PGRES_COMMAND_OK) {
            return "";
        }
        if (attempt == 0 && missingTables(kept)) {
            if (std::string why = makeTables(); !why.empty()) {
                return why;
            }
            continue;
        }
        return failure(kept);
    }
    return "";
}

// An empty door asks for all doors. Sorting by the length of node first puts "2" before "10",
// which plain text order would not. nullopt comes with *why, while missing tables give an empty
// list.
std::optional<std::vector<Presence>> Database::inDoors(const std::string& door, std::string* why) {
    const std::string sql =
        "SELECT door, machine, node, caller, since, pid FROM quendal_present p WHERE ($1 = ''"
        " OR lower(door) = lower($1)) AND " +
        std::string(kAlive) + " ORDER BY machine, length(node), node, id";
    Result found(run(sql.c_str(), {door}));
    if (PQresultStatus(found.get()) != PGRES_TUPLES_OK) {
        if (missingTables(found)) {
            return std::vector<Presence>{};
        }
        *why = failure(found);
        return std::nullopt;
    }
    std::vector<Presence> in;
    for (int row = 0; row < PQntuples(found.get()); ++row) {
        auto at = [&](int column) { return std::string(PQgetvalue(found.get(), row, column)); };
        // The order of the columns in the SELECT has to match the order of Presence's members.
        in.push_back(Presence{at(0), at(1), at(2), at(3), at(4), at(5)});
    }
    return in;
}

// An empty since takes the whole log. Otherwise the cut is a day early: since the 10th fetches
// rows from the start of the 9th, and the caller has to drop what is too old by the times in the
// lines.
std::optional<std::vector<std::string>> Database::runs(const std::string& since, std::string* why) {
    // A day's margin: the lines' own times, the launchers' clocks, decide.
    Result found(run(
        "SELECT line FROM quendal_runs WHERE $1 = '' OR at >= $1::date - 1 ORDER BY id", {since}));
    if (PQresultStatus(found.get()) != PGRES_TUPLES_OK) {
        if (missingTables(found)) {
            return std::vector<std::string>{};
        }
        *why = failure(found);
        return std::nullopt;
    }
    std::vector<std::string> lines;
    lines.reserve(static_cast<std::size_t>(PQntuples(found.get())));
    for (int row = 0; row < PQntuples(found.get()); ++row) {
        lines.emplace_back(PQgetvalue(found.get(), row, 0));
    }
    return lines;
}

// An empty list means no complaint. If the first query fails, its error is the only entry and
// *version is not written.
std::vector<std::string> Database::problems(std::string* version) {
    std::vector<std::string> found;
    Result facts(run("SELECT split_part(current_setting('server_version'), ' ', 1), current_user,"
                     " to_regclass('quendal_present') IS NOT NULL,"
                     " to_regclass('quendal_runs') IS NOT NULL,"
                     " has_schema_privilege(current_schema(), 'CREATE')",
                     {}));
    if (PQresultStatus(facts.get()) != PGRES_TUPLES_OK) {
        found.push_back(failure(facts));
        return found;
    }
    auto at = [&](const Result& result, int column) {
        return std::string(PQgetvalue(result.get(), 0, column));
    };
    const std::string user = at(facts, 1);
    const bool present = at(facts, 2) == "t";
    const bool runsTable = at(facts, 3) == "t";
    *version =
        at(facts, 0) + (present && runsTable ? ", tables ready" : ", tables made on first use");
    // The right to create counts only while a table is missing, since otherwise makeTables creates
    // nothing.
    if ((!present || !runsTable) && at(facts, 4) != "t") {
        found.push_back("the tables are not there, and " + user +
                        " may not make them in the schema " +
                        "(GRANT CREATE ON SCHEMA, or make them as their owner)");
    }
    // A table's rights and its id sequence's, as the runs use them.
    const auto mayUse = [&](bool there, const char* table, const char* rights, const char* words) {
        // An absent table is skipped, since the privilege functions raise an error for it. A
        // bigserial id draws on a sequence with rights of its own, so an insert needs USAGE there
        // too.
        if (!there) {
            return;
        }
        Result granted(run("SELECT has_table_privilege($1, $2), "
                           "has_sequence_privilege(pg_get_serial_sequence($1, 'id'), 'USAGE')",
                           {table, rights}));
        if (PQresultStatus(granted.get()) != PGRES_TUPLES_OK || at(granted, 0) != "t" ||
            at(granted, 1) != "t") {
            found.push_back(user + " may not " + words + " in " + table);
        }
    };
    mayUse(present, "quendal_present", "SELECT, INSERT, UPDATE, DELETE",
           "select, insert, update and delete");
    mayUse(runsTable, "quendal_runs", "SELECT, INSERT", "select and insert");
    return found;
}

} // namespace pgstate
