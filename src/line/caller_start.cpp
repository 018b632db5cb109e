#include "line/caller_start.h"

#include <algorithm>
#include <cctype>

namespace {

using std::chrono::milliseconds;

constexpr auto kNegotiation = milliseconds(500);
constexpr auto kProbeWait = milliseconds(500);
// How long after that a late answer is still the probe's, not keys.
constexpr auto kLateAnswers = milliseconds(2000);
// A cursor-position request, two bytes that are one glyph in UTF-8 (é) and
// two in CP437 (├⌐), a second request, and the line's start again.
constexpr std::string_view kProbe = "\x1b[6n\xc3\xa9\x1b[6n\r";
constexpr std::size_t kReadSize = 4096;
// A report is at most ESC [ 5 digits ; 5 digits R.
constexpr std::size_t kMaxReport = 14;

constexpr std::string_view kBbsTerminals[] = {"ANSI-BBS", "ANSI",      "PC-ANSI", "PCANSI",
                                              "SYNCTERM", "NETRUNNER", "MTELNET", "CP437"};

// The caller's line while nothing else runs: what waits to be written and
// what the caller says, for a while.
class Exchange {
public:
    Exchange(LineSides& sides, CallerStart& start) : sides_(sides), start_(start) {}

    LineClock::time_point now() { return sides_.now(); }
    void write(std::string_view bytes) {
        if (start_.telnet) {
            telnet::encode(bytes, start_.telnet->enabledHere(telnet::kBinary), &start_.unsent);
        } else {
            start_.unsent.append(bytes);
        }
    }
    // Reads the caller until done() says so or the time is over.
    template <typename Done> void until(LineClock::duration time, Done done);
    CursorReports* reports = nullptr; // the probe's answers are being looked for

private:
    void take(std::string_view bytes);

    LineSides& sides_;
    CallerStart& start_;
    char buffer_[kReadSize];
};

template <typename Done> void Exchange::until(LineClock::duration time, Done done) {
    const LineClock::time_point end = sides_.now() + time;
    while (!done() && !start_.callerGone && !start_.stopRequest) {
        const LineClock::time_point now = sides_.now();
        if (now >= end) {
            return;
        }
        platform::LineInterest interest;
        // Each of the caller's requests is answered: a caller who takes no
        // answers is read no further ahead.
        interest.fromCaller = start_.unsent.size() < kLineHighWater;
        interest.toCaller = !start_.unsent.empty();
        const auto left = std::chrono::duration_cast<milliseconds>(end - now).count() + 1;
        const platform::LineEvent event = sides_.wait(static_cast<int>(left), interest);
        start_.stopRequest = start_.stopRequest || event.stopRequest;
        start_.callerGone = start_.callerGone || event.callerGone;
        if (event.callerRoom && !start_.unsent.empty()) {
            const long n = sides_.writeCaller(start_.unsent);
            if (n < 0) {
                start_.callerGone = true;
            } else {
                start_.unsent.erase(0, static_cast<std::size_t>(n));
                start_.toCaller += n;
            }
        }
        if (event.fromCaller) {
            const long n = sides_.readCaller(buffer_, sizeof buffer_);
            if (n == 0) {
                start_.callerGone = true;
            } else if (n > 0) {
                take(std::string_view(buffer_, static_cast<std::size_t>(n)));
            }
        }
    }
}

void Exchange::take(std::string_view bytes) {
    std::string data;
    if (start_.telnet) {
        const telnet::News news = start_.telnet->decode(bytes, &data, &start_.unsent);
        if (news.size) {
            start_.size = news.size;
        }
        if (news.terminalType) {
            start_.terminalType = terminalName(*news.terminalType);
        }
        bytes = data;
    }
    if (reports != nullptr) {
        reports->feed(bytes, &start_.typed);
    } else {
        start_.typed.append(bytes);
    }
}

// Writes the probe and reads the two answers: the columns they give differ
// by one glyph on a UTF-8 terminal, by two on a CP437 one.
void probe(Exchange& exchange, CallerStart& start) {
    CursorReports reports;
    exchange.reports = &reports;
    exchange.write(kProbe);
    exchange.until(kProbeWait, [&] { return reports.reports().size() >= 2; });
    exchange.reports = nullptr;
    const std::vector<CursorReports::Position>& at = reports.reports();
    if (at.size() < 2) {
        start.charset = "utf8";
        start.chosenBy = "no-answer";
        // What comes yet is the probe's too, for a while.
        start.lateAnswers = 2 - at.size();
        start.late = reports;
        start.lateUntil = exchange.now() + kLateAnswers;
        return;
    }
    reports.flush(&start.typed);
    start.charset = at[1].column - at[0].column >= 2 ? "cp437" : "utf8";
    start.chosenBy = "probe";
    // Back where the probe started, what it drew erased.
    exchange.write("\x1b[" + std::to_string(at[0].row) + ";" + std::to_string(at[0].column) +
                   "H\x1b[K");
}

// Whether auto must ask the caller's terminal, its telnet having named no
// type. Not a pipe, which cannot answer; not a terminal whose session's
// locale names a character set, which is that terminal's own (a login over
// ssh carries the caller's). A socket's caller is on a terminal of another
// machine: the locale is the host's.
bool needsProbe(const RelaySettings& settings, platform::CallerInput line) {
    using platform::CallerInput;
    return line == CallerInput::Socket ||
           (line == CallerInput::Terminal && settings.locale == LocaleCharset::Unnamed);
}

} // namespace

std::string terminalName(std::string_view type) {
    constexpr std::size_t kMaxTerminalName = 40;
    const bool name = !type.empty() && type.size() <= kMaxTerminalName &&
                      type.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstu"
                                             "vwxyz0123456789-_.+") == std::string_view::npos &&
                      type[0] != '.';
    return name ? std::string(type) : std::string();
}

// Compares the whole name without regard to case: "SyncTERM" matches, "ansi-256color" does not.
bool isBbsTerminal(std::string_view type) {
    std::string upper(type);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return std::find(std::begin(kBbsTerminals), std::end(kBbsTerminals), upper) !=
           std::end(kBbsTerminals);
}

void CursorReports::feed(std::string_view bytes, std::string* keys, std::size_t most) {
    for (const char c : bytes) {
        if (pending_.empty() && (c != '\x1b' || reports_.size() >= most)) {
            keys->push_back(c);
            continue;
        }
        pending_.push_back(c);
        // ESC [ digits ; digits R, checked as it grows.
        const std::size_t size = pending_.size();
        const bool digit = c >= '0' && c <= '9';
        const std::size_t semicolon = pending_.find(';');
        bool open = size <= kMaxReport;
        if (size == 2) {
            open = open && c == '[';
        } else if (size > 2 && c == ';') {
            open = open && semicolon == size - 1 && size > 3;
        } else if (size > 2 && c == 'R') {
            if (semicolon != std::string::npos && semicolon + 1 < size - 1) {
                reports_.push_back({std::stoi(pending_.substr(2, semicolon - 2)),
                                    std::stoi(pending_.substr(semicolon + 1))});
                pending_.clear();
                continue;
            }
            open = false;
        } else if (size > 2) {
            open = open && digit;
        }
        if (!open) {
            // Not a report: the caller's keys (a new ESC may start one).
            const bool escape = size > 1 && c == '\x1b';
            keys->append(pending_, 0, size - (escape ? 1 : 0));
            pending_ = escape ? "\x1b" : "";
        }
    }
}

std::size_t CursorReports::held() const {
    return pending_.size();
}

// Needed once no more input is fed: a lone press of the Esc key stays held until another byte or
// this call.
void CursorReports::flush(std::string* keys) {
    keys->append(pending_);
    pending_.clear();
}

// No value means that the settings alone can't tell and startCaller has to ask the caller.
std::optional<bool> translationBySettings(const RelaySettings& settings) {
    if (settings.door != DoorText::Cp437) {
        return false;
    }
    switch (settings.caller) {
    case CallerCharset::Utf8:
        return true;
    case CallerCharset::Cp437:
        return false;
    case CallerCharset::Auto:
    case CallerCharset::Probe:
        break;
    }
    return std::nullopt;
}

CallerStart startCaller(LineSides& sides, const RelaySettings& settings,
                        platform::CallerInput line) {
    CallerStart start;
    Exchange exchange(sides, start);
    if (settings.telnet) {
        start.telnet.emplace(telnet::Role::Server);
        start.telnet->start(&start.unsent);
        exchange.until(kNegotiation, [&] { return start.telnet->settled(); });
    }
    if (settings.door == DoorText::Cp437) {
        switch (settings.caller) {
        case CallerCharset::Utf8:
        case CallerCharset::Cp437:
            start.charset = settings.caller == CallerCharset::Utf8 ? "utf8" : "cp437";
            start.chosenBy = "option";
            break;
        case CallerCharset::Auto:
            if (!start.terminalType.empty()) {
                start.charset = isBbsTerminal(start.terminalType) ? "cp437" : "utf8";
                start.chosenBy = "ttype";
            } else if (needsProbe(settings, line)) {
                probe(exchange, start);
            } else {
                start.charset = settings.locale == LocaleCharset::Utf8 ? "utf8" : "cp437";
                start.chosenBy = "locale";
            }
            break;
        case CallerCharset::Probe:
            probe(exchange, start);
            break;
        }
        start.translate = start.charset == "utf8";
    }
    return start; // what is left unsent goes first in the relay
}
