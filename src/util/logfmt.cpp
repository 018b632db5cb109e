#include "util/logfmt.h"

#include <cstdio>

std::string logfmtValue(std::string_view value) {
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
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\n' || line[i] == '\r')) {
            ++i;
        }
        const std::size_t equals = line.find('=', i);
        const std::size_t blank = line.find(' ', i);
        if (equals == std::string_view::npos || equals > blank || equals == i) {
            i = blank == std::string_view::npos ? line.size() : blank + 1;
            continue;
        }
        std::string key(line.substr(i, equals - i));
        std::string value;
        i = equals + 1;
        if (i < line.size() && line[i] == '"') {
            for (++i; i < line.size() && line[i] != '"'; ++i) {
                if (line[i] == '\\' && i + 1 < line.size()) {
                    ++i;
                    if (line[i] == 'x' && i + 2 < line.size() && hexDigit(line[i + 1]) >= 0 &&
                        hexDigit(line[i + 2]) >= 0) {
                        value +=
                            static_cast<char>(hexDigit(line[i + 1]) * 16 + hexDigit(line[i + 2]));
                        i += 2;
                        continue;
                    }
                }
                value += line[i];
            }
            ++i; // the closing quote
        } else {
            const std::size_t end = line.find_first_of(" \n\r", i);
            value = std::string(line.substr(i, end == std::string_view::npos ? end : end - i));
            i = end == std::string_view::npos ? line.size() : end;
        }
        fields.emplace_back(std::move(key), std::move(value));
    }
    return fields;
}

std::string logfmtDecoded(std::string_view written) {
    if (written.empty() || written[0] != '"') {
        return std::string(written);
    }
    // As logfmtFields reads a quoted value: \" and \\, and \xNN.
    std::string value;
    for (std::size_t i = 1; i < written.size() && written[i] != '"'; ++i) {
        if (written[i] == '\\' && i + 1 < written.size()) {
            ++i;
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
