// quendal-pgstate: the launcher's companion for a state that is a
// database. The launcher starts it only for such a state and talks to it on
// its standard input and output, one logfmt line a request and an answer
// ending in one line of "ok", "taken", "busy", "lost" or "error". It holds
// the run's connection, and with it the door's slot, until its input has
// ended and its life line (descriptor 3, whose other end the launcher and,
// once the slot is taken, the door's processes hold) is closed by all: the
// run's end, however the launcher ended.
//
// Started with --keep NAME, once its connection is made it leaves a keeper
// behind: a process of the same user that listens on the abstract socket
// NAME and keeps a companion made ahead (a spare, its connection made and
// its statements prepared), so that the next runs on this machine need
// neither start a program linked against libpq nor wait for a connection.
// Each run that connects (the same user's alone) is handed to the spare,
// whose input is that socket: the launcher and the run's guardian hold it,
// so it is the life line too. It ends after kKeepFor without a run, or when
// a spare cannot connect.
#include "pgstate/database.h"
#include "platform/descriptor_posix.h"
#include "util/logfmt.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// How long a run whose connection was lost tries to take its slot back.
constexpr std::chrono::seconds kRetakeFor{30};
constexpr std::chrono::milliseconds kRetakeEvery{200};
// How long a keeper waits for the next run.
constexpr std::chrono::seconds kKeepFor{600};
// How many companions a keeper keeps made ahead.
constexpr int kSpares = 2;

void startKeeper(const std::string& name, const std::string& uri);

std::string now() {
    const std::time_t seconds = std::time(nullptr);
    std::tm utc{};
    char text[32] = "unknown";
    if (gmtime_r(&seconds, &utc) != nullptr) {
        (void)std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    }
    return text;
}

std::string machineName() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) {
        return "unknown";
    }
    return name;
}

bool say(const std::string& line) {
    const std::string text = line + "\n";
    std::size_t sent = 0;
    while (sent < text.size()) {
        const ssize_t n = write(1, text.data() + sent, text.size() - sent);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

std::string presenceLine(const pgstate::Presence& p) {
    return "in door=" + logfmtValue(p.door) + " machine=" + logfmtValue(p.machine) +
           " node=" + logfmtValue(p.node) + " caller=" + logfmtValue(p.caller) +
           " since=" + logfmtValue(p.since) + " pid=" + logfmtValue(p.pid);
}

class Server {
public:
    Server() = default;
    // A keeper's companion: the connection is made already.
    // It leaves the crashed runs' rows to the keeper, which sweeps them off
    // the runs' way.
    explicit Server(pgstate::Database made) : database_(std::move(made)), madeAhead_(true) {}
    // A companion that leaves a keeper at name behind once it has connected.
    void keepAt(std::string name) { keeper_ = std::move(name); }
    // False when the launcher is gone.
    bool handle(const std::string& line);
    // What to wait for, and the loss of the connection or a retake's turn.
    int connectionSocket() const { return holding_ && !retaking_ ? database_.socket() : -1; }
    int waitMilliseconds() const { return retaking_ ? static_cast<int>(kRetakeEvery.count()) : -1; }
    void connectionReadable();
    void retakeTurn();
    void finish();

private:
    bool error(const std::string& why) { return say("error text=" + logfmtValue(why)); }
    bool take(std::map<std::string, std::string>& f);
    bool end(std::map<std::string, std::string>& f);

    pgstate::Database database_{""};
    std::string keeper_;
    bool madeAhead_ = false;
    std::string connectProblem_ = "no connect request came";
    const std::string machine_ = machineName();
    pgstate::Holding held_;
    bool holding_ = false;
    bool retaking_ = false;
    Clock::time_point lostAt_{};
    std::string lostTime_, lost_; // lost_: the slot was not taken back
};

bool Server::handle(const std::string& line) {
    std::map<std::string, std::string> f;
    for (auto& [key, value] : logfmtFields(line)) {
        f[key] = value;
    }
    const std::string& request = f["do"];
    if (request == "connect") {
        // A keeper's connection serves when it is this URI's and still up.
        if (database_.connected() && database_.uri() == f["uri"] && database_.stillThere()) {
            connectProblem_.clear();
            return say("ok");
        }
        database_ = pgstate::Database(f["uri"]);
        connectProblem_ = database_.connect();
        if (!connectProblem_.empty()) {
            return error(connectProblem_);
        }
        const bool said = say("ok");
        if (!keeper_.empty()) {
            startKeeper(keeper_, f["uri"]); // after the answer: the run need not wait
            keeper_.clear();
        }
        return said;
    }
    if (request == "end") {
        return end(f);
    }
    if (!database_.connected() && !(request == "release")) {
        if (!connectProblem_.empty() || !(connectProblem_ = database_.connect()).empty()) {
            return error(connectProblem_);
        }
    }
    if (request == "take") {
        return take(f);
    }
    if (request == "release") {
        if (holding_ && !retaking_ && lost_.empty()) {
            (void)database_.release(&held_);
        }
        holding_ = false;
        return say("ok");
    }
    if (request == "who") {
        std::string why;
        const auto in = database_.inDoors("", &why);
        if (!in) {
            return error(why);
        }
        for (const pgstate::Presence& p : *in) {
            if (!say(presenceLine(p))) {
                return false;
            }
        }
        return say("ok");
    }
    if (request == "runs") {
        std::string why;
        const auto lines = database_.runs(f["since"], &why);
        if (!lines) {
            return error(why);
        }
        for (const std::string& run : *lines) {
            if (!say("run line=" + logfmtValue(run))) {
                return false;
            }
        }
        return say("ok");
    }
    if (request == "check") {
        std::string version;
        for (const std::string& problem : database_.problems(&version)) {
            if (!say("problem text=" + logfmtValue(problem))) {
                return false;
            }
        }
        return say("ok version=" + logfmtValue(version));
    }
    return error("no such request: " + request);
}

bool Server::take(std::map<std::string, std::string>& f) {
    char* end = nullptr;
    const long slots = std::strtol(f["slots"].c_str(), &end, 10);
    if (end == f["slots"].c_str() || *end != '\0' || slots < 0 || slots > 9999) {
        return error("slots=" + f["slots"] + " is no count");
    }
    const pgstate::Presence who{"", machine_, f["node"], f["caller"], f["since"], f["pid"]};
    pgstate::TakeResult result = database_.take(f["door"], static_cast<int>(slots), who);
    // A connection the server ended since it was made (a keeper's, made
    // ahead) took nothing: once more on a new one.
    if (result.kind == pgstate::TakeResult::Kind::Failed && !database_.stillThere()) {
        database_ = pgstate::Database(database_.uri());
        if (database_.connect().empty()) {
            result = database_.take(f["door"], static_cast<int>(slots), who);
        }
    }
    switch (result.kind) {
    case pgstate::TakeResult::Kind::Taken:
        held_ = result.holding;
        holding_ = true;
        if (!say("taken slot=" + std::to_string(held_.slot) + " machine=" + logfmtValue(machine_) +
                 (result.warning.empty() ? "" : " warning=" + logfmtValue(result.warning)))) {
            return false;
        }
        if (!madeAhead_) {
            database_.sweep(); // after the answer: the door need not wait for it
        }
        return true;
    case pgstate::TakeResult::Kind::Busy:
        for (const pgstate::Presence& p : result.inDoor) {
            if (!say(presenceLine(p))) {
                return false;
            }
        }
        return say("busy");
    case pgstate::TakeResult::Kind::Failed:
        break;
    }
    return error(result.error);
}

bool Server::end(std::map<std::string, std::string>& f) {
    if (retaking_) {
        lost_ = "the connection to the database was lost at " + lostTime_ +
                " and the slot was not taken back before the run ended";
        retaking_ = false;
        holding_ = false;
    }
    std::string why;
    if (holding_ && lost_.empty() && database_.endRun(machine_, f["door"], f["line"], &held_)) {
        holding_ = false;
    } else {
        why = database_.recordRun(machine_, f["door"], f["line"]);
        if (holding_ && lost_.empty() && why.empty()) {
            why = database_.release(&held_);
            holding_ = false;
        }
    }
    const std::string slotLost = lost_.empty() ? "" : " slot-lost=" + logfmtValue(lost_);
    lost_.clear();
    return why.empty() ? say("ok" + slotLost) : say("lost text=" + logfmtValue(why) + slotLost);
}

void Server::connectionReadable() {
    if (database_.stillThere()) {
        return;
    }
    retaking_ = true;
    lostAt_ = Clock::now();
    lostTime_ = now();
}

void Server::retakeTurn() {
    std::string why;
    if (database_.retake(&held_, &why)) {
        retaking_ = false;
        return;
    }
    if (Clock::now() - lostAt_ >= kRetakeFor) {
        retaking_ = false;
        holding_ = false;
        lost_ = "the connection to the database was lost at " + lostTime_ +
                " and the slot could not be taken back within " +
                std::to_string(kRetakeFor.count()) + " s: " + why;
    }
}

void Server::finish() {
    if (holding_ && !retaking_ && database_.connected()) {
        (void)database_.release(&held_);
    }
}

// Answers the launcher on descriptors 0 and 1 until that input has ended
// and the life line (-1: none) is closed by all.
void serve(Server& server, int lifeLine) {
    bool inputOpen = true;
    bool lifeOpen = lifeLine >= 0;
    std::string pending;
    while (inputOpen || lifeOpen) {
        pollfd wait[3] = {{inputOpen ? 0 : -1, POLLIN, 0},
                          {lifeOpen ? lifeLine : -1, POLLIN, 0},
                          {server.connectionSocket(), POLLIN, 0}};
        const int ready = poll(wait, 3, server.waitMilliseconds());
        if (ready < 0 && errno != EINTR) {
            break;
        }
        if (ready == 0) {
            server.retakeTurn();
            continue;
        }
        if (wait[2].fd >= 0 && wait[2].revents != 0) {
            server.connectionReadable();
        }
        char buffer[4096];
        if (wait[1].fd >= 0 && wait[1].revents != 0) {
            // Nothing is said on it: its end is all it tells.
            const ssize_t n = read(lifeLine, buffer, sizeof buffer);
            lifeOpen = n > 0 || (n < 0 && errno == EINTR);
        }
        if (wait[0].fd < 0 || wait[0].revents == 0) {
            continue;
        }
        const ssize_t n = read(0, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            inputOpen = false;
            continue;
        }
        pending.append(buffer, static_cast<std::size_t>(n));
        for (std::size_t end = pending.find('\n'); end != std::string::npos;
             end = pending.find('\n')) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (!server.handle(line)) {
                inputOpen = false; // the launcher is gone
                break;
            }
        }
    }
    server.finish();
}

void ignoreTheTerminal() {
    // Its life is its input's and its life line's: the caller's terminal
    // and a stop request are the launcher's to answer.
    (void)std::signal(SIGPIPE, SIG_IGN);
    (void)std::signal(SIGHUP, SIG_IGN);
    (void)std::signal(SIGINT, SIG_IGN);
    (void)std::signal(SIGQUIT, SIG_IGN);
}

// True when the peer on socket is this user.
bool sameUser(int socket) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == getuid();
}

// A companion made ahead: forked, its connection made and readied, waiting
// on its end of a socket pair for the run it is handed.
struct Spare {
    int socket = -1; // the keeper's end; -1: none could be made
};

// Forks a spare for uri (nothing of the keeper's listener in it).
Spare makeSpare(const std::string& uri, int listener) {
    int ends[2] = {-1, -1};
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        return {};
    }
    const pid_t pid = fork();
    if (pid == 0) {
        (void)::close(listener);
        (void)::close(ends[0]);
        pgstate::Database made(uri);
        if (!made.connect().empty()) {
            _exit(1); // the keeper sees its end close, and goes
        }
        made.warmUp();
        made.sweep(); // crashed runs' rows, off the runs' way
        for (;;) {
            pollfd wait[2] = {{ends[1], POLLIN, 0}, {made.socket(), POLLIN, 0}};
            if (poll(wait, 2, -1) < 0 && errno != EINTR) {
                _exit(1);
            }
            if ((wait[0].revents) != 0) {
                break;
            }
            // A connection the server has ended (a restart) is made again.
            if (wait[1].revents != 0 && !made.stillThere()) {
                if (!made.connect().empty()) {
                    _exit(1);
                }
                made.warmUp();
            }
        }
        const int run = platform::receiveDescriptor(ends[1], 0);
        if (run < 0 || dup2(run, 0) < 0 || dup2(run, 1) < 0) {
            _exit(0); // the keeper ended first
        }
        (void)::close(run);
        (void)::close(ends[1]);
        Server server(std::move(made));
        serve(server, -1);
        _exit(0);
    }
    (void)::close(ends[1]);
    if (pid < 0) {
        (void)::close(ends[0]);
        return {};
    }
    return {ends[0]};
}

// The keeper's loop (see the top of this file); never returns. It holds no
// connection itself: a spare is made ahead, and the next one forked the
// moment a run takes it, so that no run waits for the keeper's connecting.
[[noreturn]] void keep(const std::string& name, const std::string& uri) {
    (void)std::signal(SIGCHLD, SIG_IGN); // its companions reap themselves
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (listener < 0 || name.size() + 1 >= sizeof address.sun_path) {
        _exit(0);
    }
    std::memcpy(address.sun_path + 1, name.data(), name.size()); // abstract: a NUL first
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    // One keeper a name: a second one finds it taken and goes.
    if (bind(listener, reinterpret_cast<const sockaddr*>(&address), size) != 0 ||
        listen(listener, 64) != 0) {
        _exit(0);
    }
    // Two, so that a run that comes right after another finds one ready.
    std::vector<Spare> spares;
    spares.reserve(kSpares);
    for (int i = 0; i < kSpares; ++i) {
        spares.push_back(makeSpare(uri, listener));
    }
    auto idleUntil = Clock::now() + kKeepFor;
    while (
        std::all_of(spares.begin(), spares.end(), [](const Spare& x) { return x.socket >= 0; })) {
        std::vector<pollfd> wait = {{listener, POLLIN, 0}};
        for (const Spare& x : spares) {
            wait.push_back({x.socket, POLLIN, 0});
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(idleUntil - Clock::now());
        if (left.count() <= 0) {
            break; // each spare goes with its end of the pair
        }
        if (poll(wait.data(), wait.size(), static_cast<int>(left.count())) < 0 && errno != EINTR) {
            break;
        }
        // A spare that ended before a run came could not connect.
        if (std::any_of(wait.begin() + 1, wait.end(),
                        [](const pollfd& w) { return w.revents != 0; })) {
            break;
        }
        if ((wait[0].revents & POLLIN) == 0) {
            continue;
        }
        const int run = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (run < 0) {
            continue;
        }
        if (!sameUser(run)) {
            (void)::close(run);
            continue;
        }
        // The oldest spare, the likeliest to be ready; a new one behind the rest.
        const bool handed = platform::sendDescriptor(spares.front().socket, run);
        (void)::close(run);
        (void)::close(spares.front().socket);
        spares.erase(spares.begin());
        if (!handed) {
            break;
        }
        idleUntil = Clock::now() + kKeepFor;
        spares.push_back(makeSpare(uri, listener));
    }
    _exit(0);
}

// Leaves a keeper at name behind: a process of its own session, holding
// nothing of this run's (its socket, its life line, its connection).
void startKeeper(const std::string& name, const std::string& uri) {
    const pid_t first = fork();
    if (first == 0) {
        if (setsid() < 0 || fork() != 0) {
            _exit(0);
        }
        // Nor the node's directory: it may be unmounted or removed meanwhile.
        const int null = ::open("/dev/null", O_RDWR);
        if (null < 0 || dup2(null, 0) < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0 ||
            close_range(3, ~0U, 0) != 0 || chdir("/") != 0) {
            _exit(0);
        }
        keep(name, uri);
    }
    if (first > 0) {
        int status = 0;
        while (waitpid(first, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    ignoreTheTerminal();
    constexpr int kLifeLine = 3;
    Server server;
    if (argc == 3 && std::string(argv[1]) == "--keep") {
        server.keepAt(argv[2]);
    }
    // No life line when started by hand.
    serve(server, fcntl(kLifeLine, F_GETFD) >= 0 ? kLifeLine : -1);
    return 0;
}
