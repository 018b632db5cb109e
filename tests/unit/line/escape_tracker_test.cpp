#include "line/escape_tracker.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string_view>

namespace {

// The first place in chunk from which text may go in: 0 when the output is
// between sequences already, else just after the byte that ends the open
// one; chunk.size() + 1 when it stays open.
std::size_t firstPlaceBetween(EscapeTracker& tracker, std::string_view chunk) {
    std::size_t place = tracker.between() ? 0 : chunk.size() + 1;
    for (std::size_t i = 0; i < chunk.size(); ++i) {
        tracker.feed(chunk[i]);
        if (place > chunk.size() && tracker.between()) {
            place = i + 1;
        }
    }
    return place;
}

TEST(EscapeTracker, TextGoesInOnlyBetweenSequences) {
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
    };
    for (const auto& c : kCases) {
        EscapeTracker tracker;
        for (const char* p = c.before; *p != '\0'; ++p) {
            tracker.feed(*p);
        }
        EXPECT_EQ(firstPlaceBetween(tracker, c.chunk), c.place) << c.before << "|" << c.chunk;
    }
}

} // namespace
