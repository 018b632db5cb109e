#include "line/caller_keys.h"

#include "line/door_output.h"

#include <gtest/gtest.h>

namespace {

// The caller's keys with the door's output on its way to the caller, as
// the relay passes it.
struct Line {
    CallerKeys keys;
    DoorOutput output{DoorCharset::Same, false};
    void fromDoor(std::string_view bytes) {
        std::string ignored;
        (void)output.feed(bytes, &ignored, &keys);
    }
};

TEST(CallerKeys, AnswersTheDoorAskedForAreNoKeys) {
    const struct {
        const char* door;   // the door's output first
        const char* caller; // then the caller's bytes
        bool key;
    } kCases[] = {
        {"", "a", true},
        {"", "\x1b[A", true},              // an arrow key
        {"", "\x1bOP", true},              // F1
        {"", "\x1b", false},               // a lone ESC: open until its next byte
        {"\x1b[6n", "\x1b[12;40R", false}, // the cursor position asked for
        {"", "\x1b[12;40R", true},         // unasked: xterm's Shift+F3 is such
        {"\x1b[6n", "\x1b[12;40Rx", true}, // an answer and a key
        {"\x1b[6n\x1b[6n", "\x1b[1;1R\x1b[1;1R", false},
        {"\x1b[6n", "\x1b[1;1R\x1b[1;1R", true},                   // one answer too many
        {"\x1b[5n", "\x1b[0n", false},                             // status
        {"\x1b[c", "\x1b[?1;2c", false},                           // device attributes
        {"\x1b[>c", "\x1b[>41;330;0c", false},                     // secondary attributes
        {"\x1b[c", "\x1b[>41;330;0c", true},                       // not the one asked for
        {"\x1b[?1004h", "\x1b[I\x1b[O", false},                    // focus reports turned on
        {"\x1b[?1004h\x1b[?1004l", "\x1b[I", true},                // and off again
        {"\x1b[?1000;1006h", "\x1b[<0;10;5M\x1b[<0;10;5m", false}, // SGR mouse
        {"\x1b[?1000h", "\x1b[M !!", false},                       // X10 mouse: three bytes follow
        {"", "\x1b[<0;10;5M", true},   // a mouse report nobody turned on
        {"\x1b[6", "\x1b[1;1R", true}, // the query is not complete
    };
    for (const auto& c : kCases) {
        Line line;
        line.fromDoor(c.door);
        EXPECT_EQ(line.keys.fromCaller(c.caller), c.key) << c.door << " | " << c.caller;
    }
}

TEST(CallerKeys, ASplitQueryOrAnswerMatchesAtAnyByte) {
    const std::string query = "\x1b[6n";
    const std::string answer = "\x1b[24;80R";
    for (std::size_t cut = 0; cut <= query.size(); ++cut) {
        for (std::size_t answerCut = 0; answerCut <= answer.size(); ++answerCut) {
            Line line;
            line.fromDoor(query.substr(0, cut));
            line.fromDoor(query.substr(cut));
            bool key = line.keys.fromCaller(answer.substr(0, answerCut));
            key = line.keys.fromCaller(answer.substr(answerCut)) || key;
            EXPECT_FALSE(key) << cut << " " << answerCut;
        }
    }
}

} // namespace
