#include "line/door_output.h"

#include "line/charset.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr char kEscape = '\x1b';
// Enough for any query's or mode's parameters; a longer run is neither.
constexpr std::size_t kMaxParameters = 32;
// ANSI.SYS's clear screen also homes the cursor; ECMA-48's leaves it.
constexpr std::string_view kHome = "\x1b[H";

bool cancels(unsigned char byte) {
    return byte == 0x18 || byte == 0x1A; // CAN and SUB end any sequence
}

// A control sequence's parameter or intermediate byte (0x20 to 0x3F).
bool isParameter(char c) {
    return c >= 0x20 && c <= 0x3F;
}

// A control sequence's final byte (0x40 to 0x7E).
bool isFinal(unsigned char byte) {
    return byte >= 0x40 && byte <= 0x7E;
}

// ANSI.SYS's line wrap parameters, "=7". Compared by hand: this runs for
// every byte of a sequence.
bool isLineWrap(const std::string& parameters) {
    return parameters.size() == 2 && parameters[0] == '=' && parameters[1] == '7';
}

} // namespace

void DoorOutput::put(const char* from, const char* to, std::string* out) const {
    const std::string_view bytes(from, static_cast<std::size_t>(to - from));
    if (charset_ == DoorCharset::Cp437) {
        doorToCaller(bytes, out);
    } else {
        out->append(bytes);
    }
}

void DoorOutput::release(std::string* out) {
    out->append(held_); // '=' and digits, the same in both character sets
    held_.clear();
}

void DoorOutput::cancel(std::string* out) {
    release(out);
    state_ = State::Text;
}

std::size_t DoorOutput::feed(std::string_view bytes, std::string* out, CallerKeys* keys,
                             bool untilBetween) {
    const char* const begin = bytes.data();
    const char* const end = begin + bytes.size();
    const char* p = begin;
    const char* run = begin;
    while (p < end) {
        if (state_ == State::Text) {
            if (untilBetween) {
                break;
            }
            // Text up to the next ESC passes in one run.
            const void* escape = std::memchr(p, kEscape, static_cast<std::size_t>(end - p));
            if (escape == nullptr) {
                p = end;
                break;
            }
            p = static_cast<const char*>(escape) + 1;
            state_ = State::Escape;
            continue;
        }
        if (state_ == State::Csi && held_.empty()) {
            // A control sequence's parameters (digits, ';' and the like) in
            // one go; ANSI.SYS's '=' and the final byte one by one.
            const char* q = p;
            while (q < end && isParameter(*q) && !(ansiSys_ && *q == '=')) {
                ++q;
            }
            const std::size_t room = kMaxParameters - std::min(kMaxParameters, parameters_.size());
            const auto count = static_cast<std::size_t>(q - p);
            parameters_.append(p, std::min(count, room));
            complete_ = complete_ && count <= room;
            p = q;
            if (p == end) {
                break;
            }
        }
        const char c = *p++;
        step(c, p, &run, out, keys);
    }
    put(run, p, out);
    return static_cast<std::size_t>(p - begin);
}

void DoorOutput::step(char c, const char* p, const char** run, std::string* out, CallerKeys* keys) {
    const auto byte = static_cast<unsigned char>(c);
    if (!held_.empty() && !isParameter(c) && !isFinal(byte)) {
        // Not a sequence ANSI.SYS spells its own way (a control inside, or
        // broken off): as it came, in order. What is held is just before c.
        release(out);
        *run = p - 1;
    }
    if (cancels(byte)) {
        state_ = State::Text;
        return;
    }
    switch (state_) {
    case State::Text:
        break;
    case State::Escape:
        if (c == '[') {
            state_ = State::Csi;
            parameters_.clear();
            complete_ = true;
        } else if (c == ']' || c == 'P' || c == '^' || c == '_' || c == 'X') {
            state_ = State::String; // OSC, DCS, PM, APC, SOS: until BEL or ST
        } else if (byte >= 0x30 && byte <= 0x7E) {
            state_ = State::Text; // a final byte
        }                         // ESC again, or an intermediate byte (0x20 to 0x2F): still open
        break;
    case State::Csi:
        if (isFinal(byte)) {
            state_ = State::Text;
            if (complete_ && keys != nullptr) {
                keys->doorSequence(parameters_, c);
            }
            if (!ansiSys_) {
                break;
            }
            if (!held_.empty()) {
                // ESC [ = 7 h and l are ESC [ ? 7 h and l; another stays as it came.
                if (isLineWrap(held_) && (c == 'h' || c == 'l')) {
                    held_[0] = '?';
                }
                release(out);
                *run = p - 1;
            } else if (c == 'J' && parameters_.size() == 1 && parameters_[0] == '2') {
                put(*run, p, out);
                out->append(kHome);
                *run = p;
            }
        } else if (c == kEscape) {
            state_ = State::Escape; // a new sequence
        } else if (byte >= 0x20 && byte <= 0x3F && parameters_.size() < kMaxParameters) {
            parameters_ += c;
            if (ansiSys_ && c == '=' && parameters_.size() == 1) {
                put(*run, p - 1, out);
                held_ = "=";
                *run = p;
            } else if (!held_.empty()) {
                held_ += c;
                *run = p;
                if (!isLineWrap(held_)) {
                    release(out); // no sequence ANSI.SYS spells its own way
                }
            }
        } else {
            complete_ = false; // a control inside, or too long: no query, no mode
        }
        break;
    case State::String:
        state_ = byte == 0x07 ? State::Text : c == kEscape ? State::StringEscape : State::String;
        break;
    case State::StringEscape: // ESC \ is ST; ESC and anything else starts anew
        state_ = State::Escape;
        if (c == '\\') {
            state_ = State::Text;
        } else {
            step(c, p, run, out, keys);
        }
        break;
    }
}
