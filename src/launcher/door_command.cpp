/*
 * Cuts a door's command text into words and fills in the placeholders they hold. Expansion works
 * on one finished word at a time, so a value with blanks in it stays one word. The check and the
 * expansion look names up in the same way and so agree on what a placeholder is.
 */
#include "launcher/door_command.h"

#include <utility>

namespace {

// The names a command's placeholders may have, with where the value is.
// The name held in the table, not pointed to: nothing for the loader to fix.
struct PlaceholderName {
    char name[16];
    // A pointer to member, so the one constant table serves whichever Placeholders is passed in.
    std::string Placeholders::*value;
};
constexpr PlaceholderName kPlaceholders[] = {
    {"node", &Placeholders::node},         {"nodedir", &Placeholders::nodedir},
    {"dropfile", &Placeholders::dropfile}, {"minutes", &Placeholders::minutes},
    {"rows", &Placeholders::rows},         {"cols", &Placeholders::cols},
    {"socket", &Placeholders::socket},     {"firstname", &Placeholders::firstname},
};

const PlaceholderName* placeholderAt(std::string_view word, std::size_t open) {
    const std::size_t close = word.find('}', open);
    if (close == std::string_view::npos) {
        return nullptr;
    }
    // The name runs to the nearest closing brace and must match exactly, case included: {Node} is
    // unknown.
    const std::string_view name = word.substr(open + 1, close - open - 1);
    for (const PlaceholderName& p : kPlaceholders) {
        if (p.name == name) {
            return &p;
        }
    }
    return nullptr;
}

} // namespace

std::string placeholderProblem(std::string_view word) {
    for (std::size_t open = word.find('{'); open != std::string_view::npos;
         open = word.find('{', open + 1)) {
        if (placeholderAt(word, open) == nullptr) {
            std::string list;
            for (const PlaceholderName& p : kPlaceholders) {
                list += (list.empty() ? "{" : ", {") + std::string(p.name) + "}";
            }
            return "'" + std::string(word.substr(open, word.find('}', open) - open + 1)) +
                   "' is not a placeholder (" + list + ")";
        }
    }
    return "";
}

std::string splitCommand(std::string_view text, std::vector<std::string>* words) {
    words->clear();
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ' || text[i] == '\t') {
            ++i;
            continue;
        }
        std::string word;
        while (i < text.size() && text[i] != ' ' && text[i] != '\t') {
            if (text[i] == '"') {
                const std::size_t close = text.find('"', i + 1);
                // The words before the open quote are already in the caller's vector when this
                // returns.
                if (close == std::string_view::npos) {
                    return "a '\"' that is not closed";
                }
                // Quoted text joins the word around it: a"b c"d gives the one word ab cd, and ""
                // alone gives an empty word.
                word.append(text.substr(i + 1, close - i - 1));
                i = close + 1;
            } else {
                word += text[i++];
            }
        }
        words->push_back(std::move(word));
    }
    return "";
}

std::string expandPlaceholders(std::string_view word, const Placeholders& values) {
    std::string out;
    std::size_t i = 0;
    while (i < word.size()) {
        const PlaceholderName* p = word[i] == '{' ? placeholderAt(word, i) : nullptr;
        const std::string* value = p != nullptr ? &(values.*(p->value)) : nullptr;
        // Only the brace is copied and the scan moves on one character, so an unknown or still
        // empty placeholder comes out as written and a later call can fill it.
        if (value == nullptr || value->empty()) {
            out += word[i++];
            continue;
        }
        out += *value;
        // Steps over the name and its two braces, 4 + 2 = 6 for {node}. The inserted value is not
        // scanned, so braces inside it stay as they are.
        i += std::string_view(p->name).size() + 2;
    }
    return out;
}
