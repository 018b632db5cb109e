// The glyph table against the system's own CP437 converter.
#include "line/charset.h"

#include <gtest/gtest.h>
#include <iconv.h>

namespace {

std::string iconvCp437(unsigned char byte) {
    iconv_t cd = iconv_open("UTF-8", "CP437");
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
    char in[1] = {static_cast<char>(byte)};
    char out[8] = {};
    char* from = in;
    char* to = out;
    std::size_t inLeft = 1;
    std::size_t outLeft = sizeof out;
    EXPECT_NE(iconv(cd, &from, &inLeft, &to, &outLeft), static_cast<std::size_t>(-1));
    iconv_close(cd);
    return std::string(out, sizeof out - outLeft);
}

TEST(Cp437ToUtf8, EveryHighByteIsWhatIconvMakesOfIt) {
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        EXPECT_EQ(cp437ToUtf8(static_cast<unsigned char>(byte)),
                  iconvCp437(static_cast<unsigned char>(byte)))
            << byte;
    }
    // Below 0x80 iconv keeps every byte; so does the table for ASCII, while
    // the C0 codes that are no kept control and 0x7F are glyphs on top.
    for (int byte = 0x20; byte < 0x7F; ++byte) {
        EXPECT_EQ(cp437ToUtf8(static_cast<unsigned char>(byte)),
                  iconvCp437(static_cast<unsigned char>(byte)));
    }
}

} // namespace
