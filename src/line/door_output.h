// The door's output, walked once on its way to the caller: every byte
// translated as the caller's terminal needs it, the escape sequences
// followed (so that the launcher's own text goes in only between two of
// them), what DOS's ANSI.SYS does differently made right, and each control
// sequence (ESC [ parameters final) told to the caller's keys, which follow
// the door's queries and modes. One pass: text up to the next ESC is
// translated as it is looked for (or found with memchr where nothing is
// translated), a sequence's parameters are taken in one run, and its other
// bytes are looked at one by one.
#pragma once

#include "line/caller_keys.h"

#include <cstddef>
#include <string>
#include <string_view>

enum class DoorCharset { Same, Cp437 }; // Cp437: the door CP437, the caller UTF-8

class DoorOutput {
public:
    // ansiSys: the door draws for ANSI.SYS: its clear screen also homes the
    // cursor, and it spells line wrap's private mode with '=' for '?'.
    DoorOutput(DoorCharset charset, bool ansiSys) : charset_(charset), ansiSys_(ansiSys) {}

    // Appends bytes to *out as the caller gets them and tells keys (when
    // not null) of each control sequence; returns how many bytes it took:
    // all of them, or with untilBetween, up to and with the byte that ends
    // the open sequence (0 when none is open).
    std::size_t feed(std::string_view bytes, std::string* out, CallerKeys* keys,
                     bool untilBetween = false);
    // True when the bytes so far end outside any escape sequence.
    bool between() const { return state_ == State::Text; }
    // The open sequence is over for the caller's terminal (the launcher
    // sent CAN): what was held back is appended as it came.
    void cancel(std::string* out);

private:
    enum class State { Text, Escape, Csi, String, StringEscape };
    struct Cursor;
    // One byte of a sequence; *run is where the bytes not written yet
    // start, p the byte after c.
    void step(char c, const char* p, const char** run, Cursor& to, CallerKeys* keys);
    void release(Cursor& to);

    DoorCharset charset_;
    bool ansiSys_;
    State state_ = State::Text;
    // The open control sequence's parameters, in place (no allocation, no
    // call a byte), and whether every byte of it was a parameter byte and
    // none was cut.
    static constexpr std::size_t kMaxParameters = 32; // enough for any query or mode
    char parameters_[kMaxParameters] = {};
    std::size_t parameterCount_ = 0;
    bool complete_ = true;
    std::string_view parameters() const { return {parameters_, parameterCount_}; }
    std::string held_; // ANSI.SYS's '=' and what follows, until it is known
};
