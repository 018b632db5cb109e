// The caller's line before the door starts: the telnet negotiation (at most
// half a second, so that a client that answers nothing costs no more), and
// which character set the caller's terminal shows, from what the caller
// says: its telnet terminal type, else the answers of its terminal to a
// probe, else the launcher's locale.
#pragma once

#include "line/line_sides.h"
#include "line/telnet.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The cursor-position reports (ESC [ row ; column R) in the caller's bytes,
// taken out; every other byte is a key. A report cut by a read is held.
class CursorReports {
public:
    // Takes reports until it holds most of them; the rest is keys.
    void feed(std::string_view bytes, std::string* keys,
              std::size_t most = static_cast<std::size_t>(-1));
    // What is held, as keys.
    void flush(std::string* keys);
    std::size_t held() const;
    struct Position {
        int row, column;
    };
    const std::vector<Position>& reports() const { return reports_; }

private:
    std::string pending_;
    std::vector<Position> reports_;
};

struct CallerStart {
    std::optional<telnet::Codec> telnet; // the caller's telnet, carried into the relay
    std::string typed;                   // the caller's keys meanwhile, for the door
    std::string unsent;                  // bytes for the caller it has not taken yet
    std::optional<telnet::WindowSize> size;
    std::string terminalType; // the caller's telnet's terminal name, "" when none or no name
    bool translate = false;   // the door's CP437 as UTF-8 for the caller
    // For the log when the door's CP437 is translated or not: "utf8" or
    // "cp437", and why: "option", "ttype", "probe", "no-answer", "locale".
    std::string charset, chosenBy;
    bool callerGone = false, stopRequest = false; // came meanwhile, for the relay
    long long toCaller = 0;                       // bytes written to the caller
    // The probe's answers that did not come in its wait (a slow link): the
    // relay takes them out of the caller's keys until lateUntil, with what
    // of one the probe's last read held.
    std::size_t lateAnswers = 0;
    CursorReports late;
    LineClock::time_point lateUntil{};
};

// The caller's words as a terminal's name, as every use of it takes it (the
// door's TERM, rlogin's handshake, {term}, a telnet door's TTYPE): letters,
// digits and "-_.+", at most 40 (RFC 1091), never a path a terminfo lookup
// would follow; else "".
std::string terminalName(std::string_view type);

// True when a terminal type names a BBS terminal, which shows CP437 as it
// is (ANSI-BBS, SyncTERM, NetRunner, mTelnet and the like).
bool isBbsTerminal(std::string_view type);

// Negotiates and asks as the settings say; line: what the caller is on (a
// terminal or a socket can answer a probe, a pipe cannot).
CallerStart startCaller(LineSides& sides, const RelaySettings& settings,
                        platform::CallerInput line);
