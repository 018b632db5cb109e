// What the caller's line is to be, and the line as the relay loop and the
// caller's start see it: the two sides and the clock.
#pragma once

#include "line/line_policy.h"
#include "platform/line.h"

#include <cstddef>
#include <optional>
#include <string_view>

// The most that may wait for one side of the line before what makes more of
// it (the other side's bytes, this side's telnet requests) is read no more.
constexpr std::size_t kLineHighWater = std::size_t{64} * 1024;

// The door's text (--charset) and what the caller's terminal shows
// (--caller-charset).
enum class DoorText { Binary, Utf8, Cp437 };
enum class CallerCharset { Auto, Probe, Utf8, Cp437 };

// The character set the launcher's locale names (LC_ALL, else LC_CTYPE,
// else LANG, the first that is set): none (C, POSIX, unset), UTF-8, or
// another.
enum class LocaleCharset { Unnamed, Utf8, Other };

struct RelaySettings {
    std::optional<int> timeLimit; // minutes
    std::optional<int> idle;      // minutes
    int stall = 2;                // minutes a caller may take nothing while output waits
    DoorText door = DoorText::Binary;
    CallerCharset caller = CallerCharset::Auto;
    LocaleCharset locale = LocaleCharset::Unnamed; // the launcher's: where auto asks nobody
    bool telnet = false;                           // the caller's line is a telnet connection
    bool socketDoor = false;                       // the door talks telnet on a socket of its own
    bool doorTelnetOffers = false; // ... a telnet server of another system: BINARY asked for first
    int secondsPerMinute = 60;     // tests shorten a minute
};

// Whether the door's CP437 reaches the caller as UTF-8 where the settings
// alone decide it; nothing when the caller's start asks the caller.
std::optional<bool> translationBySettings(const RelaySettings& settings);

// The two sides of the line and the clock, as the loop sees them: the door's
// terminal and the steady clock in a run, a script in the loop's tests.
class LineSides {
public:
    virtual ~LineSides() = default;
    virtual LineClock::time_point now() = 0;
    virtual platform::LineEvent wait(int milliseconds, const platform::LineInterest& interest) = 0;
    virtual long readCaller(char* buffer, std::size_t size) = 0;
    virtual long readDoor(char* buffer, std::size_t size) = 0;
    virtual long writeCaller(std::string_view bytes) = 0;
    virtual long writeDoor(std::string_view bytes) = 0;
    virtual void releaseDoorSide() = 0;
    virtual void resizeDoor(unsigned short columns, unsigned short rows) = 0;
    virtual std::optional<int> endStep(int step, platform::EndCause cause) = 0;
};

// The door's terminal as the loop's sides, on the steady clock.
class TerminalSides final : public LineSides {
public:
    explicit TerminalSides(platform::DoorTerminal& door) : door_(door) {}
    LineClock::time_point now() override { return LineClock::now(); }
    platform::LineEvent wait(int milliseconds, const platform::LineInterest& interest) override {
        return door_.wait(milliseconds, interest);
    }
    long readCaller(char* buffer, std::size_t size) override {
        return door_.readCaller(buffer, size);
    }
    long readDoor(char* buffer, std::size_t size) override { return door_.readDoor(buffer, size); }
    long writeCaller(std::string_view bytes) override { return door_.writeCaller(bytes); }
    long writeDoor(std::string_view bytes) override { return door_.writeDoor(bytes); }
    void releaseDoorSide() override { door_.releaseDoorSide(); }
    void resizeDoor(unsigned short columns, unsigned short rows) override {
        door_.resizeDoor(columns, rows);
    }
    std::optional<int> endStep(int step, platform::EndCause cause) override {
        return door_.endStep(step, cause);
    }

private:
    platform::DoorTerminal& door_;
};
