// The door's output, walked once on its way to the caller: every byte
// translated as the caller's terminal needs it, the escape sequences
// followed (so that the launcher's own text goes in only between two of
// them), what DOS's ANSI.SYS does differently made right, and each control
// sequence (ESC [ parameters final) told to the caller's keys, which follow
// the door's queries and modes. One pass: text runs up to the next ESC are
// found with memchr and translated in one go, and only the bytes of a
// sequence are looked at one by one.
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
    void put(const char* from, const char* to, std::string* out) const;
    // One byte of a sequence; *run is where the bytes not appended yet
    // start, p the byte after c.
    void step(char c, const char* p, const char** run, std::string* out, CallerKeys* keys);
    void release(std::string* out);

    DoorCharset charset_;
    bool ansiSys_;
    State state_ = State::Text;
    std::string parameters_; // of the open control sequence, cut short
    bool complete_ = true;   // ... every byte of it a parameter byte, none cut
    std::string held_;       // ANSI.SYS's '=' and what follows, until it is known
};
