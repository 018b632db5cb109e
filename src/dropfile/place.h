// A drop file put where a door looks for it.
#pragma once

#include "dropfile/formats.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Writes text (LF line ends; written as CR LF) as the file name in dir, or
// the current directory: under that name with lower, else the case variant
// already there is the one replaced, and when there are several they are
// named and nothing is written. Replaced whole and owner-only (most drop
// files hold the password). Returns "" or the line that says why not.
// A new file made by root gets the owner of the record at ownerOf.
[[nodiscard]] std::string placeDropfile(std::string_view text, const std::string& name,
                                        const std::optional<std::string>& dir, bool lower,
                                        const char* ownerOf);

// What may be asked for by name, in any case: each format by its key, and
// dorinfo.def for DORINFOx.DEF named by the node.
struct DropfileChoice {
    const char* key;
    const DropfileFormat* format;
    bool namedByNode;
};

// The keys, "door.sys, ..., all".
std::string dropfileFormatList();

// The formats the names ask for ("all" for every one) into *formats; "" or
// the complaint that names the first unknown one.
[[nodiscard]] std::string chooseFormats(const std::vector<std::string>& names,
                                        std::vector<DropfileChoice>* formats);

// The file's name for that caller: the format's own, or DORINFOx.DEF by the
// node; in lower case with lower.
std::string dropfileName(const DropfileChoice& choice, const DropfileValues& values, bool lower);
