#include "line/relay.h"

#include "line/caller_keys.h"
#include "line/caller_text.h"
#include "line/charset.h"

#include <algorithm>
#include <string>
#include <utility>

namespace {

// Bytes a direction holds before the side that fills it is no longer read.
constexpr std::size_t kHighWater = kLineHighWater;
constexpr std::size_t kReadSize = std::size_t{16} * 1024;
// Once the door has ended: how long its terminal may give nothing more
// before the drain stops reading it (what the door left running may hold
// the terminal open).
constexpr auto kDrainQuiet = std::chrono::seconds(2);
// After a limit ended the door: how long the caller may take nothing of
// the last text ("Your time is up.") before the launcher gives up on it.
constexpr auto kLastWords = std::chrono::seconds(5);
// After a stop request: how long the caller may take nothing of the door's
// goodbye before the launcher stops on.
constexpr auto kStopLastWords = std::chrono::milliseconds(500);

// Bytes waiting for one side, taken from the front.
class ByteQueue {
public:
    std::string_view front() const { return std::string_view(bytes_).substr(start_); }
    std::size_t size() const { return bytes_.size() - start_; }
    bool empty() const { return size() == 0; }
    std::string* tail() {
        compact();
        return &bytes_;
    }
    void consume(std::size_t count) {
        start_ += count;
        compact();
    }
    void clear() {
        bytes_.clear();
        start_ = 0;
    }

private:
    void compact() {
        if (start_ == bytes_.size()) {
            clear();
        } else if (start_ >= kReadSize) {
            bytes_.erase(0, start_);
            start_ = 0;
        }
    }
    std::string bytes_;
    std::size_t start_ = 0;
};

enum class Phase { Relaying, Draining, Ending };

class Relay {
public:
    Relay(LineSides& sides, const RelaySettings& settings, CallerStart start);

    RelayResult run();

private:
    platform::LineInterest interest() const;
    int timeout(LineClock::time_point now) const;
    void turn(const platform::LineEvent& event, LineClock::time_point now);
    // Writes what each side has room for; true when the caller took some.
    bool writeSides(const platform::LineEvent& event, LineClock::time_point now);
    // The door's end and the drain of its last output.
    void followDoorSide(const platform::LineEvent& event, LineClock::time_point now);
    // The limits' warnings and ends, as the policy sees them at now.
    void checkLimits(LineClock::time_point now);
    void readDoor(LineClock::time_point now);
    void readCaller(LineClock::time_point now);
    // Where the caller's text goes before it is the caller's bytes (telnet
    // doubles every IAC of it), and the step that makes it so.
    std::string* callerText() { return callerTelnet_ ? &callerScratch_ : toCaller_.tail(); }
    void sendCallerText();
    void toDoor(std::string_view keys);
    // The caller's keys with the probe's late answers taken out, while they
    // may still come.
    std::string_view lateAnswersOut(std::string_view bytes, LineClock::time_point now);
    void resized(telnet::WindowSize size);
    void end(RelayEnd why, LineClock::time_point now);
    void nextStep(LineClock::time_point now);
    bool finished(LineClock::time_point now) const;
    // How long the caller may take nothing of what is left for it.
    LineClock::duration lastWords() const;
    // A stop request's end, the door's last output still being read.
    bool goodbye() const {
        return phase_ == Phase::Ending && cause_ == platform::EndCause::StopRequest && !hurried_ &&
               !doorSideDone_;
    }
    // The door has ended and the rest of its side is read.
    bool readingRest() const { return phase_ == Phase::Draining || (goodbye() && doorEnded_); }

    LineSides& sides_; // the door's side, the caller's and the clock
    LinePolicy policy_;
    CallerText text_;
    CallerKeys keys_;
    bool translate_;
    Utf8Decoder decoder_;
    std::optional<telnet::Codec> callerTelnet_, doorTelnet_;
    std::string callerScratch_, doorScratch_, data_;
    ByteQueue toCaller_, toDoor_;
    RelayResult result_;
    Phase phase_ = Phase::Relaying;
    bool callerGone_ = false;
    bool doorSideDone_ = false; // the door's side is read no more
    bool doorEnded_ = false;
    bool hurried_ = false; // a stop request came while the door was being ended
    LineClock::time_point doorQuietSince_{};
    LineClock::time_point lastTaken_{};
    int step_ = 0;
    platform::EndCause cause_ = platform::EndCause::HangUp;
    std::optional<LineClock::time_point> stepUntil_; // the current end step's time is over
    std::size_t lateAnswers_ = 0; // the probe's answers still looked for, until lateUntil_
    CursorReports late_;
    LineClock::time_point lateUntil_{};
    std::string keysScratch_;
    char buffer_[kReadSize];
};

Relay::Relay(LineSides& sides, const RelaySettings& settings, CallerStart start)
    : sides_(sides), policy_(LineLimits{settings.timeLimit, settings.idle, settings.stall,
                                        settings.secondsPerMinute},
                             sides.now()),
      text_(start.translate ? DoorCharset::Cp437 : DoorCharset::Same,
            settings.door == DoorText::Cp437 ? DoorScreen::AnsiSys : DoorScreen::Modern,
            settings.timeLimit || settings.idle),
      translate_(start.translate), callerTelnet_(std::move(start.telnet)) {
    if (settings.socketDoor) {
        // The door's socket speaks telnet, as a host's socket would: the
        // launcher is its client, with the caller's window and terminal.
        doorTelnet_.emplace(telnet::Role::Client);
        doorTelnet_->setTerminalType(start.terminalType.empty() ? "ansi" : start.terminalType);
        doorTelnet_->setWindowSize(start.size.value_or(telnet::WindowSize{80, 24}), toDoor_.tail());
        // Every byte both ways, where the door agrees; where it does not,
        // the NVT's CR NUL is kept both ways.
        doorTelnet_->start(toDoor_.tail());
    }
    result_.toCaller = start.toCaller;
    lateAnswers_ = start.lateAnswers;
    late_ = std::move(start.late);
    lateUntil_ = start.lateUntil;
    toCaller_.tail()->append(start.unsent);
    toDoor(start.typed);
}

void Relay::sendCallerText() {
    if (callerTelnet_) {
        telnet::encode(callerScratch_, callerTelnet_->enabledHere(telnet::kBinary),
                       toCaller_.tail());
        callerScratch_.clear();
    }
}

void Relay::toDoor(std::string_view keys) {
    std::string* sink = doorTelnet_ ? &doorScratch_ : toDoor_.tail();
    if (translate_) {
        decoder_.feed(keys, sink);
    } else {
        sink->append(keys);
    }
    if (doorTelnet_) {
        telnet::encode(doorScratch_, doorTelnet_->enabledHere(telnet::kBinary), toDoor_.tail());
        doorScratch_.clear();
    }
}

void Relay::resized(telnet::WindowSize size) {
    if (size.columns == 0 || size.rows == 0) {
        return; // a client that does not know its own size
    }
    sides_.resizeDoor(size.columns, size.rows);
    if (doorTelnet_) {
        doorTelnet_->setWindowSize(size, toDoor_.tail());
    }
}

platform::LineInterest Relay::interest() const {
    platform::LineInterest want;
    // A side's bytes go to the other side and, where it speaks telnet, its
    // answers back to itself: either buffer at its mark holds the side back,
    // so that a peer who floods requests and reads nothing is held by the
    // kernel, not by the launcher's memory.
    const bool callerAnswers = !callerTelnet_ || toCaller_.size() < kHighWater;
    const bool doorAnswers = !doorTelnet_ || toDoor_.size() < kHighWater;
    want.fromCaller =
        phase_ == Phase::Relaying && !callerGone_ && toDoor_.size() < kHighWater && callerAnswers;
    want.toCaller = !callerGone_ && !toCaller_.empty();
    // A door told to stop may still write its goodbye: its side stays read,
    // to its end once the door has ended.
    const bool reading =
        phase_ != Phase::Ending || (cause_ == platform::EndCause::StopRequest && !hurried_);
    // The door is read while less than one read waits for the caller: what
    // a read makes (at most three times its bytes) is all the queue holds.
    want.fromDoor = reading && !doorSideDone_ && toCaller_.size() < kReadSize && doorAnswers;
    want.toDoor = phase_ == Phase::Relaying && !toDoor_.empty();
    return want;
}

int Relay::timeout(LineClock::time_point now) const {
    std::optional<LineClock::time_point> next;
    const auto consider = [&](std::optional<LineClock::time_point> at) {
        if (at) {
            next = next ? std::min(*next, *at) : *at;
        }
    };
    consider(policy_.nextDeadline());
    consider(text_.deadline());
    if (lateAnswers_ != 0 && late_.held() != 0) {
        consider(lateUntil_); // a cut answer that never ends is keys then
    }
    if (readingRest() && interest().fromDoor) {
        consider(doorQuietSince_ + kDrainQuiet);
    }
    if (phase_ == Phase::Ending) {
        consider(stepUntil_);
        if (doorEnded_ && !toCaller_.empty()) {
            consider(lastTaken_ + lastWords());
        }
        if (const auto waiting = policy_.waitingSince(); goodbye() && waiting) {
            consider(*waiting + kStopLastWords);
        }
    }
    if (!next) {
        return -1;
    }
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(*next - now);
    return static_cast<int>(std::max<long long>(0, wait.count() + 1));
}

void Relay::readDoor(LineClock::time_point now) {
    const long n = sides_.readDoor(buffer_, sizeof buffer_);
    if (n == 0) {
        doorSideDone_ = true;
    } else if (n > 0) {
        std::string_view bytes(buffer_, static_cast<std::size_t>(n));
        if (doorTelnet_) {
            data_.clear();
            (void)doorTelnet_->decode(bytes, &data_, toDoor_.tail());
            bytes = data_;
        }
        text_.fromDoor(bytes, callerText(), now, &keys_);
        sendCallerText();
        doorQuietSince_ = now;
    }
}

void Relay::readCaller(LineClock::time_point now) {
    const long n = sides_.readCaller(buffer_, sizeof buffer_);
    if (n == 0) {
        callerGone_ = true;
        return;
    }
    if (n < 0) {
        return;
    }
    std::string_view bytes(buffer_, static_cast<std::size_t>(n));
    if (callerTelnet_) {
        // Commands, NOPs and window updates are no keys.
        data_.clear();
        const telnet::News news = callerTelnet_->decode(bytes, &data_, toCaller_.tail());
        if (news.size) {
            resized(*news.size);
        }
        bytes = data_;
    }
    bytes = lateAnswersOut(bytes, now);
    if (!bytes.empty() && keys_.fromCaller(bytes)) {
        policy_.keyTyped(now);
    }
    toDoor(bytes);
}

std::string_view Relay::lateAnswersOut(std::string_view bytes, LineClock::time_point now) {
    if (lateAnswers_ == 0) {
        return bytes;
    }
    keysScratch_.clear();
    if (now >= lateUntil_) {
        // Nothing more is the probe's: what a read held is keys after all,
        // before these.
        late_.flush(&keysScratch_);
        keysScratch_.append(bytes);
        lateAnswers_ = 0;
        return keysScratch_;
    }
    const std::size_t before = late_.reports().size();
    late_.feed(bytes, &keysScratch_, before + lateAnswers_);
    const std::size_t taken = late_.reports().size() - before;
    lateAnswers_ = taken >= lateAnswers_ ? 0 : lateAnswers_ - taken;
    if (lateAnswers_ == 0) {
        late_.flush(&keysScratch_); // the answers are in: the rest is keys
    }
    return keysScratch_;
}

void Relay::end(RelayEnd why, LineClock::time_point now) {
    if (phase_ == Phase::Ending) {
        // The first reason is the run's. A stop request meanwhile hurries a
        // hang-up's end on to its next step and waits for no last words; a
        // second stop request is dropped, as in a direct run: the door has
        // its grace.
        if (why == RelayEnd::StopRequest && result_.end != RelayEnd::StopRequest && !hurried_) {
            hurried_ = true;
            if (!doorEnded_) {
                nextStep(now);
            }
        }
        return;
    }
    result_.end = why;
    if (why == RelayEnd::HungUp || why == RelayEnd::Stalled) {
        toCaller_.clear(); // nobody takes it
    }
    phase_ = Phase::Ending;
    lastTaken_ = now;
    step_ = 0;
    cause_ =
        why == RelayEnd::StopRequest ? platform::EndCause::StopRequest : platform::EndCause::HangUp;
    nextStep(now);
}

void Relay::nextStep(LineClock::time_point now) {
    const std::optional<int> grace = sides_.endStep(step_++, cause_);
    if (grace) {
        stepUntil_ = now + std::chrono::milliseconds(*grace);
    } else {
        stepUntil_.reset();
        doorEnded_ = true; // every step taken: the launcher waits no longer
    }
}

LineClock::duration Relay::lastWords() const {
    if (hurried_) {
        return LineClock::duration::zero();
    }
    return result_.end == RelayEnd::StopRequest ? LineClock::duration(kStopLastWords)
                                                : LineClock::duration(kLastWords);
}

bool Relay::finished(LineClock::time_point now) const {
    const bool delivered = callerGone_ || toCaller_.empty();
    switch (phase_) {
    case Phase::Relaying:
        return false;
    case Phase::Draining:
        return doorSideDone_ && delivered;
    case Phase::Ending:
        // The last words while the caller takes them: long after a limit,
        // briefly after a stop request, not at all when hurried.
        return doorEnded_ && !goodbye() && (delivered || now - lastTaken_ >= lastWords());
    }
    return true;
}

bool Relay::writeSides(const platform::LineEvent& event, LineClock::time_point now) {
    bool taken = false;
    if (event.callerRoom && !toCaller_.empty()) {
        const long n = sides_.writeCaller(toCaller_.front());
        if (n < 0) {
            callerGone_ = true;
        } else if (n > 0) {
            toCaller_.consume(static_cast<std::size_t>(n));
            result_.toCaller += n;
            lastTaken_ = now;
            taken = true;
        }
    }
    if (event.doorRoom && !toDoor_.empty()) {
        const long n = sides_.writeDoor(toDoor_.front());
        if (n < 0) {
            toDoor_.clear(); // the door's side is gone: its end comes next
        } else {
            toDoor_.consume(static_cast<std::size_t>(n));
            result_.fromCaller += n;
        }
    }
    return taken;
}

void Relay::followDoorSide(const platform::LineEvent& event, LineClock::time_point now) {
    if (event.doorEnded && phase_ == Phase::Relaying) {
        phase_ = Phase::Draining;
        sides_.releaseDoorSide();
        doorQuietSince_ = now;
    }
    if (event.doorEnded && goodbye() && !doorEnded_) {
        sides_.releaseDoorSide(); // its last output, to the end of its side
        doorQuietSince_ = now;
    }
    doorEnded_ = doorEnded_ || event.doorEnded;
    const std::optional<LineClock::time_point> waiting = policy_.waitingSince();
    if (goodbye() && waiting && now - *waiting >= kStopLastWords) {
        doorSideDone_ = true; // a caller who takes nothing is not waited for
    }
    if (readingRest() && !interest().fromDoor) {
        doorQuietSince_ = now; // not read while the caller's buffer is full
    }
    if (readingRest() && now - doorQuietSince_ >= kDrainQuiet) {
        doorSideDone_ = true;
    }
}

void Relay::checkLimits(LineClock::time_point now) {
    std::string say;
    LineEnd due = policy_.check(now, &say);
    if (phase_ == Phase::Draining && due != LineEnd::Stalled) {
        due = LineEnd::None; // the door has ended: only its output is left
        say.clear();
    }
    if (due == LineEnd::TimeUp) {
        text_.release(callerText(), now, true);
    }
    if (!say.empty()) {
        text_.say(say, callerText(), now);
    }
    switch (due) {
    case LineEnd::None:
        break;
    case LineEnd::TimeUp:
        end(RelayEnd::TimeUp, now);
        break;
    case LineEnd::Idle:
        end(RelayEnd::Idle, now);
        break;
    case LineEnd::Stalled:
        end(RelayEnd::Stalled, now);
        break;
    }
}

void Relay::turn(const platform::LineEvent& event, LineClock::time_point now) {
    const bool taken = writeSides(event, now);
    if (event.fromDoor) {
        readDoor(now);
    }
    if (event.fromCaller) {
        readCaller(now);
    }
    callerGone_ = callerGone_ || event.callerGone;
    if (event.columns != 0 && event.rows != 0 && doorTelnet_) {
        doorTelnet_->setWindowSize({event.columns, event.rows}, toDoor_.tail());
    }
    policy_.output(!toCaller_.empty(), taken, now);
    followDoorSide(event, now);
    if (event.stopRequest) {
        end(RelayEnd::StopRequest, now);
    }
    if (callerGone_ && phase_ == Phase::Draining) {
        doorSideDone_ = true; // the door ended by itself; nobody is left to read the rest
    } else if (callerGone_) {
        end(RelayEnd::HungUp, now);
    }
    if (phase_ != Phase::Ending) {
        checkLimits(now);
    }
    if (lateAnswers_ != 0 && now >= lateUntil_) {
        const std::string_view held = lateAnswersOut({}, now);
        if (!held.empty() && keys_.fromCaller(held)) {
            policy_.keyTyped(now);
        }
        toDoor(held);
    }
    text_.release(callerText(), now);
    sendCallerText();
    if (phase_ == Phase::Ending && stepUntil_ && !doorEnded_ && now >= *stepUntil_) {
        nextStep(now);
    }
}

RelayResult Relay::run() {
    // What is due at the start (a short limit's warning) goes before any of
    // the door's output, which the first turn reads.
    checkLimits(sides_.now());
    for (;;) {
        const LineClock::time_point before = sides_.now();
        const platform::LineEvent event = sides_.wait(timeout(before), interest());
        const LineClock::time_point now = sides_.now();
        turn(event, now);
        if (finished(now)) {
            return result_;
        }
    }
}

} // namespace

RelayResult runRelay(LineSides& sides, const RelaySettings& settings, CallerStart start) {
    Relay relay(sides, settings, std::move(start));
    return relay.run();
}
