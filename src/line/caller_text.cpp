#include "line/caller_text.h"

#include "line/charset.h"

namespace {

// How long and over how many of the door's bytes a warning waits for an
// escape sequence to end: a door that leaves one open (ESC [ and nothing
// more) must not hold the warnings back until the time is up.
constexpr auto kHoldTime = std::chrono::milliseconds(300);
constexpr std::size_t kHoldBytes = 256;
constexpr char kCancel = '\x18'; // CAN ends any sequence on the caller's terminal

} // namespace

CallerText::CallerText(DoorCharset charset, DoorScreen screen, bool track)
    : charset_(charset), ansiSys_(screen == DoorScreen::AnsiSys), track_(track) {}

void CallerText::translate(std::string_view bytes, std::string* out) {
    if (ansiSys_) {
        fixed_.clear();
        screen_.feed(bytes, &fixed_);
        convert(fixed_, out);
    } else {
        convert(bytes, out);
    }
}

void CallerText::convert(std::string_view bytes, std::string* out) const {
    if (charset_ == DoorCharset::Cp437) {
        doorToCaller(bytes, out);
    } else {
        out->append(bytes);
    }
}

void CallerText::cancelAndPut(std::string* out) {
    if (ansiSys_) {
        // What the screen held goes before the CAN that ends it.
        std::string rest;
        screen_.flush(&rest);
        convert(rest, out);
    }
    if (!tracker_.between()) {
        out->push_back(kCancel);
        tracker_.feed(kCancel);
    }
    out->append(held_);
    held_.clear();
    heldBytes_ = 0;
}

void CallerText::fromDoor(std::string_view bytes, std::string* out, LineClock::time_point now) {
    if (!track_) {
        translate(bytes, out);
        return;
    }
    if (held_.empty()) {
        for (char c : bytes) {
            tracker_.feed(c);
        }
        translate(bytes, out);
        return;
    }
    std::size_t i = 0;
    while (i < bytes.size() && !held_.empty()) {
        tracker_.feed(bytes[i]);
        ++i;
        ++heldBytes_;
        if (tracker_.between()) {
            translate(bytes.substr(0, i), out);
            bytes.remove_prefix(i);
            i = 0;
            out->append(held_);
            held_.clear();
            heldBytes_ = 0;
        } else if (heldBytes_ >= kHoldBytes) {
            translate(bytes.substr(0, i), out);
            bytes.remove_prefix(i);
            i = 0;
            cancelAndPut(out);
        }
    }
    for (; i < bytes.size(); ++i) {
        tracker_.feed(bytes[i]);
    }
    translate(bytes, out);
    release(out, now);
}

void CallerText::say(std::string_view text, std::string* out, LineClock::time_point now) {
    if (held_.empty() && (!track_ || tracker_.between())) {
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
