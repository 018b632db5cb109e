/*
 * Checks where a launcher's message lands in a door's output: straight after it when no escape
 * sequence is open, otherwise once the sequence ends or a limit on time or bytes runs out.
 * fromDoor, say and release append to the same string, so its order is what the caller sees. Time
 * is passed in by hand, so no test sleeps.
 */
#include "line/caller_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const LineClock::time_point kStart{};

LineClock::time_point at(int ms) {
    return kStart + std::chrono::milliseconds(ms);
}

// An array and not a pointer, so that sizeof kWarning - 1 gives its five bytes without the closing
// NUL.
constexpr char kWarning[] = "\r\n!\r\n";

TEST(CallerText, TheLaunchersTextGoesBetweenSequences) {
    const struct {
        const char* before; // the door's output before the text is due
        const char* after;  // its next output, 100 ms later
        const char* out;    // what the caller gets of all three
    } kCases[] = {
        {"hello", "world", "hello\r\n!\r\nworld"},
        {"\x1b[3", "1mRED", "\x1b[31m\r\n!\r\nRED"}, // a sequence split across writes
        {"\x1b[3", "1m", "\x1b[31m\r\n!\r\n"},       // its end alone: the text comes with it
        {"\x1b]0;title",
         "\x07"
         "A",
         "\x1b]0;title\x07\r\n!\r\nA"},
    };
    for (const auto& c : kCases) {
        CallerText text(DoorCharset::Same, DoorScreen::Modern, true);
        std::string out;
        text.fromDoor(c.before, &out, at(0));
        text.say(kWarning, &out, at(0));
        // 100 ms is inside the 300 ms hold, so an open sequence ends by its own bytes here and is
        // not cancelled.
        text.fromDoor(c.after, &out, at(100));
        EXPECT_EQ(out, c.out) << c.before << "|" << c.after;
        EXPECT_EQ(text.deadline(), std::nullopt);
    }
}

TEST(CallerText, AnOpenSequenceHoldsTheTextOnlyForAMoment) {
    CallerText text(DoorCharset::Same, DoorScreen::Modern, true);
    std::string out;
    text.fromDoor("\x1b[", &out, at(0));
    text.say(kWarning, &out, at(50));
    // The 300 ms count from say() at 50, not from the ESC at 0.
    EXPECT_EQ(text.deadline(), at(350));
    text.release(&out, at(349));
    EXPECT_EQ(out, "\x1b[");
    text.release(&out, at(350));
    // The CAN byte (0x18) ends the open sequence in the caller's terminal, which would otherwise
    // read the text as part of it.
    EXPECT_EQ(out, std::string("\x1b[\x18") + kWarning) << "cancelled, then the text";
    text.fromDoor("1mX", &out, at(400));
    EXPECT_EQ(out, std::string("\x1b[\x18") + kWarning + "1mX");
}

TEST(CallerText, AnOpenSequenceHoldsTheTextOnlyForAFewBytes) {
    CallerText text(DoorCharset::Same, DoorScreen::Modern, true);
    std::string out;
    text.fromDoor("\x1b]0;", &out, at(0)); // a string sequence, never ended
    text.say(kWarning, &out, at(0));
    const std::string title(1000, 't');
    text.fromDoor(title, &out, at(1));
    const std::size_t cancel = out.find('\x18');
    ASSERT_NE(cancel, std::string::npos);
    // Four bytes open the sequence, then 256 of the title pass before the hold is given up.
    EXPECT_EQ(cancel, 4 + 256u);
    EXPECT_EQ(out.substr(cancel + 1, sizeof kWarning - 1), kWarning);
    EXPECT_EQ(out.size(), 4 + 1000 + 1 + sizeof kWarning - 1) << "no byte of the door's lost";
}

TEST(CallerText, TranslatesAroundTheText) {
    CallerText text(DoorCharset::Cp437, DoorScreen::Modern, true);
    std::string out;
    text.fromDoor("\xc9\x1b[3", &out, at(0));
    text.say(kWarning, &out, at(0));
    text.fromDoor("1m\xcd", &out, at(10));
    EXPECT_EQ(out, "\xe2\x95\x94\x1b[31m\r\n!\r\n\xe2\x95\x90");
}

} // namespace
