#include "line/ansi_sys.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(AnsiSys, EachDifferenceIsMadeRightAtEveryCut) {
    const struct {
        std::string door, caller;
    } kCases[] = {
        {"\x1b[2J", "\x1b[2J\x1b[H"},
        {"a\x1b[2Jb", "a\x1b[2J\x1b[Hb"},
        {"\x1b[=7h\x1b[=7l", "\x1b[?7h\x1b[?7l"},
        // What the table does not name passes as it came.
        {"\x1b[J\x1b[1J\x1b[0;1;33m\x1b[H", "\x1b[J\x1b[1J\x1b[0;1;33m\x1b[H"},
        {"\x1b[22J\x1b[2K", "\x1b[22J\x1b[2K"},
        {"\x1b\x1b[2J", "\x1b\x1b[2J\x1b[H"}, // a lone ESC before one
        {"\x1b[=7x", "\x1b[=7x"},
        {"\xc9\xcd\xbb", "\xc9\xcd\xbb"},
    };
    for (const auto& c : kCases) {
        for (std::size_t cut = 0; cut <= c.door.size(); ++cut) {
            AnsiSys screen;
            std::string out;
            screen.feed(std::string_view(c.door).substr(0, cut), &out);
            screen.feed(std::string_view(c.door).substr(cut), &out);
            screen.flush(&out);
            EXPECT_EQ(out, c.caller) << "cut at " << cut;
        }
    }
}

TEST(AnsiSys, AnOpenSequenceIsHeldUntilFlushed) {
    AnsiSys screen;
    std::string out;
    screen.feed("ab\x1b[2", &out);
    EXPECT_EQ(out, "ab");
    screen.flush(&out);
    EXPECT_EQ(out, "ab\x1b[2");
}

} // namespace
