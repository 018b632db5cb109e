/*
 * Sorts a command's words into options and operands, checked against the options the caller
 * accepts, and answers lookups on the result. readCommandArguments stops at the first problem and
 * returns it as text; what it had gathered by then stays in out.
 */
#include "util/command_line.h"

namespace {

const CommandOption* optionNamed(CommandOptions accepted, std::string_view name) {
    for (const CommandOption& option : accepted) {
        if (name == option.name) {
            return &option;
        }
    }
    return nullptr;
}

} // namespace

bool CommandArguments::has(std::string_view name) const {
    for (const auto& [given, value] : options) {
        if (given == name) {
            return true;
        }
    }
    return false;
}

// The last one given wins: "--door=A --door=B" yields B.
std::optional<std::string> CommandArguments::value(std::string_view name) const {
    std::optional<std::string> last;
    for (const auto& [given, value] : options) {
        if (given == name) {
            last = value;
        }
    }
    return last;
}

std::string readCommandArguments(std::string_view command, const std::vector<std::string>& args,
                                 CommandOptions accepted, CommandArguments* out) {
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!optionsEnded && arg == "--") {
            optionsEnded = true; // an operand that begins with a dash follows
            continue;
        }
        // Options may also follow operands, since only "--" ends them.
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            out->operands.push_back(arg);
            continue;
        }
        const std::size_t equals = arg.find('=');
        // Without an equals sign, substr takes the whole word.
        const std::string name = arg.substr(0, equals);
        const CommandOption* option = optionNamed(accepted, name);
        if (option == nullptr) {
            return std::string(command) + " takes no option " + name;
        }
        if (option->value == nullptr) {
            if (equals != std::string::npos) {
                return name + " takes no value";
            }
            out->options.emplace_back(name, "");
        } else if (equals != std::string::npos) {
            out->options.emplace_back(name, arg.substr(equals + 1));
        } else if (i + 1 < args.size()) {
            // The next word is taken even if it begins with a dash; the increment keeps it from
            // being read again.
            out->options.emplace_back(name, args[++i]);
        } else {
            return name + " needs a value";
        }
    }
    return "";
}

std::string helpLine(std::string_view option, std::string_view help) {
    constexpr std::size_t kColumn = 42;
    std::string line = "  " + std::string(option);
    // "  --json" is 8 characters and gets 34 blanks; text of 42 or more still gets one.
    line.append(line.size() < kColumn ? kColumn - line.size() : 1, ' ');
    return line + std::string(help) + "\n";
}
