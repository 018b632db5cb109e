#include "line/charset.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// CP437's glyph for every byte, as UTF-8: the graphics of the PC's screen
// font, the C0 codes and 0x7F included.
constexpr const char* kGlyphs[256] = {
    "\x00",         "\xe2\x98\xba", "\xe2\x98\xbb", "\xe2\x99\xa5", "\xe2\x99\xa6", "\xe2\x99\xa3",
    "\xe2\x99\xa0", "\xe2\x80\xa2", "\xe2\x97\x98", "\xe2\x97\x8b", "\xe2\x97\x99", "\xe2\x99\x82",
    "\xe2\x99\x80", "\xe2\x99\xaa", "\xe2\x99\xab", "\xe2\x98\xbc", "\xe2\x96\xba", "\xe2\x97\x84",
    "\xe2\x86\x95", "\xe2\x80\xbc", "\xc2\xb6",     "\xc2\xa7",     "\xe2\x96\xac", "\xe2\x86\xa8",
    "\xe2\x86\x91", "\xe2\x86\x93", "\xe2\x86\x92", "\xe2\x86\x90", "\xe2\x88\x9f", "\xe2\x86\x94",
    "\xe2\x96\xb2", "\xe2\x96\xbc", "\x20",         "\x21",         "\x22",         "\x23",
    "\x24",         "\x25",         "\x26",         "\x27",         "\x28",         "\x29",
    "\x2a",         "\x2b",         "\x2c",         "\x2d",         "\x2e",         "\x2f",
    "\x30",         "\x31",         "\x32",         "\x33",         "\x34",         "\x35",
    "\x36",         "\x37",         "\x38",         "\x39",         "\x3a",         "\x3b",
    "\x3c",         "\x3d",         "\x3e",         "\x3f",         "\x40",         "\x41",
    "\x42",         "\x43",         "\x44",         "\x45",         "\x46",         "\x47",
    "\x48",         "\x49",         "\x4a",         "\x4b",         "\x4c",         "\x4d",
    "\x4e",         "\x4f",         "\x50",         "\x51",         "\x52",         "\x53",
    "\x54",         "\x55",         "\x56",         "\x57",         "\x58",         "\x59",
    "\x5a",         "\x5b",         "\x5c",         "\x5d",         "\x5e",         "\x5f",
    "\x60",         "\x61",         "\x62",         "\x63",         "\x64",         "\x65",
    "\x66",         "\x67",         "\x68",         "\x69",         "\x6a",         "\x6b",
    "\x6c",         "\x6d",         "\x6e",         "\x6f",         "\x70",         "\x71",
    "\x72",         "\x73",         "\x74",         "\x75",         "\x76",         "\x77",
    "\x78",         "\x79",         "\x7a",         "\x7b",         "\x7c",         "\x7d",
    "\x7e",         "\xe2\x8c\x82", "\xc3\x87",     "\xc3\xbc",     "\xc3\xa9",     "\xc3\xa2",
    "\xc3\xa4",     "\xc3\xa0",     "\xc3\xa5",     "\xc3\xa7",     "\xc3\xaa",     "\xc3\xab",
    "\xc3\xa8",     "\xc3\xaf",     "\xc3\xae",     "\xc3\xac",     "\xc3\x84",     "\xc3\x85",
    "\xc3\x89",     "\xc3\xa6",     "\xc3\x86",     "\xc3\xb4",     "\xc3\xb6",     "\xc3\xb2",
    "\xc3\xbb",     "\xc3\xb9",     "\xc3\xbf",     "\xc3\x96",     "\xc3\x9c",     "\xc2\xa2",
    "\xc2\xa3",     "\xc2\xa5",     "\xe2\x82\xa7", "\xc6\x92",     "\xc3\xa1",     "\xc3\xad",
    "\xc3\xb3",     "\xc3\xba",     "\xc3\xb1",     "\xc3\x91",     "\xc2\xaa",     "\xc2\xba",
    "\xc2\xbf",     "\xe2\x8c\x90", "\xc2\xac",     "\xc2\xbd",     "\xc2\xbc",     "\xc2\xa1",
    "\xc2\xab",     "\xc2\xbb",     "\xe2\x96\x91", "\xe2\x96\x92", "\xe2\x96\x93", "\xe2\x94\x82",
    "\xe2\x94\xa4", "\xe2\x95\xa1", "\xe2\x95\xa2", "\xe2\x95\x96", "\xe2\x95\x95", "\xe2\x95\xa3",
    "\xe2\x95\x91", "\xe2\x95\x97", "\xe2\x95\x9d", "\xe2\x95\x9c", "\xe2\x95\x9b", "\xe2\x94\x90",
    "\xe2\x94\x94", "\xe2\x94\xb4", "\xe2\x94\xac", "\xe2\x94\x9c", "\xe2\x94\x80", "\xe2\x94\xbc",
    "\xe2\x95\x9e", "\xe2\x95\x9f", "\xe2\x95\x9a", "\xe2\x95\x94", "\xe2\x95\xa9", "\xe2\x95\xa6",
    "\xe2\x95\xa0", "\xe2\x95\x90", "\xe2\x95\xac", "\xe2\x95\xa7", "\xe2\x95\xa8", "\xe2\x95\xa4",
    "\xe2\x95\xa5", "\xe2\x95\x99", "\xe2\x95\x98", "\xe2\x95\x92", "\xe2\x95\x93", "\xe2\x95\xab",
    "\xe2\x95\xaa", "\xe2\x94\x98", "\xe2\x94\x8c", "\xe2\x96\x88", "\xe2\x96\x84", "\xe2\x96\x8c",
    "\xe2\x96\x90", "\xe2\x96\x80", "\xce\xb1",     "\xc3\x9f",     "\xce\x93",     "\xcf\x80",
    "\xce\xa3",     "\xcf\x83",     "\xc2\xb5",     "\xcf\x84",     "\xce\xa6",     "\xce\x98",
    "\xce\xa9",     "\xce\xb4",     "\xe2\x88\x9e", "\xcf\x86",     "\xce\xb5",     "\xe2\x88\xa9",
    "\xe2\x89\xa1", "\xc2\xb1",     "\xe2\x89\xa5", "\xe2\x89\xa4", "\xe2\x8c\xa0", "\xe2\x8c\xa1",
    "\xc3\xb7",     "\xe2\x89\x88", "\xc2\xb0",     "\xe2\x88\x99", "\xc2\xb7",     "\xe2\x88\x9a",
    "\xe2\x81\xbf", "\xc2\xb2",     "\xe2\x96\xa0", "\xc2\xa0",
};

// The C0 codes a door's output means as controls, not as glyphs: the line
// discipline, the bell, the ANSI escape and flow control.
constexpr bool keptControl(unsigned char byte) {
    switch (byte) {
    case 0x00: // NUL
    case 0x07: // BEL
    case 0x08: // BS
    case 0x09: // TAB
    case 0x0A: // LF
    case 0x0C: // FF
    case 0x0D: // CR
    case 0x1B: // ESC
    case 0x11: // DC1 (XON)
    case 0x13: // DC3 (XOFF)
        return true;
    default:
        return false;
    }
}

using Glyph = CallerGlyph;

} // namespace

// A byte's view on the caller's side: its glyph's UTF-8, or the byte itself.
constexpr std::array<CallerGlyph, 256> kCallerGlyphs = [] {
    std::array<Glyph, 256> view{};
    for (std::size_t i = 0; i < view.size(); ++i) {
        const auto byte = static_cast<unsigned char>(i);
        Glyph& glyph = view[i];
        if (byte < 0x80 && (keptControl(byte) || (byte >= 0x20 && byte < 0x7F))) {
            glyph.bytes[0] = static_cast<char>(byte);
            glyph.size = 1;
            continue;
        }
        for (const char* c = kGlyphs[i]; *c != '\0'; ++c) {
            glyph.bytes[glyph.size++] = *c;
        }
    }
    return view;
}();

namespace {

// A glyph's code point from its UTF-8 (two or three bytes in CP437).
constexpr char32_t codeOf(const Glyph& glyph) {
    const auto at = [&](int i) {
        return static_cast<char32_t>(static_cast<unsigned char>(glyph.bytes[i]));
    };
    if (glyph.size == 2) {
        return ((at(0) & 0x1F) << 6) | (at(1) & 0x3F);
    }
    return ((at(0) & 0x0F) << 12) | ((at(1) & 0x3F) << 6) | (at(2) & 0x3F);
}

struct Typed {
    char32_t code;
    unsigned char byte;
};

// The reverse table: every glyph outside ASCII with its byte, by code point,
// for a binary search (a kept control's glyph is typed as that control's
// byte, as the PC's keyboard gave it).
constexpr std::size_t kGlyphCount = [] {
    std::size_t count = 0;
    for (std::size_t i = 1; i < 256; ++i) {
        count += static_cast<unsigned char>(kGlyphs[i][0]) >= 0x80 ? 1 : 0;
    }
    return count;
}();

constexpr std::array<Typed, kGlyphCount> kTyped = [] {
    std::array<Typed, kGlyphCount> typed{};
    std::size_t n = 0;
    for (std::size_t i = 1; i < 256; ++i) {
        Glyph glyph{};
        for (const char* c = kGlyphs[i]; *c != '\0'; ++c) {
            glyph.bytes[glyph.size++] = *c;
        }
        if (static_cast<unsigned char>(glyph.bytes[0]) < 0x80) {
            continue;
        }
        Typed entry{codeOf(glyph), static_cast<unsigned char>(i)};
        std::size_t at = n++;
        for (; at > 0 && typed[at - 1].code > entry.code; --at) {
            typed[at] = typed[at - 1];
        }
        typed[at] = entry;
    }
    return typed;
}();

// The CP437 byte of a code point the caller typed, or '?' when CP437 has
// none.
char cp437Of(char32_t code) {
    if (code < 0x80) {
        return static_cast<char>(code);
    }
    const auto* found = std::lower_bound(kTyped.begin(), kTyped.end(), code,
                                         [](const Typed& t, char32_t c) { return t.code < c; });
    return found != kTyped.end() && found->code == code ? static_cast<char>(found->byte) : '?';
}

} // namespace

std::string_view cp437ToUtf8(unsigned char byte) {
    const Glyph& glyph = kCallerGlyphs[byte];
    return {glyph.bytes, glyph.size};
}

void doorToCaller(std::string_view in, std::string* out) {
    const std::size_t start = out->size();
    // No glyph is longer than three bytes; the fourth of the last copy
    // needs one more.
    out->resize(start + in.size() * 3 + 1);
    char* at = out->data() + start;
    for (char c : in) {
        putGlyph(c, &at);
    }
    out->resize(static_cast<std::size_t>(at - out->data()));
}

void Utf8Decoder::feed(std::string_view in, std::string* out) {
    out->reserve(out->size() + in.size());
    for (char c : in) {
        const auto byte = static_cast<unsigned char>(c);
        if (needed_ > 0 && (byte & 0xC0) == 0x80) {
            code_ = (code_ << 6) | (byte & 0x3F);
            if (--needed_ == 0) {
                // Overlong forms and surrogates are broken sequences.
                const bool valid =
                    code_ >= least_ && (code_ < 0xD800 || code_ > 0xDFFF) && code_ <= 0x10FFFF;
                if (valid) {
                    *out += cp437Of(code_);
                }
            }
            continue;
        }
        // Anything else ends a sequence still open: it was broken, and is
        // dropped, never passed on raw.
        needed_ = 0;
        if (byte < 0x80) {
            *out += c;
        } else if ((byte & 0xE0) == 0xC0) {
            start(byte & 0x1F, 1, 0x80);
        } else if ((byte & 0xF0) == 0xE0) {
            start(byte & 0x0F, 2, 0x800);
        } else if ((byte & 0xF8) == 0xF0) {
            start(byte & 0x07, 3, 0x10000);
        }
        // A stray continuation byte or 0xF8 and above: dropped.
    }
}

void Utf8Decoder::start(char32_t bits, int needed, char32_t least) {
    code_ = bits;
    needed_ = needed;
    least_ = least;
}
