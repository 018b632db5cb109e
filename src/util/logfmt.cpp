/*
 * Writes values for key=value lines and reads them back. logfmtValue and logfmtDecoded are a pair:
 * what one escapes the other must undo. logfmtFields lets eachLogfmtField split the line and
 * decodes what it finds, keeping repeated keys in the line's order.
 */
#include "util/logfmt.h"

#include <cstdio>

std::string logfmtValue(std::string_view value) {
    // An empty value is quoted, as "". Bytes above 0x7F do not call for quotes.
    bool bare = !value.empty();
    for (char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        bare = bare && byte > 0x20 && byte != 0x7F && c != '"' && c != '=' && c != '\\';
    }
    if (bare) {
        return std::string(value);
    }
    std::string out = "\"";
    for (char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        // The backslash is escaped too, so that a literal \x41 in a value is not read back as 'A'.
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte == 0x7F) {
            char code[8];
            (void)std::snprintf(code, sizeof code, "\\x%02x", byte);
            out += code;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

} // namespace

std::vector<std::pair<std::string, std::string>> logfmtFields(std::string_view line) {
    std::vector<std::pair<std::string, std::string>> fields;
    eachLogfmtField(line, [&fields](std::string_view key, std::string_view written) {
        fields.emplace_back(std::string(key), logfmtDecoded(written));
    });
    return fields;
}

std::string logfmtDecoded(std::string_view written) {
    if (written.empty() || written[0] != '"') {
        return std::string(written);
    }
    // \" and \\, and \xNN; any other escaped byte stands for itself.
    std::string value;
    // Ends at the first unescaped quote or, when there is none, at the end of the text.
    for (std::size_t i = 1; i < written.size() && written[i] != '"'; ++i) {
        if (written[i] == '\\' && i + 1 < written.size()) {
            ++i;
            // In "\x41" i is on the 'x': the digits give 4 * 16 + 1 = 65, 'A', and i += 2 leaves i
            // on the last digit for the loop to step past. Without two hex digits, the 'x' itself
            // is kept.
            if (written[i] == 'x' && i + 2 < written.size() && hexDigit(written[i + 1]) >= 0 &&
                hexDigit(written[i + 2]) >= 0) {
                value +=
                    static_cast<char>(hexDigit(written[i + 1]) * 16 + hexDigit(written[i + 2]));
                i += 2;
                continue;
            }
        }
        value += written[i];
    }
    return value;
}
