#include "line/relay.h"

#include "line/charset.h"
#include "line/escape_tracker.h"

#include <algorithm>
#include <chrono>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kThresholds[] = {5, 2, 1}; // minutes left
constexpr char kTimeUp[] = "\r\nYour time is up.\r\n";
// How long the door's last output may take to come once the door has ended;
// what it left running may hold its terminal for longer.
constexpr auto kDrainTime = std::chrono::seconds(2);

std::string timeWarning(int minutes) {
    return "\r\nYou have " + std::to_string(minutes) + (minutes == 1 ? " minute" : " minutes") +
           " left.\r\n";
}

std::string idleWarning(long seconds) {
    return "\a\a\a\r\nAre you there? Press a key within " + std::to_string(seconds) +
           " seconds.\r\n";
}

struct Relay {
    Relay(platform::DoorTerminal& terminal, const RelaySettings& chosen)
        : door(terminal), settings(chosen) {}

    platform::DoorTerminal& door;
    const RelaySettings& settings;
    Clock::time_point started = Clock::now();
    Clock::time_point lastInput = started;
    int warned = 0; // bits of kThresholds given
    bool idleWarned = false;
    std::string pending; // the launcher's own text, waiting for a place between sequences
    EscapeTracker tracker;
    Utf8Decoder decoder;
    RelayResult result;

    Clock::duration minutes(double count) const {
        return std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(count * settings.secondsPerMinute));
    }

    double minutesLeft(Clock::time_point now) const {
        const std::chrono::duration<double> left = started + minutes(*settings.timeLimit) - now;
        return left.count() / settings.secondsPerMinute;
    }

    // Sends the door's bytes on, the launcher's pending text where it fits.
    bool toCaller(std::string_view bytes) {
        std::string out;
        std::size_t place = bytes.size() + 1;
        if (!pending.empty()) {
            place = tracker.firstPlaceBetween(bytes);
        } else if (settings.timeLimit || settings.idle) {
            // Followed only where the launcher may have something to say.
            for (char c : bytes) {
                tracker.feed(c);
            }
        }
        const auto add = [&](std::string_view part) {
            if (settings.cp437Door) {
                doorToCaller(part, &out);
            } else {
                out.append(part);
            }
        };
        if (place <= bytes.size()) {
            add(bytes.substr(0, place));
            out += pending;
            pending.clear();
            add(bytes.substr(place));
        } else {
            add(bytes);
        }
        result.toCaller += static_cast<long long>(bytes.size());
        return door.writeCaller(out);
    }

    // The launcher's text: at once when the door's output is between
    // sequences, else with the door's next bytes.
    void say(const std::string& text) {
        pending += text;
        if (tracker.between()) {
            (void)door.writeCaller(pending);
            pending.clear();
        }
    }

    void fromCaller(std::string_view bytes) {
        lastInput = Clock::now();
        idleWarned = false;
        result.fromCaller += static_cast<long long>(bytes.size());
        if (settings.cp437Door) {
            std::string out;
            decoder.feed(bytes, &out);
            (void)door.writeDoor(out);
        } else {
            (void)door.writeDoor(bytes);
        }
    }

    // The next moment something is due, as a poll timeout.
    int timeout(Clock::time_point now) const {
        std::optional<Clock::time_point> next;
        const auto consider = [&](Clock::time_point at) { next = next ? std::min(*next, at) : at; };
        if (settings.timeLimit) {
            const Clock::time_point end = started + minutes(*settings.timeLimit);
            consider(end);
            for (std::size_t i = 0; i < std::size(kThresholds); ++i) {
                if ((warned & (1 << i)) == 0) {
                    consider(end - minutes(kThresholds[i]));
                }
            }
        }
        if (settings.idle) {
            consider(lastInput + minutes(*settings.idle * (idleWarned ? 1.0 : 0.75)));
        }
        if (!next) {
            return -1;
        }
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(*next - now);
        return static_cast<int>(std::max<long long>(0, wait.count() + 1));
    }

    // Checks the limits at now; returns how the run ends, if it does.
    std::optional<RelayEnd> limits(Clock::time_point now) {
        if (settings.timeLimit) {
            const double left = minutesLeft(now);
            if (left <= 0) {
                (void)door.writeCaller(pending + kTimeUp);
                return RelayEnd::TimeUp;
            }
            if (const int due = timeWarningDue(left, *settings.timeLimit, &warned); due != 0) {
                say(timeWarning(due));
            }
        }
        if (settings.idle) {
            const std::chrono::duration<double> idleFor = now - lastInput;
            const double idleMinutes = idleFor.count() / settings.secondsPerMinute;
            if (idleMinutes >= *settings.idle) {
                return RelayEnd::Idle;
            }
            if (!idleWarned && idleMinutes >= *settings.idle * 0.75) {
                idleWarned = true;
                say(idleWarning(static_cast<long>(*settings.idle * settings.secondsPerMinute / 4)));
            }
        }
        return std::nullopt;
    }

    // The door has ended: what it wrote before is delivered, for as long as
    // its terminal has more, within a bound.
    void drain() {
        door.releaseDoorSide();
        const Clock::time_point until = Clock::now() + kDrainTime;
        char buffer[16384];
        while (Clock::now() < until) {
            const long n = door.readDoor(buffer, sizeof buffer);
            if (n == 0) {
                break;
            }
            if (n < 0) {
                (void)door.wait(50);
                continue;
            }
            if (!toCaller(std::string_view(buffer, static_cast<std::size_t>(n)))) {
                break;
            }
        }
        if (!pending.empty()) {
            (void)door.writeCaller(pending);
        }
    }
};

} // namespace

int timeWarningDue(double left, int limit, int* given) {
    int due = 0;
    for (std::size_t i = 0; i < std::size(kThresholds); ++i) {
        const int bit = 1 << i;
        if ((*given & bit) != 0) {
            continue;
        }
        if (kThresholds[i] >= limit) {
            *given |= bit; // a limit of 5 minutes or less starts below that warning
        } else if (left <= kThresholds[i]) {
            *given |= bit;
            due = kThresholds[i]; // the thresholds go down: the last one reached wins
        }
    }
    return due;
}

RelayResult runRelay(platform::DoorTerminal& door, const RelaySettings& settings) {
    Relay relay{door, settings};
    char buffer[16384];
    for (;;) {
        const platform::LineEvent event = door.wait(relay.timeout(Clock::now()));
        if (event.fromDoor) {
            const long n = door.readDoor(buffer, sizeof buffer);
            if (n > 0) {
                (void)relay.toCaller(std::string_view(buffer, static_cast<std::size_t>(n)));
            }
        }
        if (event.doorEnded) {
            relay.drain();
            return relay.result;
        }
        if (event.fromCaller) {
            const long n = door.readCaller(buffer, sizeof buffer);
            if (n == 0) {
                relay.result.end = RelayEnd::HungUp;
            } else if (n > 0) {
                relay.fromCaller(std::string_view(buffer, static_cast<std::size_t>(n)));
            }
        }
        if (event.callerGone) {
            relay.result.end = RelayEnd::HungUp;
        }
        if (event.stopRequest != 0) {
            relay.result.end = RelayEnd::StopRequest;
        }
        if (relay.result.end == RelayEnd::DoorEnded) {
            if (const std::optional<RelayEnd> end = relay.limits(Clock::now())) {
                relay.result.end = *end;
            }
        }
        if (relay.result.end != RelayEnd::DoorEnded) {
            door.hangUp();
            return relay.result;
        }
    }
}
