#include "line/door_output.h"

#include "line/charset.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr char kEscape = '\x1b';
// ANSI.SYS's clear screen also homes the cursor; ECMA-48's leaves it.
constexpr std::string_view kHome = "\x1b[H";
// Beyond three bytes a byte: what was held from the read before, and the
// fourth byte of the last glyph's copy.
constexpr std::size_t kSlack = 8;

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

// ANSI.SYS's line wrap parameters, "=7".
bool isLineWrap(std::string_view parameters) {
    return parameters.size() == 2 && parameters[0] == '=' && parameters[1] == '7';
}

} // namespace

// Where the bytes for the caller go during one feed: straight into the
// output string, which is made large enough first.
struct DoorOutput::Cursor {
    char* at;
    void copy(const char* from, const char* to, DoorCharset charset) {
        if (charset == DoorCharset::Same) {
            std::memcpy(at, from, static_cast<std::size_t>(to - from));
            at += to - from;
            return;
        }
        for (; from < to; ++from) {
            putGlyph(*from, &at);
        }
    }
    void raw(std::string_view bytes) { // ASCII, the same in both character sets
        std::memcpy(at, bytes.data(), bytes.size());
        at += bytes.size();
    }
};

void DoorOutput::cancel(std::string* out) {
    out->append(held_);
    held_.clear();
    state_ = State::Text;
}

void DoorOutput::release(Cursor& to) {
    to.raw(held_);
    held_.clear();
}

std::size_t DoorOutput::feed(std::string_view bytes, std::string* out, CallerKeys* keys,
                             bool untilBetween) {
    const std::size_t start = out->size();
    out->resize(start + 3 * bytes.size() + kSlack);
    Cursor to{out->data() + start};
    const char* const begin = bytes.data();
    const char* const end = begin + bytes.size();
    const char* p = begin;
    const char* run = begin; // bytes of a sequence not written yet, taken as they came
    while (p < end) {
        if (state_ == State::Text) {
            if (untilBetween) {
                break;
            }
            to.copy(run, p, charset_);
            // Text up to the next ESC in one walk, translated on the way.
            if (charset_ == DoorCharset::Same) {
                const void* escape = std::memchr(p, kEscape, static_cast<std::size_t>(end - p));
                const char* stop = escape == nullptr ? end : static_cast<const char*>(escape);
                to.copy(p, stop, charset_);
                p = stop;
            } else {
                for (; p < end && *p != kEscape; ++p) {
                    putGlyph(*p, &to.at);
                }
            }
            run = p;
            if (p == end) {
                break;
            }
            ++p; // the ESC, written with its sequence
            state_ = State::Escape;
            if (p < end && *p == '[') {
                // The usual sequence, ESC [, without a step of its own.
                ++p;
                state_ = State::Csi;
                parameterCount_ = 0;
                complete_ = true;
            }
            continue;
        }
        if (state_ == State::Csi && held_.empty()) {
            // A control sequence's parameters (digits, ';' and the like) in
            // one go; ANSI.SYS's '=' and the final byte one by one.
            const char* q = p;
            while (q < end && isParameter(*q) && !(ansiSys_ && *q == '=')) {
                ++q;
            }
            const std::size_t room = kMaxParameters - parameterCount_;
            const auto count = static_cast<std::size_t>(q - p);
            const std::size_t kept = std::min(count, room);
            std::memcpy(parameters_ + parameterCount_, p, kept);
            parameterCount_ += kept;
            complete_ = complete_ && count <= room;
            p = q;
            if (p == end) {
                break;
            }
        }
        const char c = *p++;
        step(c, p, &run, to, keys);
    }
    to.copy(run, p, charset_);
    out->resize(static_cast<std::size_t>(to.at - out->data()));
    return static_cast<std::size_t>(p - begin);
}

void DoorOutput::step(char c, const char* p, const char** run, Cursor& to, CallerKeys* keys) {
    const auto byte = static_cast<unsigned char>(c);
    if (!held_.empty() && !isParameter(c) && !isFinal(byte)) {
        // Not a sequence ANSI.SYS spells its own way (a control inside, or
        // broken off): as it came, in order. What is held is just before c.
        release(to);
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
            parameterCount_ = 0;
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
                keys->doorSequence(parameters(), c);
            }
            if (!ansiSys_) {
                break;
            }
            if (!held_.empty()) {
                // ESC [ = 7 h and l are ESC [ ? 7 h and l; another stays as it came.
                if (isLineWrap(held_) && (c == 'h' || c == 'l')) {
                    held_[0] = '?';
                }
                release(to);
                *run = p - 1;
            } else if (c == 'J' && parameterCount_ == 1 && parameters_[0] == '2') {
                to.copy(*run, p, charset_);
                to.raw(kHome);
                *run = p;
            }
        } else if (c == kEscape) {
            state_ = State::Escape; // a new sequence
        } else if (byte >= 0x20 && byte <= 0x3F && parameterCount_ < kMaxParameters) {
            parameters_[parameterCount_++] = c;
            if (ansiSys_ && c == '=' && parameterCount_ == 1) {
                to.copy(*run, p - 1, charset_);
                held_ = "=";
                *run = p;
            } else if (!held_.empty()) {
                held_ += c;
                *run = p;
                if (!isLineWrap(held_)) {
                    release(to); // no sequence ANSI.SYS spells its own way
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
            step(c, p, run, to, keys);
        }
        break;
    }
}
