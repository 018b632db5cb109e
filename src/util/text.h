// Text helpers that several floors share: ASCII case, trimming, lists of
// names, whole numbers of minutes and lines of a text file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// ASCII-only case changes (a CP437 byte above 0x7F is left as it is).
void upperAscii(char* text, std::size_t size);
void upperAscii(std::string& text);
void lowerAscii(std::string& text);
[[nodiscard]] std::string lowered(std::string_view text);

// True when two names are the same but for ASCII case: INI keys and section
// names, door names, drop-file formats.
[[nodiscard]] bool sameKey(std::string_view a, std::string_view b);

enum class Case { Keep, Upper };

// Removes trailing blanks from text but never its first character, then
// uppercases it (ASCII letters only) when asked. Returns text.
std::string& trimUpper(std::string& text, Case change);

// text without its trailing blanks, all of them: a record's blank-filled
// field as one word of a line or a name.
[[nodiscard]] std::string trimmedEnd(std::string text);

// text without blanks and tabs at either end.
[[nodiscard]] std::string_view trimmed(std::string_view text);

// The words joined as a choice: "a, b or c".
template <typename Words> [[nodiscard]] std::string choiceList(const Words& words) {
    const std::size_t n = std::size(words);
    std::string list;
    std::size_t i = 0;
    for (const std::string_view word : words) {
        list += (i == 0 ? "" : i + 1 == n ? " or " : ", ") + std::string(word);
        ++i;
    }
    return list;
}

// The names joined by ", ".
[[nodiscard]] std::string nameList(const std::vector<std::string>& names);

// The line on standard error for a name that several files match, which
// differ only in case: "quendal: TYPED matches several files, ...".
[[nodiscard]] std::string caseVariantsText(const std::string& typed,
                                           const std::vector<std::string>& matches);

// A whole number of minutes from 1 to 1440 (a day), or nothing.
[[nodiscard]] std::optional<int> minutesValue(std::string_view text);

// Takes the first line off *text into *line, without its LF or a CR before
// it (a DOS text file's CR LF). False when *text is empty.
[[nodiscard]] bool takeLine(std::string_view* text, std::string_view* line);

// FNV-1a's 64 bits of text: a short name for a text, the same on every
// machine, that does not show the text.
[[nodiscard]] std::uint64_t textHash(std::string_view text);
