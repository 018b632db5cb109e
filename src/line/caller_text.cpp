#include "line/caller_text.h"

#include <algorithm>

namespace {

// How long and over how many of the door's bytes a warning waits for an
// escape sequence to end: a door that leaves one open (ESC [ and nothing
// more) must not hold the warnings back until the time is up.
constexpr auto kHoldTime = std::chrono::milliseconds(300);
constexpr std::size_t kHoldBytes = 256;
constexpr char kCancel = '\x18'; // CAN ends any sequence on the caller's terminal

} // namespace

CallerText::CallerText(DoorCharset charset, DoorScreen screen, bool track)
    : track_(track), output_(charset, screen == DoorScreen::AnsiSys) {}

void CallerText::cancelAndPut(std::string* out) {
    if (!output_.between()) {
        // What was held back of the open sequence goes before the CAN that ends it.
        output_.cancel(out);
        out->push_back(kCancel);
    }
    out->append(held_);
    held_.clear();
    heldBytes_ = 0;
}

void CallerText::fromDoor(std::string_view bytes, std::string* out, LineClock::time_point now,
                          CallerKeys* keys) {
    // Text is held only while a sequence is open; it goes in where the
    // sequence ends, or after so many of the door's bytes at the latest.
    while (!held_.empty() && !bytes.empty()) {
        const std::size_t room = kHoldBytes - heldBytes_;
        const std::size_t taken =
            output_.feed(bytes.substr(0, std::min(room, bytes.size())), out, keys, true);
        bytes.remove_prefix(taken);
        heldBytes_ += taken;
        if (output_.between()) {
            out->append(held_);
            held_.clear();
            heldBytes_ = 0;
        } else if (heldBytes_ >= kHoldBytes) {
            cancelAndPut(out);
        }
    }
    (void)output_.feed(bytes, out, keys);
    release(out, now);
}

void CallerText::say(std::string_view text, std::string* out, LineClock::time_point now) {
    if (held_.empty() && (!track_ || output_.between())) {
        out->append(text);
        return;
    }
    if (held_.empty()) {
        heldSince_ = now;
    }
    held_.append(text);
}

void CallerText::release(std::string* out, LineClock::time_point now, bool force) {
    if (!held_.empty() && (force || now - heldSince_ >= kHoldTime)) {
        cancelAndPut(out);
    }
}

std::optional<LineClock::time_point> CallerText::deadline() const {
    if (held_.empty()) {
        return std::nullopt;
    }
    return heldSince_ + kHoldTime;
}
