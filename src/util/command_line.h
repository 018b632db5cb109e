// The options and operands of one command of a tool ("stats --json LOG",
// "show --json FILE"), read against the table of options that command takes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// An option a command takes: a flag ("--json"), or with a value that the
// usage calls value ("--since" "YYYY-MM-DD": "--since X" or "--since=X").
struct CommandOption {
    const char* name;
    const char* value; // nullptr for a flag
    const char* help;  // its line of --help
};

// A command's options: a view of its table (or of none).
class CommandOptions {
public:
    constexpr CommandOptions() = default;
    template <std::size_t N>
    constexpr CommandOptions(const CommandOption (&table)[N]) : first_(table), count_(N) {}
    [[nodiscard]] const CommandOption* begin() const { return first_; }
    [[nodiscard]] const CommandOption* end() const { return first_ + count_; }

private:
    const CommandOption* first_ = nullptr;
    std::size_t count_ = 0;
};

struct CommandArguments {
    std::vector<std::pair<std::string, std::string>> options; // as given, "" for a flag's value
    std::vector<std::string> operands;

    [[nodiscard]] bool has(std::string_view name) const;
    // The value the option was last given, or nothing.
    [[nodiscard]] std::optional<std::string> value(std::string_view name) const;
};

// Reads args as the command that takes the options accepted. "--" ends the
// options; "-" and a word not starting with "-" are operands. "" or the one
// line that says what is wrong: "stats takes no option --x", "--since needs
// a value", "--json takes no value".
[[nodiscard]] std::string readCommandArguments(std::string_view command,
                                               const std::vector<std::string>& args,
                                               CommandOptions accepted, CommandArguments* out);

// "  --since YYYY-MM-DD", padded to the help's column, then help.
[[nodiscard]] std::string helpLine(std::string_view option, std::string_view help);
