#include "platform/shell_quote.h"

namespace platform {

std::vector<std::string_view> splitWords(std::string_view text) {
    std::vector<std::string_view> words;
    if (!text.empty()) {
        words.reserve(text.size() / 2 + 1); // no more words than that: no growing
    }

    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        const std::size_t start = i;
        while (i < text.size() && text[i] != ' ') {
            ++i;
        }
        words.push_back(text.substr(start, i - start));
    }
    return words;
}

namespace {

// Inside single quotes the POSIX shell gives no character a meaning, and a
// single quote can only be written by closing, escaping and reopening.
void appendQuoted(std::string* out, std::string_view word) {
    out->push_back('\'');
    for (std::size_t quote; (quote = word.find('\'')) != std::string_view::npos;) {
        out->append(word.substr(0, quote));
        out->append("'\\''");
        word.remove_prefix(quote + 1);
    }
    out->append(word);
    out->push_back('\'');
}

} // namespace

std::string shQuote(std::string_view word) {
    std::string out;
    appendQuoted(&out, word);
    return out;
}

std::string cmdEscape(std::string_view word) {
    // cmd.exe's own syntax: chaining and piping (& |), redirection (< >),
    // grouping (( )), its escape (^), variable expansion (% and, with delayed
    // expansion, !) and quoting ("), which would turn the escapes off. The
    // command line of /c is parsed in command-line mode, where ^% stops a
    // %NAME% from expanding.
    std::string out;
    for (char c : word) {
        switch (c) {
        case '&':
        case '|':
        case '<':
        case '>':
        case '^':
        case '(':
        case ')':
        case '%':
        case '!':
        case '"':
            out += '^';
            break;
        default:
            break;
        }
        out += c;
    }
    return out;
}

Words wordsOf(std::string_view text) {
    Words words;
    for (std::string_view word : splitWords(text)) {
        words.emplace_back(word);
    }
    return words;
}

std::string shCommandLine(std::string_view program, const Words& words) {
    std::string line;
    // A door path that begins with "-" would be an option to exec (bash's
    // "exec -l"); "./" makes it a path to every shell.
    if (program.find('/') == std::string_view::npos || program.front() == '-') {
        appendQuoted(&line, std::string("./") + std::string(program));
    } else {
        appendQuoted(&line, program);
    }
    for (const std::string& word : words) {
        line += ' ';
        appendQuoted(&line, word);
    }
    return line;
}

bool isPosixShell(std::string_view interpreter) {
    const std::size_t slash = interpreter.rfind('/');
    const std::string_view name =
        interpreter.substr(slash == std::string_view::npos ? 0 : slash + 1);
    for (std::string_view shell : {"sh", "dash", "bash", "ksh", "mksh", "zsh", "yash", "posh"}) {
        if (name == shell) {
            return true;
        }
    }
    return false;
}

std::string interpreterSwitches(std::string_view interpreter) {
    const std::size_t slash = interpreter.find_last_of("\\/:");
    std::string name(interpreter.substr(slash == std::string_view::npos ? 0 : slash + 1));
    for (char& c : name) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return name == "cmd.exe" ? "/V:OFF /c" : "/c";
}

std::string cmdWord(std::string_view word) {
    if (!word.empty() && word.find_first_of(" \t") == std::string_view::npos) {
        return cmdEscape(word);
    }
    // Inside quotes cmd takes & | < > ( ) ^ as text, but still expands %
    // and ends the quotes at a '"': those two are written between two quoted
    // parts, escaped, which the C runtime joins into one word. Backslashes
    // count for it only before a quote: there they are doubled.
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (char c : word) {
        if (c == '\\') {
            ++backslashes;
            out += c;
            continue;
        }
        if (c == '"' || c == '%') {
            out.append(backslashes, '\\');
            out += c == '"' ? "\"\\^\"\"" : "\"^%\"";
        } else {
            out += c;
        }
        backslashes = 0;
    }
    out.append(backslashes, '\\');
    return out + "\"";
}

std::string cmdCommandLine(std::string_view program, const Words& words) {
    // The program is quoted (it may hold blanks) and the whole line wrapped in
    // one more pair: cmd /c removes the first and the last quote of the line
    // whenever it holds more than two, which leaves the program's own pair.
    std::string line = "\"\"";
    line += program;
    line += '"';
    for (const std::string& word : words) {
        line += ' ';
        line += cmdWord(word);
    }
    line += '"';
    return line;
}

} // namespace platform
