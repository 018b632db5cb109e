// What the launcher makes of a door before it starts anything: the command
// line, the interpreter and what it is given, or why the run is refused, in
// the launcher's own order. The launcher goes by it, and so does pcbsys
// preview.
#pragma once

#include "platform/shell_quote.h"

#include <string>
#include <string_view>

struct DoorPlan {
    enum class Refusal {
        None,
        DosProgram,    // a DOS program, which the shell would read as a script
        TooLong,       // the command line passes the limit
        NoInterpreter, // COMSPEC unset, and no default
    };
    std::string commandLine; // the door and its parameters, as measured
    std::string interpreter; // COMSPEC, or the platform's default
    Refusal refusal = Refusal::None;
    std::string why; // the refusal as a line's end: "the command line is longer than ..."
};

// The plan for door (a path that exists, or as typed) with parameters
// (blank-separated words after it). A catalogue's door, which has words of
// its own, is not a door line's command and has no limit on its length.
DoorPlan planDoor(const std::string& door, std::string_view parameters,
                  const platform::Words& ownWords = {});

// True when door's name ends .EXE, .COM or .BAT and its first bytes are no
// program or script of a POSIX system.
bool isDosProgram(const std::string& door);
