// Which of the caller's bytes are the caller's own keys, for the idle limit:
// the answers a door asks the caller's terminal for (a cursor position after
// ESC[6n, device attributes after ESC[c or ESC[>c, a status after ESC[5n)
// and the focus and mouse reports a door turned on come by themselves, and
// would keep a caller who walked away on the line for ever. Both directions
// are followed byte by byte, so a query or an answer may be split anywhere.
#pragma once

#include <string>
#include <string_view>

class CallerKeys {
public:
    // The door's output on its way to the caller: its queries and modes.
    void fromDoor(std::string_view bytes);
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
    void doorSequence(std::string_view parameters, char final);
    bool isAnswer(std::string_view parameters, char final);

    Sequence door_;
    Sequence caller_;
    int positionQueries_ = 0; // answers the caller's terminal owes
    int statusQueries_ = 0;
    int attributeQueries_ = 0;
    int secondaryQueries_ = 0;
    bool focusReports_ = false;
    bool mouseReports_ = false;
};
