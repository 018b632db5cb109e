/*
 * Small helpers that pcbsys's commands share: two write a failure on standard error, while the
 * operand and number checks only return the problem and leave the wording or printing to the
 * caller.
 */
#include "pcbsys/command_support.h"

#include "launcher/exit_status.h"
#include "platform/console.h"

int commandFailed(const std::string& message) {
    platform::errorWrite("pcbsys: " + message + "\n");
    return kExitFailure;
}

bool readOrSay(PcboardRecord& record, const std::string& file) {
    RecordError error;
    if (readRecord(record, file.c_str(), &error) == 0) {
        return true;
    }
    (void)commandFailed("cannot read " + file + ": " + describeRecordError(error));
    return false;
}

std::string fileOperand(const Options& options, std::string* file) {
    if (options.operands.size() > 1) {
        return "too many operands";
    }
    *file = options.operands.empty() ? options.file : options.operands[0];
    return "";
}

std::optional<int> wholeNumber(const std::string& text, int low, int high) {
    // At most six digits keep std::stoi inside int, so it cannot throw; signs and blanks are
    // refused too: "0042" gives 42, "-5" nothing.
    if (text.empty() || text.size() > 6 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    const int number = std::stoi(text);
    return number >= low && number <= high ? std::optional<int>(number) : std::nullopt;
}
