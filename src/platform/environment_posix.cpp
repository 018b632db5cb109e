#include "platform/environment.h"

#include <cstdlib>

namespace platform {

const char* getVariable(const char* name) {
    return std::getenv(name);
}

int setVariable(const char* name, const char* value) {
    return setenv(name, value, 1) == 0 ? 0 : -1;
}

} // namespace platform
