#include "line/relay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

const LineClock::time_point kStart{};

// A scripted line: a door that floods or has some output, a caller who
// takes so many bytes a turn (0: stalled) and may type (or paste), a door
// that takes so many of them a turn (0: it does not read), signals at given
// moments, and a clock that moves by the loop's own timeout when nothing is
// ready (and by a millisecond a turn otherwise).
class FakeSides final : public LineSides {
public:
    struct Step {
        int step;
        platform::EndCause cause;
        LineClock::duration at;
    };

    bool flood = false;
    std::string floodWith = "x";                 // what a flooding door writes, over and over
    std::string doorOutput;                      // what the door has to write
    std::optional<LineClock::duration> doorEnds; // when it ends by itself
    int endsAfterStep = 0;                       // the end step after which it has ended
    std::size_t callerTakes = 0;
    std::string callerTypes;                 // what the caller sends, at once
    std::size_t callerReads = 0;             // ... in reads of so many bytes (0: all it can)
    std::string callerFloods;                // what the caller sends over and over
    std::size_t doorTakes = std::size_t(-1); // of the caller's bytes, a turn
    std::vector<LineClock::duration> stops, hangUps;
    std::string goodbye; // written as the door ends at a stop request's step

    std::string taken; // what the caller got
    std::size_t readFromDoor = 0;
    std::size_t mostBuffered = 0; // the most the door was ahead of the caller
    std::string doorGot;          // what the door was given
    std::size_t readFromCaller = 0;
    std::size_t mostTypedAhead = 0; // the most the caller was ahead of the door
    std::vector<Step> steps;

    LineClock::time_point now() override { return time_; }

    platform::LineEvent wait(int ms, const platform::LineInterest& interest) override {
        platform::LineEvent event = ready(interest);
        if (!any(event)) {
            // Up to the timeout, or to the next moment of the script.
            LineClock::time_point until = time_ + milliseconds(ms);
            std::vector<LineClock::duration> next;
            for (const auto* moments : {&stops, &hangUps}) {
                if (!moments->empty()) {
                    next.push_back(moments->front());
                }
            }
            if (doorEnds && !ended_) {
                next.push_back(*doorEnds);
            }
            for (const LineClock::duration moment : next) {
                until = ms < 0 ? kStart + moment : std::min(until, kStart + moment);
                ms = std::max(ms, 0);
            }
            EXPECT_GE(ms, 0) << "a wait for ever with nothing to come";
            time_ = std::max(time_, until);
            event = ready(interest);
        } else {
            time_ += milliseconds(1);
        }
        return event;
    }

    long readCaller(char* buffer, std::size_t size) override {
        if (!callerFloods.empty()) {
            const std::size_t n = size - size % callerFloods.size();
            for (std::size_t i = 0; i < n; ++i) {
                buffer[i] = callerFloods[i % callerFloods.size()];
            }
            readFromCaller += n;
            return static_cast<long>(n);
        }
        if (callerTypes.empty()) {
            return -1;
        }
        const std::size_t n =
            std::min({size, callerTypes.size(), callerReads != 0 ? callerReads : size});
        std::memcpy(buffer, callerTypes.data(), n);
        callerTypes.erase(0, n);
        readFromCaller += n;
        mostTypedAhead = std::max(mostTypedAhead, readFromCaller - doorGot.size());
        return static_cast<long>(n);
    }

    long readDoor(char* buffer, std::size_t size) override {
        if (flood && !ended_) {
            const std::size_t n = size - size % floodWith.size();
            for (std::size_t i = 0; i < n; ++i) {
                buffer[i] = floodWith[i % floodWith.size()];
            }
            account(n);
            return static_cast<long>(n);
        }
        if (doorOutput.empty()) {
            return released_ ? 0 : -1;
        }
        const std::size_t n = std::min(size, doorOutput.size());
        std::memcpy(buffer, doorOutput.data(), n);
        doorOutput.erase(0, n);
        account(n);
        return static_cast<long>(n);
    }

    long writeCaller(std::string_view bytes) override {
        const std::size_t n = std::min(bytes.size(), callerTakes);
        taken.append(bytes.substr(0, n));
        return static_cast<long>(n);
    }

    long writeDoor(std::string_view bytes) override {
        const std::size_t n = std::min(bytes.size(), doorTakes);
        doorGot.append(bytes.substr(0, n));
        return static_cast<long>(n);
    }
    void releaseDoorSide() override { released_ = true; }
    void resizeDoor(unsigned short, unsigned short) override {}

    std::optional<int> endStep(int step, platform::EndCause cause) override {
        if (step >= 3) {
            return std::nullopt;
        }
        steps.push_back({step, cause, time_ - kStart});
        if (cause == platform::EndCause::StopRequest) {
            doorOutput += goodbye; // in the same instant as its end
        }
        ended_ = ended_ || step >= endsAfterStep;
        // The grace in milliseconds before the next step: a first step at 1 s puts the second at 6
        // s unless something hurries it.
        return 5000;
    }

private:
    static bool any(const platform::LineEvent& e) {
        return e.fromCaller || e.callerRoom || e.callerGone || e.fromDoor || e.doorRoom ||
               e.doorEnded || e.stopRequest;
    }

    platform::LineEvent ready(const platform::LineInterest& interest) {
        platform::LineEvent e;
        const LineClock::duration elapsed = time_ - kStart;
        if (doorEnds && elapsed >= *doorEnds) {
            ended_ = true;
        }
        e.doorEnded = ended_;
        e.fromDoor = interest.fromDoor && (flood || !doorOutput.empty() || released_);
        e.callerRoom = interest.toCaller && callerTakes > 0;
        e.fromCaller = interest.fromCaller && (!callerTypes.empty() || !callerFloods.empty());
        e.doorRoom = interest.toDoor && doorTakes > 0;
        e.stopRequest = due(&stops, elapsed);
        e.callerGone = due(&hangUps, elapsed);
        return e;
    }

    // Reports the front moment once and removes it; later calls are false until the next one is
    // reached, so a signal is an event and not a lasting state.
    static bool due(std::vector<LineClock::duration>* moments, LineClock::duration elapsed) {
        if (!moments->empty() && elapsed >= moments->front()) {
            moments->erase(moments->begin());
            return true;
        }
        return false;
    }

    void account(std::size_t n) {
        readFromDoor += n;
        // The subtraction is unsigned, so taken must not outgrow what was read. The test that
        // looks at mostBuffered has the caller take nothing, which makes it simply the bytes read.
        mostBuffered = std::max(mostBuffered, readFromDoor - taken.size());
    }

    LineClock::time_point time_ = kStart;
    bool ended_ = false;
    bool released_ = false;
};

RelaySettings limits(std::optional<int> timeLimit, int stall = 2) {
    RelaySettings settings;
    settings.timeLimit = timeLimit;
    settings.stall = stall;
    return settings;
}

TEST(Relay, ALimitEndsAFloodingDoorOnTimeWhateverTheCallerTakes) {
    FakeSides sides;
    sides.flood = true; // and the caller takes nothing at all
    // The stall limit of 2 minutes runs as well, but the time limit of 1 minute falls first.
    const RelayResult result = runRelay(sides, limits(1));
    EXPECT_EQ(result.end, RelayEnd::TimeUp);
    ASSERT_FALSE(sides.steps.empty());
    EXPECT_GE(sides.steps[0].at, seconds(60));
    EXPECT_LT(sides.steps[0].at, milliseconds(60'100));
    EXPECT_EQ(sides.steps[0].cause, platform::EndCause::HangUp);
    // Back-pressure: the door is read no further ahead than a buffer and a read.
    EXPECT_LE(sides.mostBuffered, std::size_t{80} * 1024);
}

TEST(Relay, AShortLimitsWarningComesBeforeTheDoorsFirstByte) {
    FakeSides sides;
    sides.doorOutput = "Hello through the door";
    sides.callerTakes = 1024;
    (void)runRelay(sides, limits(1));
    EXPECT_EQ(sides.taken.rfind("\r\nYou have 1 minute left.\r\nHello through the door", 0), 0U)
        << sides.taken;
}

TEST(Relay, ACallerWhoTakesNothingForTheStallTimeIsGone) {
    FakeSides sides;
    sides.flood = true;
    const RelayResult result = runRelay(sides, limits(std::nullopt, 2));
    EXPECT_EQ(result.end, RelayEnd::Stalled);
    ASSERT_FALSE(sides.steps.empty());
    EXPECT_GE(sides.steps[0].at, seconds(120));
    EXPECT_LT(sides.steps[0].at, milliseconds(120'100));
}

TEST(Relay, TheDrainLastsWhileASlowCallerTakesBytes) {
    FakeSides sides;
    sides.doorOutput = std::string(100'000, 'a') + "THE END";
    sides.doorEnds = milliseconds(0);
    sides.callerTakes = 100; // a thousand turns to take it all
    const RelayResult result = runRelay(sides, limits(std::nullopt));
    EXPECT_EQ(result.end, RelayEnd::DoorEnded);
    EXPECT_EQ(sides.taken, std::string(100'000, 'a') + "THE END");
    EXPECT_EQ(result.toCaller, 100'007);
    EXPECT_TRUE(sides.steps.empty()) << "a door that ended is not ended again";
}

TEST(Relay, ACallerWhoHangsUpAfterTheDoorEndedLeavesItsEndTheRunsOwn) {
    FakeSides sides;
    sides.doorOutput = std::string(100'000, 'a');
    sides.doorEnds = milliseconds(0);
    sides.callerTakes = 100;
    // The hang-up falls in the middle of the drain, with the door already ended, so the result
    // still names the door's own end.
    sides.hangUps = {milliseconds(10)};
    const RelayResult result = runRelay(sides, limits(std::nullopt));
    EXPECT_EQ(result.end, RelayEnd::DoorEnded);
    EXPECT_TRUE(sides.steps.empty());
}

TEST(Relay, AStopRequestIsPassedOnAndASecondOneDropped) {
    FakeSides sides;
    sides.flood = true;
    sides.callerTakes = 1 << 20;
    sides.endsAfterStep = 1; // the door outlives its first step
    // If the second request were not dropped, it would bring the next step forward to 2 s, and the
    // check for 6 s would fail.
    sides.stops = {seconds(1), seconds(2)};
    const RelayResult result = runRelay(sides, limits(std::nullopt));
    EXPECT_EQ(result.end, RelayEnd::StopRequest);
    ASSERT_EQ(sides.steps.size(), 2u);
    EXPECT_EQ(sides.steps[0].cause, platform::EndCause::StopRequest);
    EXPECT_GE(sides.steps[0].at, seconds(1));
    EXPECT_LT(sides.steps[0].at, milliseconds(1'100));
    EXPECT_GE(sides.steps[1].at, seconds(6)) << "the door has its grace";
}

TEST(Relay, ADoorsGoodbyeAtAStopRequestReachesTheCaller) {
    FakeSides sides;
    sides.callerTakes = 1 << 20;
    // The door ends with this still unread, so the relay must go on reading after the end.
    sides.goodbye = "got TERM\r\n";
    sides.stops = {seconds(1)};
    const RelayResult result = runRelay(sides, limits(std::nullopt));
    EXPECT_EQ(result.end, RelayEnd::StopRequest);
    EXPECT_EQ(sides.taken, "got TERM\r\n");
}

TEST(Relay, AStopRequestHurriesAHangUpsEnd) {
    FakeSides sides;
    sides.flood = true;
    sides.callerTakes = 1 << 20;
    sides.endsAfterStep = 1;
    sides.hangUps = {seconds(1)};
    // Unlike a repeated stop request, this one cuts the grace short: step 1 comes at 2 s instead
    // of 6 s, while the reported end stays HungUp.
    sides.stops = {seconds(2)};
    const RelayResult result = runRelay(sides, limits(std::nullopt));
    EXPECT_EQ(result.end, RelayEnd::HungUp);
    ASSERT_EQ(sides.steps.size(), 2u);
    EXPECT_EQ(sides.steps[0].cause, platform::EndCause::HangUp);
    EXPECT_GE(sides.steps[1].at, seconds(2));
    EXPECT_LT(sides.steps[1].at, milliseconds(2'100));
}

TEST(Relay, APasteReachesADoorThatReadsSlowlyWholeAndInOrder) {
    FakeSides sides;
    for (int i = 0; sides.callerTypes.size() < 200'000; ++i) {
        sides.callerTypes += std::to_string(i) + ",";
    }
    const std::string paste = sides.callerTypes;
    sides.doorTakes = 1000;
    sides.hangUps = {seconds(10)};
    const RelayResult result = runRelay(sides, limits(std::nullopt));
    EXPECT_EQ(result.end, RelayEnd::HungUp);
    EXPECT_EQ(sides.doorGot, paste);
    EXPECT_EQ(result.fromCaller, static_cast<long>(paste.size()));
}

TEST(Relay, ACallerIsReadNoFurtherAheadThanADoorThatDoesNotRead) {
    FakeSides sides;
    sides.callerTypes = std::string(std::size_t{1} << 20, 'k'); // a megabyte pasted
    sides.doorTakes = 0;
    sides.doorEnds = seconds(5);
    const RelayResult result = runRelay(sides, limits(std::nullopt));
    EXPECT_EQ(result.end, RelayEnd::DoorEnded);
    EXPECT_TRUE(sides.doorGot.empty());
    // Back-pressure: a buffer and a read at most, the rest left to the caller.
    EXPECT_LE(sides.mostTypedAhead, std::size_t{80} * 1024);
    EXPECT_GT(sides.callerTypes.size(), std::size_t{900} * 1024);
}

// A telnet peer that floods requests and reads nothing gets its answers
// only as fast as it takes them: the launcher reads it no further ahead.
TEST(Relay, ATelnetPeerThatFloodsRequestsAndReadsNothingIsHeldBack) {
    const std::string doTtype = "\xff\xfd\x63"; // IAC DO 99, refused each time
    {
        FakeSides sides;
        sides.callerFloods = doTtype;
        sides.hangUps = {seconds(5)};
        CallerStart start;
        start.telnet.emplace(telnet::Role::Server);
        const RelayResult result = runRelay(sides, limits(std::nullopt), std::move(start));
        EXPECT_EQ(result.end, RelayEnd::HungUp);
        EXPECT_LE(sides.readFromCaller, std::size_t{96} * 1024) << "the caller's side";
    }
    {
        FakeSides sides;
        sides.flood = true;
        sides.floodWith = doTtype;
        sides.callerTakes = 1 << 20;
        sides.doorTakes = 0;
        sides.hangUps = {seconds(5)};
        RelaySettings settings = limits(std::nullopt);
        settings.socketDoor = true; // the relay is the door's telnet client
        const RelayResult result = runRelay(sides, settings, CallerStart{});
        EXPECT_EQ(result.end, RelayEnd::HungUp);
        EXPECT_LE(sides.readFromDoor, std::size_t{96} * 1024) << "the door's side";
    }
}

// A probe's answers that came after its wait are the launcher's, however
// the reads cut them, for two seconds; after that they are keys.
TEST(Relay, TheProbesLateAnswersAreTakenOutOfTheKeys) {
    const std::string typed = "a\x1b[5;1Rb\x1b[5;2Rc\x1b[5;3R";
    for (std::size_t read = 1; read <= typed.size(); ++read) {
        FakeSides sides;
        sides.callerTypes = typed;
        sides.callerReads = read;
        sides.doorEnds = seconds(5);
        CallerStart start;
        start.lateAnswers = 2;
        start.lateUntil = kStart + seconds(2);
        (void)runRelay(sides, limits(std::nullopt), std::move(start));
        EXPECT_EQ(sides.doorGot, "abc\x1b[5;3R") << "reads of " << read << ": a third is keys";
    }
    // A cut answer that never ends, and a real Escape: keys once the time is over.
    FakeSides sides;
    sides.callerTypes = "\x1b[5";
    sides.doorEnds = seconds(5);
    CallerStart start;
    start.lateAnswers = 1;
    start.lateUntil = kStart + seconds(2);
    (void)runRelay(sides, limits(std::nullopt), std::move(start));
    EXPECT_EQ(sides.doorGot, "\x1b[5");
    // Past the time, an answer is the caller's keys.
    FakeSides late;
    late.callerTypes = "\x1b[5;1R";
    late.doorEnds = seconds(5);
    CallerStart over;
    over.lateAnswers = 2;
    over.lateUntil = kStart;
    (void)runRelay(late, limits(std::nullopt), std::move(over));
    EXPECT_EQ(late.doorGot, "\x1b[5;1R");
}

} // namespace
