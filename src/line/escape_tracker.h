// Where a door's output stands among ANSI escape sequences, so that the
// launcher's own text (a time warning) goes in only between two of them,
// never inside one.
#pragma once

class EscapeTracker {
public:
    void feed(char c);
    // True when the bytes so far end outside any escape sequence.
    bool between() const { return state_ == State::Text; }

private:
    enum class State { Text, Escape, Csi, String, StringEscape };
    State state_ = State::Text;
};
