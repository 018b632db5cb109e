/*
 * Maps the named values of a PCBOARD.SYS record to text and back, driven by two tables:
 * kRecordFields, whose variants hold a field's getter and setter, and kDropfileBytes for stored
 * bytes beyond them. Reading goes through showFields and showDropfileBytes into ShownField, which
 * describeField and fieldJson render, so text and JSON share one view of the record. Writing
 * starts with findField or findHostBytes; the entry found goes with the value to applyValue or
 * applyHostValue, which return an empty string or a complaint. nearestFieldName supplies the hint
 * when neither lookup knows a name.
 */
#include "pcbsys/record_fields.h"

#include "dropfile/values.h"
#include "hostrec/caller_profile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using R = PcboardRecord;

// A whole decimal number in [low, high], or a quoted character 'C'.
bool parseNumber(std::string_view value, long low, long high, long* result) {
    // The quoted form is tried first and skips the check against low. With high 127 the character
    // with code 130 becomes 130 - 256 = -126, while with high 32767 it stays 130.
    if (value.size() == 3 && value.front() == '\'' && value.back() == '\'') {
        *result = static_cast<unsigned char>(value[1]);
        if (*result > high) {
            *result -= 256; // a byte's high characters are its negative values
        }
        return true;
    }
    const std::string digits(value);
    // strtol would read an empty text as 0 with no error, so it is turned away here.
    if (digits.empty()) {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    const long number = std::strtol(digits.c_str(), &end, 10);
    // *end catches trailing characters: "12x" stops at the x and is refused. Leading blanks and a
    // plus sign pass, as strtol accepts them. On refusal *result keeps its old value.
    if (errno != 0 || *end != '\0' || number < low || number > high) {
        return false;
    }
    *result = number;
    return true;
}

// One field's value, ready for either way of showing it.
struct ShownField {
    const char* name;
    enum class Kind { Text, Character, Number } kind;
    std::string text; // Text and Character: escaped
    long number;      // Character: its code; Number: the value
    int width;        // Text: characters of a field, 0 for raw host bytes
};

// Joins several lambdas into one callable, so that std::visit picks the lambda by the access type.
// A new alternative in the variant fails to compile until each visit handles it.
template <class... Fs> struct Overloaded : Fs... { using Fs::operator()...; };
template <class... Fs> Overloaded(Fs...) -> Overloaded<Fs...>;

std::vector<ShownField> showFields(const PcboardRecord& record) {
    std::vector<ShownField> shown;
    for (const RecordField& field : kRecordFields) {
        shown.push_back(
            std::visit(Overloaded{
                           [&](const TextAccess& a) {
                               return ShownField{field.name, ShownField::Kind::Text,
                                                 escaped((record.*a.get)()), 0, a.width};
                           },
                           [&](const CharacterAccess& a) {
                               const char c = (record.*a.get)();
                               // The code is shown as 0 to 255: without the cast a character above
                               // 127 would come out negative where char is signed.
                               return ShownField{field.name, ShownField::Kind::Character,
                                                 escaped(std::string_view(&c, 1)),
                                                 static_cast<unsigned char>(c), 0};
                           },
                           [&](const ByteAccess& a) {
                               return ShownField{field.name, ShownField::Kind::Number, "",
                                                 (record.*a.get)(), 0};
                           },
                           [&](const WordAccess& a) {
                               return ShownField{field.name, ShownField::Kind::Number, "",
                                                 (record.*a.get)(), 0};
                           },
                       },
                       field.access));
    }
    return shown;
}

// The bytes beyond the fourteen fields that dropfile reads, as stored.
std::vector<ShownField> showDropfileBytes(const PcboardRecord& record) {
    std::vector<ShownField> shown;
    for (const HostBytes& place : kDropfileBytes) {
        // The minutes are recognised by their offset and read as a word; the rest are text of
        // width 0, which makes describeField leave out the character count.
        if (place.offset == kMinutesLeft.offset) {
            shown.push_back({place.name, ShownField::Kind::Number, "", hostWord(record, place), 0});
        } else {
            shown.push_back(
                {place.name, ShownField::Kind::Text, escaped(hostBytes(record, place)), 0, 0});
        }
    }
    return shown;
}

std::string describeField(const ShownField& field) {
    char label[24];
    // The buffer holds 23 characters and the terminator, and snprintf cuts longer names. The
    // longest of the fourteen, "conference-add-time" with 19, keeps one blank before its value.
    std::snprintf(label, sizeof label, "%-20s", field.name);
    switch (field.kind) {
    case ShownField::Kind::Text:
        // Raw host bytes have no width of characters to tell.
        return label +
               ("\"" + field.text + "\"" +
                (field.width > 0 ? " (" + std::to_string(field.width) + " characters)" : "") +
                "\n");
    case ShownField::Kind::Character:
        return label + ("'" + field.text + "' (" + std::to_string(field.number) + ")\n");
    case ShownField::Kind::Number:
        break;
    }
    return label + std::to_string(field.number) + "\n";
}

// Gives one member without comma or line break; recordJson puts those in front. The text was
// already escaped when the ShownField was made.
std::string fieldJson(const ShownField& field) {
    std::string out = "\"" + std::string(field.name) + "\": ";
    switch (field.kind) {
    case ShownField::Kind::Text:
        return out + "\"" + field.text + "\"";
    case ShownField::Kind::Character:
        return out + "{\"char\": \"" + field.text +
               "\", \"code\": " + std::to_string(field.number) + "}";
    case ShownField::Kind::Number:
        break;
    }
    return out + std::to_string(field.number);
}

} // namespace

// The array size is fixed: a missing entry would leave a null name, which the comparisons with
// string_view cannot take. The order also decides the order of the output and which name wins a
// tie in nearestFieldName.
const RecordField kRecordFields[14] = {
    {"sysop-flag", CharacterAccess{&R::getSysopFlag, &R::setSysopFlag}},
    {"connect-speed", TextAccess{5, &R::getConnectSpeed, &R::setConnectSpeed}},
    {"user-record-number", WordAccess{&R::getUserRecordNumber, &R::setUserRecordNumber}},
    {"first-name", TextAccess{15, &R::getFirstName, &R::setFirstName}},
    {"password", TextAccess{12, &R::getPassword, &R::setPassword}},
    {"conference-byte", ByteAccess{&R::getConferenceByte, &R::setConferenceByte}},
    {"conference-add-time", WordAccess{&R::getConferenceAddTime, &R::setConferenceAddTime}},
    {"language-ext", TextAccess{4, &R::getLanguageExt, &R::setLanguageExt}},
    {"full-name", TextAccess{25, &R::getFullName, &R::setFullName}},
    {"node-number", ByteAccess{&R::getNodeNumber, &R::setNodeNumber}},
    {"comm-port", ByteAccess{&R::getCommPort, &R::setCommPort}},
    {"ansi-flag", ByteAccess{&R::getAnsiFlag, &R::setAnsiFlag}},
    {"exited-to-dos-flag", ByteAccess{&R::getExitedToDosFlag, &R::setExitedToDosFlag}},
    {"conference-area", WordAccess{&R::getConferenceArea, &R::setConferenceArea}},
};

namespace {

// How many single-character edits turn one name into the other.
std::size_t editDistance(std::string_view a, std::string_view b) {
    // One row of the Levenshtein table is enough: after round i, row[j] is the distance from the
    // first i characters of a to the first j of b. For "nod" and "node" the row goes from 0 1 2 3
    // 4 through 1 0 1 2 3 and 2 1 0 1 2 to 3 2 1 0 1, and the last cell gives 1.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) {
        row[j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // Holds the previous round's row[j - 1], which the loop has overwritten by the time the
        // next cell needs it.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

} // namespace

// True when word is one of the hyphen-separated words of name.
bool hasWord(std::string_view name, std::string_view word) {
    // For "full-name" the parts are 0 to 4 and 5 to 9; then start becomes 10, past the size of 9,
    // and the loop ends. min turns the npos of the last part into the end of the name.
    std::size_t start = 0;
    while (start <= name.size()) {
        const std::size_t hyphen = std::min(name.find('-', start), name.size());
        if (name.substr(start, hyphen - start) == word) {
            return true;
        }
        start = hyphen + 1;
    }
    return false;
}

std::string nearestFieldName(std::string_view name) {
    // A word of some names ("name", "speed"): every field that has it.
    std::string words;
    // Collects each match, not just the first: "name" gives "first-name or full-name" from the
    // record fields, followed by host places with that word.
    const auto byWord = [&](const char* candidate) {
        if (!name.empty() && hasWord(candidate, name)) {
            words += (words.empty() ? "" : " or ") + std::string(candidate);
        }
    };
    for (const RecordField& field : kRecordFields) {
        byWord(field.name);
    }
    for (const HostBytes& place : kDropfileBytes) {
        byWord(place.name);
    }
    if (!words.empty()) {
        return words;
    }
    std::string nearest;
    std::size_t best = 4; // further than three edits is no likely typing slip
    for (const RecordField& field : kRecordFields) {
        // The strict comparison keeps the earlier name on a tie, so record fields win over host
        // places, and those over the two plain words.
        if (const std::size_t d = editDistance(name, field.name); d < best) {
            best = d;
            nearest = field.name;
        }
    }
    for (const HostBytes& place : kDropfileBytes) {
        if (const std::size_t d = editDistance(name, place.name); d < best) {
            best = d;
            nearest = place.name;
        }
    }
    // These two are not in kRecordFields, but setFields accepts them in place of ansi-flag and
    // node-number.
    for (const char* plain : {"ansi", "node"}) {
        if (const std::size_t d = editDistance(name, plain); d < best) {
            best = d;
            nearest = plain;
        }
    }
    return nearest;
}

// The match is exact, case included. The pointer goes into the static table, so callers may keep
// it, as setFields does in its assignments.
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
    return std::visit(
        Overloaded{
            [&](const TextAccess& a) -> std::string {
                // With Truncate the whole value is passed on, and the setter has to do the
                // cutting.
                if (value.size() > static_cast<std::size_t>(a.width) && fit == TextFit::Refuse) {
                    return name + ": " + std::to_string(value.size()) +
                           " characters do not fit its width of " + std::to_string(a.width) +
                           " (--truncate cuts them)";
                }
                (record.*a.set)(value);
                return "";
            },
            [&](const CharacterAccess& a) -> std::string {
                if (value.size() != 1) {
                    return name + ": takes exactly one character";
                }
                (record.*a.set)(value[0]);
                return "";
            },
            [&](const ByteAccess& a) -> std::string {
                // The range check makes the narrowing below lossless, also for a quoted character,
                // which parseNumber has wrapped into this range.
                if (!parseNumber(value, -128, 127, &number)) {
                    return name + ": '" + std::string(value) +
                           "' is not a number from -128 to 127 or a character in quotes";
                }
                (record.*a.set)(static_cast<std::int8_t>(number));
                return "";
            },
            [&](const WordAccess& a) -> std::string {
                // A quoted character works here too: 'A' stores 65.
                if (!parseNumber(value, -32768, 32767, &number)) {
                    return name + ": '" + std::string(value) +
                           "' is not a number from -32768 to 32767";
                }
                (record.*a.set)(static_cast<std::int16_t>(number));
                return "";
            },
        },
        field.access);
}

const HostBytes* findHostBytes(std::string_view name) {
    for (const HostBytes& place : kDropfileBytes) {
        if (name == place.name) {
            return &place;
        }
    }
    return nullptr;
}

std::string applyHostValue(PcboardRecord& record, const HostBytes& place, std::string_view value,
                           TextFit fit) {
    const std::string name = place.name;
    if (place.offset == kMinutesLeft.offset) {
        long minutes = 0;
        // parseNumber allows the quoted form, which is refused here. value.front() is evaluated
        // only after a successful parse, which an empty value never has. fit plays no part for a
        // number.
        if (!parseNumber(value, 0, 65535, &minutes) || value.front() == '\'') {
            return name + ": '" + std::string(value) + "' is not a number from 0 to 65535";
        }
        setHostWord(record, place, static_cast<int>(minutes));
        return "";
    }
    if (value.size() > place.width && fit == TextFit::Refuse) {
        return name + ": " + std::to_string(value.size()) + " characters do not fit its width of " +
               std::to_string(place.width) + " (--truncate cuts them)";
    }
    setHostBytes(record, place, value);
    return "";
}

std::string describeRecord(const PcboardRecord& record) {
    std::string out;
    for (const ShownField& field : showFields(record)) {
        std::string line = describeField(field);
        // The two bytes the launcher reads otherwise than they are stored.
        const std::string name = field.name;
        // describeField ends the line with a newline, so the note goes in one place before the
        // end.
        if (name == "ansi-flag" || name == "node-number") {
            line.insert(
                line.size() - 1,
                name == "ansi-flag"
                    ? " (the launcher reads ANSI " + ansiModeText(record.getAnsiFlag()) + ")"
                    : " (the launcher reads node " + nodeNumberText(record.getNodeNumber()) + ")");
        }
        out += line;
    }
    out += "read by pcbsys dropfile only:\n";
    for (const ShownField& field : showDropfileBytes(record)) {
        out += describeField(field);
    }
    return out;
}

std::string recordJson(const PcboardRecord& record) {
    std::string out = "{";
    // The separator is written in front of each member and gains a comma after the first, so no
    // comma trails the last.
    const char* separator = "\n  ";
    for (const ShownField& field : showFields(record)) {
        out += separator + fieldJson(field);
        separator = ",\n  ";
    }
    // The two bytes the launcher reads otherwise than they are stored.
    out += ",\n  \"launcher-reads\": {\"ansi\": \"" + ansiModeText(record.getAnsiFlag()) +
           "\", \"node\": " + nodeNumberText(record.getNodeNumber()) + "}";
    out += ",\n  \"read-by-dropfile-only\": {";
    separator = "\n    ";
    for (const ShownField& field : showDropfileBytes(record)) {
        out += separator + fieldJson(field);
        separator = ",\n    ";
    }
    out += "\n  }\n}\n";
    return out;
}
