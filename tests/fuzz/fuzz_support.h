// Property checks shared by the fuzz targets. A failed check aborts, which
// libFuzzer reports as a finding with the input that caused it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #condition);  \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)

// The words a POSIX shell makes of line, for the subset of its syntax that
// quoting may produce: blanks, single-quoted spans and backslash escapes.
// Anything else that the shell would treat as syntax fails the check.
inline std::vector<std::string> shellWords(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == ' ') {
            if (inWord) {
                words.push_back(word);
                word.clear();
                inWord = false;
            }
        } else if (c == '\'') {
            const std::size_t end = line.find('\'', i + 1);
            FUZZ_CHECK(end != std::string::npos);
            word += line.substr(i + 1, end - i - 1);
            i = end;
            inWord = true;
        } else if (c == '\\') {
            FUZZ_CHECK(i + 1 < line.size());
            word += line[++i];
            inWord = true;
        } else {
            // Unquoted: only characters with no meaning to the shell.
            FUZZ_CHECK(std::string("|&;<>()$`\"\t\n*?[#~=%").find(c) == std::string::npos);
            word += c;
            inWord = true;
        }
    }
    if (inWord) {
        words.push_back(word);
    }
    return words;
}
