// Text as JSON and a terminal can both show it, for the programs' --json.
#pragma once

#include <string>
#include <string_view>

// Bytes as they can be read in a terminal and in JSON alike: " and \ escaped,
// anything outside printable ASCII as \u00XX.
std::string escaped(std::string_view bytes);

// bytes as a JSON string, quotes and all.
inline std::string jsonString(std::string_view bytes) {
    return "\"" + escaped(bytes) + "\"";
}
