#include "platform/process.h"

#include "platform/shell_quote.h"

#include <cerrno>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace platform {

const char* defaultInterpreter() {
    return "/bin/sh";
}

SpawnResult runThroughInterpreter(const char* interpreter, std::string_view program,
                                  std::string_view arguments) {
    SpawnResult result;
    std::string command = shCommandLine(program, arguments);
    char switchArg[] = "-c";
    std::string interpreterArg = interpreter;
    char* argv[] = {interpreterArg.data(), switchArg, command.data(), nullptr};

    // posix_spawn starts the interpreter without copying the address space,
    // and reports a failed exec as its result.
    pid_t pid = 0;
    const int error = posix_spawn(&pid, interpreter, nullptr, nullptr, argv, environ);
    if (error != 0) {
        result.reason = std::strerror(error);
        return result;
    }
    result.started = true;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return result;
}

} // namespace platform
