// Running a program through the command interpreter.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The interpreter to use when COMSPEC is not set, or nullptr when there is none.
const char* defaultInterpreter();

struct SpawnResult {
    bool started = false;
    std::string reason; // the system's text when the interpreter did not start
};

// Runs program through interpreter with the whole environment and waits for
// it. Every blank-separated word of arguments reaches the program as one
// parameter, taken literally by the interpreter. The exit status is not kept.
SpawnResult runThroughInterpreter(const char* interpreter, std::string_view program,
                                  std::string_view arguments);

} // namespace platform
