#include "line/ansi_sys.h"

#include <cstring>

namespace {

struct Difference {
    std::string_view door;   // what the door writes
    std::string_view caller; // what the caller's terminal needs for the same
};

constexpr Difference kDifferences[] = {
    // ANSI.SYS's clear screen also homes the cursor; ECMA-48's leaves it.
    {"\x1b[2J", "\x1b[2J\x1b[H"},
    // Line wrap on and off, which ANSI.SYS spells with '=' for '?'.
    {"\x1b[=7h", "\x1b[?7h"},
    {"\x1b[=7l", "\x1b[?7l"},
};

bool startsSome(std::string_view start) {
    for (const Difference& d : kDifferences) {
        if (d.door.substr(0, start.size()) == start) {
            return true;
        }
    }
    return false;
}

const Difference* whole(std::string_view sequence) {
    for (const Difference& d : kDifferences) {
        if (d.door == sequence) {
            return &d;
        }
    }
    return nullptr;
}

} // namespace

void AnsiSys::feed(std::string_view bytes, std::string* out) {
    while (!bytes.empty()) {
        if (pending_.empty()) {
            // Text up to the next ESC passes at once.
            const void* escape = std::memchr(bytes.data(), '\x1b', bytes.size());
            const std::size_t text =
                escape == nullptr
                    ? bytes.size()
                    : static_cast<std::size_t>(static_cast<const char*>(escape) - bytes.data());
            out->append(bytes.substr(0, text));
            bytes.remove_prefix(text);
            if (bytes.empty()) {
                return;
            }
        }
        pending_.push_back(bytes.front());
        bytes.remove_prefix(1);
        if (const Difference* d = whole(pending_)) {
            out->append(d->caller);
            pending_.clear();
        } else if (!startsSome(pending_)) {
            // Not one of the table's: as it came, but a new ESC may start one.
            const bool escape = pending_.size() > 1 && pending_.back() == '\x1b';
            out->append(pending_, 0, pending_.size() - (escape ? 1 : 0));
            pending_ = escape ? "\x1b" : "";
        }
    }
}

void AnsiSys::flush(std::string* out) {
    out->append(pending_);
    pending_.clear();
}
