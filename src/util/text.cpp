/*
 * Small text helpers that work byte by byte, without the C locale, so that results do not depend
 * on the host's settings. The case functions and sameKey share the ASCII range test of lowerOf or
 * its uppercase mirror. trimmed and takeLine copy nothing: their views point into the caller's
 * text, which must outlive them.
 */
#include "util/text.h"

namespace {

char lowerOf(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

void upperAscii(char* text, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        if (text[i] >= 'a' && text[i] <= 'z') {
            text[i] = static_cast<char>(text[i] - 'a' + 'A');
        }
    }
}

void upperAscii(std::string& text) {
    upperAscii(text.data(), text.size());
}

void lowerAscii(std::string& text) {
    for (char& c : text) {
        c = lowerOf(c);
    }
}

std::string lowered(std::string_view text) {
    std::string out(text);
    lowerAscii(out);
    return out;
}

bool sameKey(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lowerOf(a[i]) != lowerOf(b[i])) {
            return false;
        }
    }
    return true;
}

std::string& trimUpper(std::string& text, Case change) {
    std::size_t n = text.size();
    // Stops at one character, so "   " becomes " " and an empty text stays empty.
    while (n > 1 && text[n - 1] == ' ') {
        --n;
    }
    text.resize(n);
    if (change == Case::Upper) {
        upperAscii(text);
    }
    return text;
}

std::string trimmedEnd(std::string text) {
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

std::string_view trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    // A character that is no blank exists by now, so the search from the end finds one too.
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string nameList(const std::vector<std::string>& names) {
    std::string list;
    for (const std::string& name : names) {
        list += (list.empty() ? "" : ", ") + name;
    }
    return list;
}

std::string caseVariantsText(const std::string& typed, const std::vector<std::string>& matches) {
    return "quendal: " + typed +
           " matches several files, which differ only in case: " + nameList(matches) + "\n";
}

std::optional<int> minutesValue(std::string_view text) {
    // Four digits at most keep the sum at 9999 or below, so it cannot overflow. "0090" is 90; a
    // sign or a blank is refused.
    if (text.empty() || text.size() > 4 ||
        text.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    int minutes = 0;
    for (const char digit : text) {
        minutes = minutes * 10 + (digit - '0');
    }
    return minutes >= 1 && minutes <= 1440 ? std::optional<int>(minutes) : std::nullopt;
}

bool takeLine(std::string_view* text, std::string_view* line) {
    if (text->empty()) {
        return false;
    }
    // Without an LF, end is npos and the rest is the last line. "a\r\nb" gives "a" and leaves "b";
    // a final LF yields no extra empty line.
    const std::size_t end = text->find('\n');
    *line = text->substr(0, end);
    text->remove_prefix(end == std::string_view::npos ? text->size() : end + 1);
    if (!line->empty() && line->back() == '\r') {
        line->remove_suffix(1);
    }
    return true;
}

std::uint64_t textHash(std::string_view text) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (char c : text) {
        // The cast gives the same hash whether char is signed or not. The product wraps at 64
        // bits, as the hash expects, and the order of XOR before multiplying matters to the
        // result.
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}
