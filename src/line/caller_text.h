// The door's output on its way to the caller, with the launcher's own text
// (a warning) put in between two escape sequences, never inside one.
#pragma once

#include "line/ansi_sys.h"
#include "line/escape_tracker.h"
#include "line/line_policy.h"

#include <optional>
#include <string>
#include <string_view>

enum class DoorCharset { Same, Cp437 }; // Cp437: the door CP437, the caller UTF-8
// AnsiSys: the door draws for DOS's ANSI.SYS, whose differences are made right.
enum class DoorScreen { Modern, AnsiSys };

class CallerText {
public:
    // track: the launcher may have something to say, so the door's escape
    // sequences are followed.
    CallerText(DoorCharset charset, DoorScreen screen, bool track);

    // Appends the door's bytes to *out as the caller is to get them, with
    // text held back put in at the first place between sequences.
    void fromDoor(std::string_view bytes, std::string* out, LineClock::time_point now);
    // Appends text to *out at once when the door's output is between
    // sequences, else holds it until it is, for a short bound.
    void say(std::string_view text, std::string* out, LineClock::time_point now);
    // Text held past its bound: the open sequence is cancelled (CAN) and the
    // text appended. With force, whatever the bound.
    void release(std::string* out, LineClock::time_point now, bool force = false);
    // When held text falls due, if any is held.
    std::optional<LineClock::time_point> deadline() const;

private:
    void translate(std::string_view bytes, std::string* out);
    void convert(std::string_view bytes, std::string* out) const;
    void cancelAndPut(std::string* out);

    DoorCharset charset_;
    bool ansiSys_;
    bool track_;
    AnsiSys screen_;
    std::string fixed_;
    EscapeTracker tracker_;
    std::string held_;
    LineClock::time_point heldSince_{};
    std::size_t heldBytes_ = 0; // door bytes passed while text was held
};
