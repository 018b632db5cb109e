// Where a door's output stands among ANSI escape sequences, so that the
// launcher's own text (a time warning) goes in only between two of them,
// never inside one.
#pragma once

#include <cstddef>
#include <string_view>

class EscapeTracker {
public:
    void feed(char c);
    // True when the bytes so far end outside any escape sequence.
    bool between() const { return state_ == State::Text; }
    // The first place in chunk, fed as it goes, from which text may go in:
    // 0 when the output is between sequences already, else just after the
    // byte that ends the open one; chunk.size() + 1 when it stays open. Feeds
    // the whole chunk.
    std::size_t firstPlaceBetween(std::string_view chunk);

private:
    enum class State { Text, Escape, Csi, String, StringEscape };
    State state_ = State::Text;
};
