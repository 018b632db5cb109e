// Which of the caller's bytes are the caller's own keys, for the idle limit:
// the answers a door asks the caller's terminal for (a cursor position after
// ESC[6n, device attributes after ESC[c or ESC[>c, a status after ESC[5n)
// and the focus and mouse reports a door turned on come by themselves, and
// would keep a caller who walked away on the line for ever. The caller's
// bytes are followed here and the door's on their way out (DoorOutput),
// byte by byte, so a query or an answer may be split anywhere.
#pragma once

#include <string>
#include <string_view>

class CallerKeys {
public:
    // A control sequence of the door's output (ESC [ parameters final), as
    // the door's output finds it on its way to the caller: its queries and
    // modes.
    void doorSequence(std::string_view parameters, char final);
    // The caller's bytes on their way to the door: true when any of them is
    // a key of the caller's own, not an answer the door asked for.
    bool fromCaller(std::string_view bytes);

private:
    // One side's ANSI control sequence: ESC [ parameters final.
    struct Sequence {
        enum class State { Text, Escape, Csi, MouseBytes };
        State state = State::Text;
        std::string parameters; // the parameter and intermediate bytes, cut short
        int mouseBytesLeft = 0;
    };
    bool isAnswer(std::string_view parameters, char final);

    Sequence caller_;
    int positionQueries_ = 0; // answers the caller's terminal owes
    int statusQueries_ = 0;
    int attributeQueries_ = 0;
    int secondaryQueries_ = 0;
    bool focusReports_ = false;
    bool mouseReports_ = false;
};
