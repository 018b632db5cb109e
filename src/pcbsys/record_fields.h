// The fourteen named fields of PCBOARD.SYS as pcbsys shows and sets them.
#pragma once

#include "hostrec/pcboard_record.h"

#include <string>
#include <string_view>

enum class FieldKind { Text, Character, Byte, Word };

struct RecordField {
    const char* name; // as on the command line: "full-name"
    FieldKind kind;
    int width; // characters of a text field
    std::string (PcboardRecord::*getText)() const;
    void (PcboardRecord::*setText)(std::string_view);
    std::int16_t (PcboardRecord::*getNumber)() const;
    void (PcboardRecord::*setByte)(std::int8_t);
    void (PcboardRecord::*setWord)(std::int16_t);
};

// In the order of their offsets.
extern const RecordField kRecordFields[14];

// The field of that name, or nullptr.
const RecordField* findField(std::string_view name);

enum class TextFit { Refuse, Truncate };

// Stores value in the field through its setter. Returns "" on success, or
// why the value was refused (the record is then unchanged).
std::string applyValue(PcboardRecord& record, const RecordField& field, std::string_view value,
                       TextFit fit);

// The fields by name, one a line, text between quotes with its width.
std::string describeRecord(const PcboardRecord& record);
// The fields as one JSON object.
std::string recordJson(const PcboardRecord& record);
