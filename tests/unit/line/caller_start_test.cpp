#include "line/caller_start.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using std::chrono::milliseconds;

// A caller's terminal on the fake clock: it answers cursor-position
// requests with the column its cursor is at, counting a UTF-8 terminal's
// glyphs or a CP437 terminal's bytes, or not at all; with telnet, a client
// codec (the real one) answers the negotiation.
class FakeCaller final : public LineSides {
public:
    enum class Terminal { Utf8, Cp437, Silent };
    Terminal terminal = Terminal::Utf8;
    std::optional<telnet::Codec> client;
    std::string keys;    // typed at the first wait
    std::string written; // all the caller got, as data

    LineClock::time_point now() override { return time_; }
    platform::LineEvent wait(int ms, const platform::LineInterest& interest) override {
        platform::LineEvent event;
        if (!keys.empty()) {
            incoming_ += std::exchange(keys, "");
        }
        event.fromCaller = interest.fromCaller && !incoming_.empty();
        event.callerRoom = interest.toCaller;
        if (!event.fromCaller && !event.callerRoom) {
            time_ += milliseconds(ms);
        } else {
            time_ += milliseconds(1);
        }
        return event;
    }
    long readCaller(char* buffer, std::size_t size) override {
        const std::size_t n = std::min(size, incoming_.size());
        incoming_.copy(buffer, n);
        incoming_.erase(0, n);
        return static_cast<long>(n);
    }
    long writeCaller(std::string_view bytes) override {
        std::string data;
        std::string replies;
        if (client) {
            (void)client->decode(bytes, &data, &replies);
        } else {
            data = std::string(bytes);
        }
        for (const char c : data) {
            look(c, &replies);
        }
        incoming_ += replies;
        written += data;
        return static_cast<long>(bytes.size());
    }
    long readDoor(char*, std::size_t) override { return -1; }
    long writeDoor(std::string_view) override { return -1; }
    void releaseDoorSide() override {}
    void resizeDoor(unsigned short, unsigned short) override {}
    std::optional<int> endStep(int, platform::EndCause) override { return std::nullopt; }

private:
    void look(char c, std::string* replies) {
        query_ = c == '\x1b' ? "\x1b" : query_.empty() ? "" : query_ + c;
        if (query_ == "\x1b[6n") {
            query_.clear();
            if (terminal != Terminal::Silent) {
                const std::string answer = "\x1b[5;" + std::to_string(column_) + "R";
                if (client) {
                    telnet::encode(answer, true, replies);
                } else {
                    *replies += answer;
                }
            }
            return;
        }
        if (!query_.empty()) {
            return; // a sequence draws nothing
        }
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\r') {
            column_ = 1;
        } else if (terminal == Terminal::Cp437 || (byte & 0xC0) != 0x80) {
            ++column_; // a UTF-8 terminal's continuation bytes are no new glyph
        }
    }

    LineClock::time_point time_{};
    std::string incoming_;
    std::string query_;
    int column_ = 10;
};

constexpr platform::CallerInput kPipe = platform::CallerInput::Pipe;
constexpr platform::CallerInput kTerminal = platform::CallerInput::Terminal;
constexpr platform::CallerInput kSocket = platform::CallerInput::Socket;

RelaySettings cp437Door(CallerCharset caller, bool telnetLine = false) {
    RelaySettings settings;
    settings.door = DoorText::Cp437;
    settings.caller = caller;
    settings.telnet = telnetLine;
    return settings;
}

TEST(CallerStart, TheProbeTellsTheTerminalsCharset) {
    const struct {
        FakeCaller::Terminal terminal;
        bool translate;
        const char* charset;
        const char* by;
    } kCases[] = {
        {FakeCaller::Terminal::Utf8, true, "utf8", "probe"},
        {FakeCaller::Terminal::Cp437, false, "cp437", "probe"},
        {FakeCaller::Terminal::Silent, true, "utf8", "no-answer"},
    };
    for (const auto& c : kCases) {
        FakeCaller caller;
        caller.terminal = c.terminal;
        caller.keys = "y";
        const LineClock::time_point before = caller.now();
        CallerStart start = startCaller(caller, cp437Door(CallerCharset::Auto), kSocket);
        EXPECT_EQ(start.translate, c.translate) << c.by;
        EXPECT_EQ(start.charset, c.charset);
        EXPECT_EQ(start.chosenBy, c.by);
        EXPECT_EQ(start.typed, "y"); // the keys reach the door, the answers do not
        EXPECT_LE(caller.now() - before, milliseconds(510));
        if (c.terminal != FakeCaller::Terminal::Silent) {
            // What the probe drew is erased where it started.
            EXPECT_EQ(start.unsent, "\x1b[5;10H\x1b[K");
        }
    }
}

TEST(CallerStart, OnlyACp437DoorAsksAndTheOptionsDecide) {
    const struct {
        RelaySettings settings;
        platform::CallerInput line;
        bool translate;
        const char* by;
    } kCases[] = {
        {cp437Door(CallerCharset::Utf8), kSocket, true, "option"},
        {cp437Door(CallerCharset::Cp437), kSocket, false, "option"},
        {cp437Door(CallerCharset::Auto), kPipe, false, "locale"}, // the C locale
        {cp437Door(CallerCharset::Probe), kPipe, true, "no-answer"},
        {RelaySettings{}, kSocket, false, ""},
    };
    for (const auto& c : kCases) {
        FakeCaller caller;
        caller.terminal = FakeCaller::Terminal::Silent;
        CallerStart start = startCaller(caller, c.settings, c.line);
        EXPECT_EQ(start.translate, c.translate) << c.by;
        EXPECT_EQ(start.chosenBy, c.by);
        const bool probed = caller.written.find("\x1b[6n") != std::string::npos;
        EXPECT_EQ(probed, std::string(c.by) == "no-answer") << c.by;
    }
}

// Auto asks the terminal only where nothing else can tell: a terminal's
// own session names its character set in the locale, a socket's caller is
// on another machine, a pipe cannot answer.
TEST(CallerStart, AutoProbesOnlyWhereNothingElseDecides) {
    const struct {
        platform::CallerInput line;
        LocaleCharset locale;
        const char* charset;
        const char* by;
    } kCases[] = {
        {kTerminal, LocaleCharset::Unnamed, "cp437", "probe"},
        {kTerminal, LocaleCharset::Utf8, "utf8", "locale"},
        {kTerminal, LocaleCharset::Other, "cp437", "locale"},
        {kSocket, LocaleCharset::Utf8, "cp437", "probe"},
        {kPipe, LocaleCharset::Utf8, "utf8", "locale"},
        {kPipe, LocaleCharset::Unnamed, "cp437", "locale"},
    };
    for (const auto& c : kCases) {
        FakeCaller caller;
        caller.terminal = FakeCaller::Terminal::Cp437;
        RelaySettings settings = cp437Door(CallerCharset::Auto);
        settings.locale = c.locale;
        const LineClock::time_point before = caller.now();
        const CallerStart start = startCaller(caller, settings, c.line);
        const bool probed = caller.written.find("\x1b[6n") != std::string::npos;
        EXPECT_EQ(probed, std::string(c.by) == "probe") << static_cast<int>(c.line);
        EXPECT_EQ(start.chosenBy, c.by);
        EXPECT_EQ(start.charset, c.charset);
        if (!probed) {
            EXPECT_EQ(caller.now(), before); // no wait at all
        }
    }
}

TEST(CallerStart, ATelnetCallersTerminalTypeDecidesWithoutAProbe) {
    const struct {
        const char* type;
        bool translate;
    } kCases[] = {{"SyncTERM", false}, {"ANSI-BBS", false}, {"XTERM-256COLOR", true}};
    for (const auto& c : kCases) {
        FakeCaller caller;
        caller.client.emplace(telnet::Role::Client);
        caller.client->setTerminalType(c.type);
        std::string ignored;
        caller.client->setWindowSize({132, 50}, &ignored);
        CallerStart start = startCaller(caller, cp437Door(CallerCharset::Auto, true), kSocket);
        EXPECT_EQ(start.terminalType, c.type);
        EXPECT_EQ(start.translate, c.translate) << c.type;
        EXPECT_EQ(start.chosenBy, "ttype");
        ASSERT_TRUE(start.size);
        EXPECT_EQ(start.size->columns, 132);
        EXPECT_EQ(start.size->rows, 50);
        EXPECT_EQ(caller.written.find("\x1b[6n"), std::string::npos);
        ASSERT_TRUE(start.telnet);
        EXPECT_TRUE(start.telnet->settled());
    }
}

TEST(CallerStart, ASilentTelnetClientCostsHalfASecond) {
    FakeCaller caller; // answers no negotiation: it is no telnet client at all
    caller.terminal = FakeCaller::Terminal::Silent;
    const LineClock::time_point before = caller.now();
    CallerStart start = startCaller(caller, cp437Door(CallerCharset::Cp437, true), kSocket);
    EXPECT_GE(caller.now() - before, milliseconds(500));
    EXPECT_LE(caller.now() - before, milliseconds(510));
    EXPECT_TRUE(start.terminalType.empty());
}

TEST(CursorReports, AReportIsFoundAtEveryCutAndAnythingElseIsAKey) {
    const std::string in = "a\x1b[12;40Rb\x1b[A\x1b[1;2\x1b[3;4R";
    for (std::size_t cut = 0; cut <= in.size(); ++cut) {
        CursorReports reports;
        std::string keys;
        reports.feed(std::string_view(in).substr(0, cut), &keys);
        reports.feed(std::string_view(in).substr(cut), &keys);
        reports.flush(&keys);
        EXPECT_EQ(keys, "ab\x1b[A\x1b[1;2") << cut;
        ASSERT_EQ(reports.reports().size(), 2U) << cut;
        EXPECT_EQ(reports.reports()[0].row, 12);
        EXPECT_EQ(reports.reports()[0].column, 40);
        EXPECT_EQ(reports.reports()[1].column, 4);
    }
}

// What the caller's telnet says it is reaches every use (TERM, rlogin's
// handshake, {term}, a telnet door's TTYPE) as a terminal's name or not at all.
TEST(CallerStart, OnlyATerminalsNameIsTakenFromTheCallersTelnet) {
    const struct {
        std::string said;
        std::string taken;
    } kCases[] = {
        {"XTERM-256COLOR", "XTERM-256COLOR"},
        {"rxvt-unicode.x+y_z", "rxvt-unicode.x+y_z"},
        {std::string(40, 'a'), std::string(40, 'a')},
        {std::string(41, 'a'), ""},
        {"../../tmp/evil", ""},
        {".hidden", ""},
        {"/usr/share/terminfo/x/xterm", ""},
        {"ANSI\x1b]0;owned\x07", ""},
        {"VT100\r\nLOGIN", ""},
        {"vt 100", ""},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(terminalName(c.said), c.taken) << c.said;
        FakeCaller caller;
        caller.client.emplace(telnet::Role::Client);
        caller.client->setTerminalType(c.said);
        const CallerStart start =
            startCaller(caller, cp437Door(CallerCharset::Auto, true), kSocket);
        EXPECT_EQ(start.terminalType, c.taken) << c.said;
    }
}

TEST(CallerStart, BbsTerminalsAreKnownInAnyCase) {
    EXPECT_TRUE(isBbsTerminal("syncterm"));
    EXPECT_TRUE(isBbsTerminal("ansi-bbs"));
    EXPECT_TRUE(isBbsTerminal("NetRunner"));
    EXPECT_FALSE(isBbsTerminal("xterm"));
    EXPECT_FALSE(isBbsTerminal(""));
}

} // namespace
