// What pcbsys's commands share: their options as read from the command
// line, the line that says one failed, and the record read with pcbsys's
// wording of a failure.
#pragma once

#include "hostrec/pcboard_record.h"
#include "hostrec/record_file.h"
#include "launcher/launch_options.h"

#include <optional>
#include <string>
#include <vector>

// A command's options and operands, each in its field.
struct Options {
    std::vector<std::string> operands;
    std::string file = kRecordFileName;
    bool json = false, truncate = false, force = false, toStdout = false, lower = false;
    bool dryRun = false;                     // import's
    bool quiet = false;                      // import's: no notices, errors only
    std::optional<std::string> format, node; // import's
    // dropfile's settings, as typed
    std::optional<std::string> board, sysop, security, minutes, socketHandle, dir, commType;
    std::optional<std::string> door; // preview's
    bool dos = false;                // preview's: the door in the DOS emulator
    LaunchOptions line;              // preview's: the launcher's line options, as typed
};

// Writes "pcbsys: message" on standard error; returns the failure status.
int commandFailed(const std::string& message);

// Reads the record from file; false, having said why, when it cannot.
[[nodiscard]] bool readOrSay(PcboardRecord& record, const std::string& file);

// The FILE a command reads: its one operand, else --file's or PCBOARD.SYS;
// "" or "too many operands".
[[nodiscard]] std::string fileOperand(const Options& options, std::string* file);

// A whole number from low to high, or nothing.
[[nodiscard]] std::optional<int> wholeNumber(const std::string& text, int low, int high);
