// The door's output on its way to the caller, with the launcher's own text
// (a warning) put in between two escape sequences, never inside one.
#pragma once

#include "line/door_output.h"
#include "line/line_policy.h"

#include <optional>
#include <string>
#include <string_view>

// AnsiSys: the door draws for DOS's ANSI.SYS, whose differences are made right.
enum class DoorScreen { Modern, AnsiSys };

class CallerText {
public:
    // track: the launcher may have something to say, so the door's escape
    // sequences are followed.
    CallerText(DoorCharset charset, DoorScreen screen, bool track);

    // Appends the door's bytes to *out as the caller is to get them, with
    // text held back put in at the first place between sequences; keys
    // (when not null) follow the door's queries and modes on the way.
    void fromDoor(std::string_view bytes, std::string* out, LineClock::time_point now,
                  CallerKeys* keys = nullptr);
    // Appends text to *out at once when the door's output is between
    // sequences, else holds it until it is, for a short bound.
    void say(std::string_view text, std::string* out, LineClock::time_point now);
    // Text held past its bound: the open sequence is cancelled (CAN) and the
    // text appended. With force, whatever the bound.
    void release(std::string* out, LineClock::time_point now, bool force = false);
    // When held text falls due, if any is held.
    std::optional<LineClock::time_point> deadline() const;

private:
    void cancelAndPut(std::string* out);

    bool track_;
    DoorOutput output_;
    std::string held_;
    LineClock::time_point heldSince_{};
    std::size_t heldBytes_ = 0; // door bytes passed while text was held
};
