// Characters between a door that speaks CP437 (the PC's code page, which
// nearly every classic door and ANSI screen is written in) and a caller's
// UTF-8 terminal.
#pragma once

#include <array>
#include <cstring>
#include <string>
#include <string_view>

// A door's byte as the caller's terminal shows it: CP437's glyph in UTF-8
// for 0x80 to 0xFF, 0x7F and the C0 codes, except the controls a door means
// as such (NUL, BEL, BS, TAB, LF, FF, CR, ESC, DC1, DC3), which pass as they
// are, as does the rest of ASCII, so that escape sequences pass unchanged.
std::string_view cp437ToUtf8(unsigned char byte);

// Appends the caller's view of a door's output to *out.
void doorToCaller(std::string_view in, std::string* out);

// The caller's view of every byte, for the loop that translates a door's
// output as it walks it: up to three bytes and their count, so that
// translating a byte is one copy of four bytes and an advance.
struct CallerGlyph {
    char bytes[3];
    unsigned char size;
};
static_assert(sizeof(CallerGlyph) == 4, "a glyph is one four-byte copy");
extern const std::array<CallerGlyph, 256> kCallerGlyphs;

// Writes byte's glyph at *at and moves past it. Four bytes are written: the
// next glyph, or whoever ends the text, takes back what is past its bytes.
inline void putGlyph(char byte, char** at) {
    const CallerGlyph& glyph = kCallerGlyphs[static_cast<unsigned char>(byte)];
    std::memcpy(*at, &glyph, sizeof glyph);
    *at += glyph.size;
}

// The caller's UTF-8 as the door's CP437: a character CP437 has becomes its
// byte, one it lacks becomes '?', a broken sequence is dropped, never passed
// on raw. A sequence cut between two reads is completed by the next.
class Utf8Decoder {
public:
    void feed(std::string_view in, std::string* out);

private:
    void start(char32_t bits, int needed, char32_t least);
    char32_t code_ = 0;
    char32_t least_ = 0; // the least code point of the open sequence's length
    int needed_ = 0;     // continuation bytes still to come
};
