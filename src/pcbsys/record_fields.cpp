#include "pcbsys/record_fields.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using R = PcboardRecord;

RecordField text(const char* name, int width, std::string (R::*get)() const,
                 void (R::*set)(std::string_view)) {
    return {name, FieldKind::Text, width, get, set, nullptr, nullptr, nullptr};
}

RecordField byte(const char* name, std::int16_t (R::*get)() const, void (R::*set)(std::int8_t)) {
    return {name, FieldKind::Byte, 0, nullptr, nullptr, get, set, nullptr};
}

RecordField word(const char* name, std::int16_t (R::*get)() const, void (R::*set)(std::int16_t)) {
    return {name, FieldKind::Word, 0, nullptr, nullptr, get, nullptr, set};
}

// Text bytes as they can be read in a terminal and in JSON alike.
std::string escaped(std::string_view bytes) {
    std::string out;
    for (char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || u >= 0x7F) {
            char code[8];
            std::snprintf(code, sizeof code, "\\u%04x", u);
            out += code;
        } else {
            out += c;
        }
    }
    return out;
}

// A whole decimal number in [low, high], or a quoted character 'C'.
bool parseNumber(std::string_view value, long low, long high, long* result) {
    if (value.size() == 3 && value.front() == '\'' && value.back() == '\'') {
        *result = static_cast<unsigned char>(value[1]);
        if (*result > high) {
            *result -= 256; // a byte's high characters are its negative values
        }
        return true;
    }
    const std::string digits(value);
    if (digits.empty()) {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    const long number = std::strtol(digits.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || number < low || number > high) {
        return false;
    }
    *result = number;
    return true;
}

std::string numberText(const PcboardRecord& record, const RecordField& field) {
    return std::to_string((record.*field.getNumber)());
}

} // namespace

const RecordField kRecordFields[14] = {
    {"sysop-flag", FieldKind::Character, 0, nullptr, nullptr, nullptr, nullptr, nullptr},
    text("connect-speed", 5, &R::getConnectSpeed, &R::setConnectSpeed),
    word("user-record-number", &R::getUserRecordNumber, &R::setUserRecordNumber),
    text("first-name", 15, &R::getFirstName, &R::setFirstName),
    text("password", 12, &R::getPassword, &R::setPassword),
    byte("conference-byte", &R::getConferenceByte, &R::setConferenceByte),
    word("conference-add-time", &R::getConferenceAddTime, &R::setConferenceAddTime),
    text("language-ext", 4, &R::getLanguageExt, &R::setLanguageExt),
    text("full-name", 25, &R::getFullName, &R::setFullName),
    byte("node-number", &R::getNodeNumber, &R::setNodeNumber),
    byte("comm-port", &R::getCommPort, &R::setCommPort),
    byte("ansi-flag", &R::getAnsiFlag, &R::setAnsiFlag),
    byte("exited-to-dos-flag", &R::getExitedToDosFlag, &R::setExitedToDosFlag),
    word("conference-area", &R::getConferenceArea, &R::setConferenceArea),
};

const RecordField* findField(std::string_view name) {
    for (const RecordField& field : kRecordFields) {
        if (name == field.name) {
            return &field;
        }
    }
    return nullptr;
}

std::string applyValue(PcboardRecord& record, const RecordField& field, std::string_view value,
                       TextFit fit) {
    const std::string name = field.name;
    long number = 0;
    switch (field.kind) {
    case FieldKind::Text:
        if (value.size() > static_cast<std::size_t>(field.width) && fit == TextFit::Refuse) {
            return name + ": " + std::to_string(value.size()) +
                   " characters do not fit its width of " + std::to_string(field.width) +
                   " (--truncate cuts them)";
        }
        (record.*field.setText)(value);
        return "";
    case FieldKind::Character:
        if (value.size() != 1) {
            return name + ": takes exactly one character";
        }
        record.setSysopFlag(value[0]);
        return "";
    case FieldKind::Byte:
        if (!parseNumber(value, -128, 127, &number)) {
            return name + ": '" + std::string(value) +
                   "' is not a number from -128 to 127 or a character in quotes";
        }
        (record.*field.setByte)(static_cast<std::int8_t>(number));
        return "";
    case FieldKind::Word:
        if (!parseNumber(value, -32768, 32767, &number)) {
            return name + ": '" + std::string(value) + "' is not a number from -32768 to 32767";
        }
        (record.*field.setWord)(static_cast<std::int16_t>(number));
        return "";
    }
    return name + ": unknown kind of field";
}

std::string describeRecord(const PcboardRecord& record) {
    std::string out;
    for (const RecordField& field : kRecordFields) {
        char label[24];
        std::snprintf(label, sizeof label, "%-20s", field.name);
        out += label;
        switch (field.kind) {
        case FieldKind::Text:
            out += "\"" + escaped((record.*field.getText)()) + "\" (" +
                   std::to_string(field.width) + " characters)";
            break;
        case FieldKind::Character: {
            const char flag = record.getSysopFlag();
            out += "'" + escaped(std::string_view(&flag, 1)) + "' (" +
                   std::to_string(static_cast<unsigned char>(flag)) + ")";
            break;
        }
        case FieldKind::Byte:
        case FieldKind::Word:
            out += numberText(record, field);
            break;
        }
        out += '\n';
    }
    return out;
}

std::string recordJson(const PcboardRecord& record) {
    std::string out = "{";
    const char* separator = "\n";
    for (const RecordField& field : kRecordFields) {
        out += separator;
        out += "  \"" + std::string(field.name) + "\": ";
        separator = ",\n";
        switch (field.kind) {
        case FieldKind::Text:
            out += "\"" + escaped((record.*field.getText)()) + "\"";
            break;
        case FieldKind::Character: {
            const char flag = record.getSysopFlag();
            out += "{\"char\": \"" + escaped(std::string_view(&flag, 1)) +
                   "\", \"code\": " + std::to_string(static_cast<unsigned char>(flag)) + "}";
            break;
        }
        case FieldKind::Byte:
        case FieldKind::Word:
            out += numberText(record, field);
            break;
        }
    }
    out += "\n}\n";
    return out;
}
