/*
 * Turns the format names asked for into choices, gives each choice its file name, and writes
 * finished text to disk under such a name. chooseFormats and dropfileFormatList draw on one choice
 * list, so the keys a complaint shows are the keys that were searched. Errors travel back as text,
 * with an empty string for success.
 */
#include "dropfile/place.h"

#include "hostrec/record_file.h"
#include "platform/console.h"
#include "platform/file.h"
#include "util/text.h"

std::string placeDropfile(std::string_view text, const std::string& name,
                          const std::optional<std::string>& dir, bool lower, const char* ownerOf) {
    std::string path = dir ? *dir + "/" + name : name;
    if (!lower) {
        const std::vector<std::string> matches = platform::matchCaseBlind(path);
        if (matches.size() > 1) {
            return "cannot write " + path +
                   ": several files differ from it only in case: " + nameList(matches);
        }
        // With no match the path stays as built and a new file takes that name. A single match,
        // say door.sys for DOOR.SYS, is replaced under its own spelling, so that no second variant
        // appears beside it.
        if (matches.size() == 1) {
            path = matches[0];
        }
    }
    // Replaced like REMOTE.INF: a door never reads half a file.
    const platform::OpenFailure failure = platform::replaceFile(
        path.c_str(), platform::toDosText(text), platform::FileMode::OwnerOnly,
        platform::Existing::ReplaceWritable, platform::Swap::RemoveThenLink, ownerOf);
    if (failure != platform::OpenFailure::None) {
        return "cannot write " + path + ": " + describeRecordError({failure});
    }
    return "";
}

namespace {

std::vector<DropfileChoice> dropfileChoices() {
    std::vector<DropfileChoice> choices;
    for (const DropfileFormat& f : kDropfileFormats) {
        choices.push_back({f.key, &f, false});
    }
    // Points at the second table entry, so the order of kDropfileFormats matters here. The flag
    // makes dropfileName take the name from the node.
    choices.push_back({"dorinfo.def", &kDropfileFormats[1], true});
    return choices;
}

} // namespace

std::string dropfileFormatList() {
    std::string list;
    for (const DropfileChoice& c : dropfileChoices()) {
        list += std::string(list.empty() ? "" : ", ") + c.key;
    }
    return list + ", all";
}

std::string chooseFormats(const std::vector<std::string>& names,
                          std::vector<DropfileChoice>* formats) {
    const std::vector<DropfileChoice> choices = dropfileChoices();
    for (std::string name : names) {
        lowerAscii(name);
        // The size before the search tells whether this name matched. Choices from earlier names
        // stay in *formats when a later one is unknown, and a name given twice is added twice.
        const std::size_t before = formats->size();
        for (const DropfileChoice& c : choices) {
            if (name == c.key || name == "all") {
                formats->push_back(c);
            }
        }
        if (formats->size() == before) {
            upperAscii(name);
            return "no drop file format '" + name + "' (" + dropfileFormatList() + ")";
        }
    }
    return "";
}

std::string dropfileName(const DropfileChoice& choice, const DropfileValues& values, bool lower) {
    if (choice.namedByNode) {
        return dorinfoName(values.node, lower);
    }
    std::string name = choice.format->name;
    if (lower) {
        lowerAscii(name);
    }
    return name;
}
