#include "platform/environment.h"

#include <cstdlib>
#include <windows.h>

namespace platform {

const char* getVariable(const char* name) {
    return std::getenv(name);
}

int setVariable(const char* name, const char* value) {
    // CreateProcessA hands the child the process environment, which
    // SetEnvironmentVariableA changes; _putenv_s keeps getenv's copy in step.
    if (SetEnvironmentVariableA(name, value) == 0) {
        return -1;
    }
    return _putenv_s(name, value) == 0 ? 0 : -1;
}

} // namespace platform
