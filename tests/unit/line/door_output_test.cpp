#include "line/door_output.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace {

// The door's output fed in two reads, cut at every byte, then what is held
// given up: the caller gets the same whatever the cut.
std::string fedCutAt(DoorOutput output, std::string_view door, std::size_t cut) {
    std::string out;
    (void)output.feed(door.substr(0, cut), &out, nullptr);
    (void)output.feed(door.substr(cut), &out, nullptr);
    output.cancel(&out);
    return out;
}

TEST(DoorOutput, AnsiSysDifferencesAreMadeRightAtEveryCut) {
    const struct {
        std::string door, caller;
    } kCases[] = {
        {"\x1b[2J", "\x1b[2J\x1b[H"},
        {"a\x1b[2Jb", "a\x1b[2J\x1b[Hb"},
        {"\x1b[=7h\x1b[=7l", "\x1b[?7h\x1b[?7l"},
        // What ANSI.SYS spells as a modern terminal does passes as it came.
        {"\x1b[J\x1b[1J\x1b[0;1;33m\x1b[H", "\x1b[J\x1b[1J\x1b[0;1;33m\x1b[H"},
        {"\x1b[22J\x1b[2K\x1b[2;1J", "\x1b[22J\x1b[2K\x1b[2;1J"},
        {"\x1b\x1b[2J", "\x1b\x1b[2J\x1b[H"}, // a lone ESC before one
        {"\x1b[=7x\x1b[=71h\x1b[=5h", "\x1b[=7x\x1b[=71h\x1b[=5h"},
        {"\x1b[=\x1b[=7h", "\x1b[=\x1b[?7h"}, // one broken off by the next
        {"\x1b[=7\x18x", "\x1b[=7\x18x"},     // or cancelled
        {"\x1b[=\x01\x02"
         "7lc",
         "\x1b[=\x01\x02"
         "7lc"}, // controls inside keep their place
        {"\xc9\xcd\xbb", "\xc9\xcd\xbb"},
    };
    for (const auto& c : kCases) {
        for (std::size_t cut = 0; cut <= c.door.size(); ++cut) {
            EXPECT_EQ(fedCutAt(DoorOutput(DoorCharset::Same, true), c.door, cut), c.caller)
                << "cut at " << cut;
        }
    }
    // A door that draws for a modern terminal keeps every byte.
    EXPECT_EQ(fedCutAt(DoorOutput(DoorCharset::Same, false), "\x1b[2J\x1b[=7h", 3),
              "\x1b[2J\x1b[=7h");
}

TEST(DoorOutput, TextIsTranslatedAndSequencesPassInTheSameWalk) {
    const std::string door = "\x1b[1;37;44m\xc9\xcd\xbb\x1b[0m caller\x1b[2J\x07";
    const std::string caller = "\x1b[1;37;44m\xe2\x95\x94\xe2\x95\x90\xe2\x95\x97\x1b[0m caller"
                               "\x1b[2J\x1b[H\x07";
    for (std::size_t cut = 0; cut <= door.size(); ++cut) {
        EXPECT_EQ(fedCutAt(DoorOutput(DoorCharset::Cp437, true), door, cut), caller) << cut;
    }
}

TEST(DoorOutput, ASequenceWaitingForItsEndIsHeldOnlyForAnsiSys) {
    DoorOutput output(DoorCharset::Same, true);
    std::string out;
    (void)output.feed("ab\x1b[=7", &out, nullptr);
    EXPECT_EQ(out, "ab\x1b[");
    output.cancel(&out);
    EXPECT_EQ(out, "ab\x1b[=7");
    EXPECT_TRUE(output.between());
}

// The first place in chunk from which text may go in: 0 when the output is
// between sequences already, else just after the byte that ends the open
// one; chunk.size() + 1 when it stays open.
TEST(DoorOutput, TextGoesInOnlyBetweenSequences) {
    const struct {
        const char* before; // output already seen
        const char* chunk;
        std::size_t place;
    } kCases[] = {
        {"", "hello", 0},
        {"", "\x1b[1;3", 0},          // before the sequence starts
        {"\x1b", "[1;3", 5},          // left open
        {"\x1b[1;3", "1mX", 2},       // ends with its final byte
        {"\x1b", "7Z", 1},            // ESC 7, a two-byte sequence
        {"\x1b(", "BZ", 1},           // an intermediate byte, then the final
        {"\x1b]0;title", "\x07!", 1}, // OSC ends at BEL
        {"\x1b]0;t", "\x1b\\!", 2},   // or at ST
        {"\x1b[12", "\x18Z", 1},      // CAN cancels it
        {"\x1b]0;t\x1b", "[2J", 3},   // ESC inside a string starts a new sequence
        {"\x1b[1", "\x1b[2mZ", 4},    // ... and inside a control sequence
    };
    for (const auto& c : kCases) {
        DoorOutput output(DoorCharset::Same, false);
        std::string out;
        (void)output.feed(c.before, &out, nullptr);
        const std::string_view chunk = c.chunk;
        std::size_t place = chunk.size() + 1;
        if (output.between()) {
            place = 0;
        } else {
            const std::size_t taken = output.feed(chunk, &out, nullptr, true);
            if (output.between()) {
                place = taken;
            }
        }
        EXPECT_EQ(place, c.place) << c.before << "|" << c.chunk;
    }
}

} // namespace
