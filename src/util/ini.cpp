/*
 * Reads INI text in one pass, line by line, and stops at the first problem. takeLine cuts a line
 * off, byteProblem checks its raw bytes, and only then is it trimmed and sorted into comment,
 * section or key. A key goes into the section read last, so the order of lines decides where it
 * belongs. Names are compared with sameKey, both here for duplicates and in findEntry for callers.
 */
#include "util/ini.h"

namespace {

bool isNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.';
}

// The first problem of one line's bytes, or "".
std::string byteProblem(std::string_view line) {
    if (line.size() > kMaxIniLine) {
        return "a line longer than " + std::to_string(kMaxIniLine) + " bytes";
    }
    for (char c : line) {
        // Without the cast, bytes above 0x7F would be negative where char is signed and be refused
        // as control characters.
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\t') || byte == 0x7F) {
            return "a control character (byte " + std::to_string(byte) + ")";
        }
    }
    return "";
}

} // namespace

// The pointer leads into section.entries, so it holds only until that vector changes.
const IniEntry* findEntry(const IniSection& section, std::string_view key) {
    for (const IniEntry& entry : section.entries) {
        if (sameKey(entry.key, key)) {
            return &entry;
        }
    }
    return nullptr;
}

IniProblem readIni(std::string_view text, IniFile* file) {
    file->sections.clear();
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        text.remove_prefix(3);
    }
    // Counts blank and comment lines too, so that it matches what an editor shows.
    int number = 0;
    std::string_view line;
    while (takeLine(&text, &line)) {
        ++number;
        if (std::string why = byteProblem(line); !why.empty()) {
            return {number, why};
        }
        line = trimmed(line);
        if (line.empty() || line.front() == ';' || line.front() == '#') {
            continue;
        }
        if (line.front() == '[') {
            // A lone "[" fails here, so the line has at least 2 characters when size() - 2 is
            // taken below.
            if (line.back() != ']') {
                return {number, "a section line that does not end with ']'"};
            }
            const std::string_view name = trimmed(line.substr(1, line.size() - 2));
            if (name.empty() || name.find_first_of("[]") != std::string_view::npos) {
                return {number, "a section without a name"};
            }
            for (const IniSection& section : file->sections) {
                if (sameKey(section.name, name)) {
                    return {number, "section [" + std::string(name) + "] again (first at line " +
                                        std::to_string(section.line) + ")"};
                }
            }
            file->sections.push_back({std::string(name), number, {}});
            continue;
        }
        // The first '=' splits the line, so "a = b=c" has the value "b=c". Only a ';' or '#' at
        // the line's start makes a comment; one after a value stays in it.
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            return {number, "neither a [section] nor a key = value line"};
        }
        const std::string_view key = trimmed(line.substr(0, equals));
        if (key.empty()) {
            return {number, "a value without a key"};
        }
        for (char c : key) {
            if (!isNameCharacter(c)) {
                return {number, "the key '" + std::string(key) +
                                    "' is not made of letters, digits, '-', '_' and '.'"};
            }
        }
        if (file->sections.empty()) {
            return {number, "the key '" + std::string(key) + "' is outside any [section]"};
        }
        // A reference into the vector, good for this round only: a later section line may move the
        // elements.
        IniSection& section = file->sections.back();
        if (const IniEntry* first = findEntry(section, key)) {
            return {number, "the key '" + std::string(key) + "' again in [" + section.name +
                                "] (first at line " + std::to_string(first->line) + ")"};
        }
        section.entries.push_back(
            {std::string(key), std::string(trimmed(line.substr(equals + 1))), number});
    }
    return {};
}
