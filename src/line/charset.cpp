#include "line/charset.h"

#include <array>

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
bool keptControl(unsigned char byte) {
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

// A code point's UTF-8.
std::string utf8Of(char32_t code) {
    std::string out;
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
    return out;
}

// The CP437 byte of a code point the caller typed, or '?' when CP437 has
// none: ASCII as it is, then the glyphs (a kept control's glyph is typed as
// that control's byte, as the PC's keyboard gave it).
char cp437Of(char32_t code) {
    if (code < 0x80) {
        return static_cast<char>(code);
    }
    static const std::array<std::string, 256> kUtf8 = [] {
        std::array<std::string, 256> table;
        for (std::size_t i = 0; i < table.size(); ++i) {
            table[i] = kGlyphs[i];
        }
        return table;
    }();
    const std::string wanted = utf8Of(code);
    for (std::size_t i = 1; i < kUtf8.size(); ++i) {
        if (kUtf8[i] == wanted) {
            return static_cast<char>(i);
        }
    }
    return '?';
}

// Every ASCII byte as itself, for the bytes that pass unchanged.
constexpr std::array<unsigned char, 128> kAscii = [] {
    std::array<unsigned char, 128> table{};
    for (std::size_t i = 0; i < table.size(); ++i) {
        table[i] = static_cast<unsigned char>(i);
    }
    return table;
}();

} // namespace

std::string_view cp437ToUtf8(unsigned char byte) {
    if (byte < 0x80 && (keptControl(byte) || (byte >= 0x20 && byte < 0x7F))) {
        return {reinterpret_cast<const char*>(&kAscii[byte]), 1};
    }
    return kGlyphs[byte];
}

void doorToCaller(std::string_view in, std::string* out) {
    out->reserve(out->size() + in.size() * 3); // no glyph is longer
    for (char c : in) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F) {
            out->push_back(c); // the common case: text and escape sequences
        } else {
            out->append(cp437ToUtf8(byte));
        }
    }
}

void Utf8Decoder::feed(std::string_view in, std::string* out) {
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
