#include "util/json.h"

#include <cstdio>

std::string escaped(std::string_view bytes) {
    std::string out;
    for (char c : bytes) {
        // Unsigned, so byte 0xE9 prints as 00e9 and not sign-extended.
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || u >= 0x7F) {
            char code[8];
            std::snprintf(code, sizeof code, "\\u%04x", u);
            out += code;
        } else {
            out += c;
        }
    }
    return out;
}
