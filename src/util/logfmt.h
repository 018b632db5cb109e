// key=value lines (logfmt): the run log, the state's lock files and what
// the launcher and its database companion say to each other.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A value as logfmt writes it: bare when it needs no quotes, else quoted with
// \" and \\ and control bytes as \xNN.
std::string logfmtValue(std::string_view value);

// A line's key=value pairs, the values as logfmtValue wrote them read back;
// a part that is no pair is skipped.
std::vector<std::pair<std::string, std::string>> logfmtFields(std::string_view line);

// The value of one pair as written (bare, or quoted with escapes), decoded.
std::string logfmtDecoded(std::string_view written);

// Each key=value pair of line in turn, as visit(key, written): the value as
// the line writes it, for logfmtDecoded when it is wanted. Nothing is made
// for a pair that is not looked at, so that a long log is read fast.
template <typename Visit> void eachLogfmtField(std::string_view line, Visit visit) {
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
        const std::string_view key = line.substr(i, equals - i);
        std::size_t end = equals + 1;
        if (end < line.size() && line[end] == '"') {
            for (++end; end < line.size() && line[end] != '"'; ++end) {
                end += line[end] == '\\' && end + 1 < line.size() ? 1U : 0U;
            }
            end = end < line.size() ? end + 1 : end; // the closing quote
        } else {
            end = line.find_first_of(" \n\r", end);
            end = end == std::string_view::npos ? line.size() : end;
        }
        visit(key, line.substr(equals + 1, end - equals - 1));
        i = end;
    }
}
