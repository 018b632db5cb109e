// The fourteen named fields of PCBOARD.SYS as pcbsys shows and sets them.
#pragma once

#include "util/json.h"

#include "dropfile/values.h"
#include "hostrec/pcboard_record.h"

#include <string>
#include <string_view>
#include <variant>

// How a field is read and written: the record's own getter and setter.
struct TextAccess {
    int width; // characters
    std::string (PcboardRecord::*get)() const;
    void (PcboardRecord::*set)(std::string_view);
};
struct CharacterAccess {
    char (PcboardRecord::*get)() const;
    void (PcboardRecord::*set)(char);
};
struct ByteAccess {
    std::int16_t (PcboardRecord::*get)() const;
    void (PcboardRecord::*set)(std::int8_t);
};
struct WordAccess {
    std::int16_t (PcboardRecord::*get)() const;
    void (PcboardRecord::*set)(std::int16_t);
};

struct RecordField {
    const char* name; // as on the command line: "full-name"
    std::variant<TextAccess, CharacterAccess, ByteAccess, WordAccess> access;
};

// In the order of their offsets.
extern const RecordField kRecordFields[14];

// The field of that name, or nullptr.
const RecordField* findField(std::string_view name);

// The field names that have name as one of their words ("full-name or
// first-name" for "name"), else the field name (or ansi, node) nearest to a
// mistyped name, or "" when none is within three edits.
std::string nearestFieldName(std::string_view name);

enum class TextFit { Refuse, Truncate };

// Stores value in the field through its setter. Returns "" on success, or
// why the value was refused (the record is then unchanged).
[[nodiscard]] std::string applyValue(PcboardRecord& record, const RecordField& field,
                                     std::string_view value, TextFit fit);

// The host bytes that only the drop files read, by the name show gives them,
// or nullptr.
const HostBytes* findHostBytes(std::string_view name);

// Stores value at those bytes: minutes-left a number from 0 to 65535, the
// others text of at most their width. Returns "" or why it was refused.
[[nodiscard]] std::string applyHostValue(PcboardRecord& record, const HostBytes& place,
                                         std::string_view value, TextFit fit);

// The fields by name, one a line, text between quotes with its width.
std::string describeRecord(const PcboardRecord& record);
// The fields as one JSON object.
std::string recordJson(const PcboardRecord& record);
