// A door's command as a door's entry writes it: its words, the placeholders
// in them and where its error output goes. Every run takes these, from a
// door line (none of them) or from a catalogue's entry.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Where a door's error output goes: the caller's screen (as a door line
// always had it), the run's log, or nowhere.
enum class DoorErrors { Screen, Log, Null };

// The values a command's placeholders take; an empty one is left as it is
// written until the run knows it (the socket, the terminal's size).
struct Placeholders {
    std::string node, nodedir, dropfile, minutes, rows, cols, socket, firstname;
};

// word with each placeholder replaced by its value (inserted as it is: it
// never splits the word).
[[nodiscard]] std::string expandPlaceholders(std::string_view word, const Placeholders& values);

// The words of a command value: blanks separate, double quotes keep blanks
// in a word; "" or what is wrong (an unclosed quote).
[[nodiscard]] std::string splitCommand(std::string_view text, std::vector<std::string>* words);

// "" when every "{" of word opens a known placeholder; else which does not,
// with the list of them.
[[nodiscard]] std::string placeholderProblem(std::string_view word);
