// The INI files sysops edit for their hosts, read the same on every
// platform: "[section]" lines, "key = value" lines, comments from ";" or "#"
// at a line's start. Text only: what the keys mean is the reader's caller's.
#pragma once

#include "util/text.h"

#include <string>
#include <string_view>
#include <vector>

struct IniEntry {
    std::string key; // as written; compare with sameKey
    std::string value;
    int line = 0;
};

struct IniSection {
    std::string name;
    int line = 0;
    std::vector<IniEntry> entries;
};

struct IniFile {
    std::vector<IniSection> sections;
};

// A problem at a line (1-based), or none when line is 0.
struct IniProblem {
    int line = 0;
    std::string what;
};

// Reads text whole. A key before any section, a line of neither kind, a
// section or a key in a section written twice (in any case), a control
// character or a line past kMaxIniLine bytes is a problem: the first one is
// returned, and *file then holds what came before it. CR LF lines and a
// UTF-8 byte-order mark are read as plain LF lines.
IniProblem readIni(std::string_view text, IniFile* file);

constexpr std::size_t kMaxIniLine = 4096;

// The entry of section named key, or nullptr.
const IniEntry* findEntry(const IniSection& section, std::string_view key);
