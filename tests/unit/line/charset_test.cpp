/*
 * Checks both directions between a CP437 door and a UTF-8 caller. Door bytes become glyphs through
 * cp437ToUtf8 and doorToCaller, while Utf8Decoder turns what the caller types back into single
 * CP437 bytes, keeping a half-read character from one feed to the next.
 */
#include "line/charset.h"

#include <gtest/gtest.h>

namespace {

// One decoder serves all the reads, so a character cut between two of them can still be completed.
std::string fromCaller(std::initializer_list<std::string_view> reads) {
    Utf8Decoder decoder;
    std::string out;
    for (std::string_view read : reads) {
        decoder.feed(read, &out);
    }
    return out;
}

TEST(Cp437ToUtf8, KeptControlsAndAsciiPassAndTheRestAreGlyphs) {
    for (int kept : {0x00, 0x07, 0x08, 0x09, 0x0A, 0x0C, 0x0D, 0x1B, 0x11, 0x13}) {
        // The expected string is built with a length because 0x00 as a C string would be empty.
        EXPECT_EQ(cp437ToUtf8(static_cast<unsigned char>(kept)),
                  std::string(1, static_cast<char>(kept)))
            << kept;
    }
    const struct {
        unsigned char byte;
        const char* glyph;
    } kCases[] = {
        {0x01, "\u263A"}, {0x0E, "\u266B"}, {0x1A, "\u2192"}, {0x7F, "\u2302"},
        {0x41, "A"},      {0x5B, "["},      {0xB3, "\u2502"}, {0xC4, "\u2500"},
        {0xDA, "\u250C"}, {0x82, "\u00E9"}, {0xE1, "\u00DF"}, {0xFF, "\u00A0"},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(cp437ToUtf8(c.byte), c.glyph) << int(c.byte);
    }
}

TEST(Cp437ToUtf8, AnEscapeSequencePassesUnchanged) {
    std::string out;
    doorToCaller("\x1b[1;37;44m\xC9\xCD\xBB\x1b[0m\r\n", &out);
    EXPECT_EQ(out, "\x1b[1;37;44m\u2554\u2550\u2557\x1b[0m\r\n");
}

TEST(Utf8Decoder, EveryGlyphTypedIsItsByte) {
    // The counter is an int, as an unsigned char would wrap from 0xFF to 0 and the loop never end.
    // The round trip also shows that no two high bytes share a glyph.
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        const std::string_view glyph = cp437ToUtf8(static_cast<unsigned char>(byte));
        EXPECT_EQ(fromCaller({glyph}), std::string(1, static_cast<char>(byte))) << byte;
    }
}

TEST(Utf8Decoder, ASequenceCutAtEveryPlaceAcrossTwoReads) {
    // Characters of two, three, three and four bytes; the last two have no CP437 byte, so a cut
    // must not change their single question mark. Cuts at 0 and at the full size make one read
    // empty.
    for (const std::string typed : {"\u00E9", "\u2500", "\u20AC", "\U0001F600"}) {
        const std::string whole = fromCaller({typed});
        for (std::size_t cut = 0; cut <= typed.size(); ++cut) {
            EXPECT_EQ(fromCaller({std::string_view(typed).substr(0, cut),
                                  std::string_view(typed).substr(cut)}),
                      whole)
                << typed << " cut at " << cut;
        }
    }
}

TEST(Utf8Decoder, UnmappableIsAQuestionMarkAndBrokenIsDropped) {
    // A question mark stands for a whole character, not a byte: the three bytes of the euro sign
    // give one. Broken input gives nothing, yet the letter that cuts a sequence short is kept.
    const struct {
        const char* typed;
        const char* door;
    } kCases[] = {
        {"caf\u00E9", "caf\x82"}, // in CP437
        {"\u20AC5", "?5"},        // the euro sign is not
        {"\U0001F600!", "?!"},    // nor is an emoji
        {"a\xE2\x82"
         "b",
         "ab"},                                   // a sequence cut short by a letter
        {"\x80x", "x"},                           // a stray continuation byte
        {"\xC0\xAF", ""},                         // an overlong "/"
        {"\xED\xA0\x80z", "z"},                   // a surrogate
        {"\xFF\xFEok", "ok"},                     // bytes UTF-8 never has
        {"\r\x1b[A\x03\x1a", "\r\x1b[A\x03\x1a"}, // controls and keys as typed
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(fromCaller({c.typed}), c.door) << c.typed;
    }
}

} // namespace
