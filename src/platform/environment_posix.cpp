#include "platform/environment.h"

#include <cstdlib>
#include <cstring>

extern char** environ;

namespace platform {
namespace {

bool hasName(const char* entry, const char* name, std::size_t length) {
    return std::strncmp(entry, name, length) == 0 && entry[length] == '=';
}

// setenv replaces only the first entry of a name, and a shell that imports
// the environment lets the last one win, so an inherited duplicate would
// hide the new value from the door. The later entries are dropped the way
// unsetenv drops entries, which would drop the first one too.
void removeLaterDuplicates(const char* name) {
    const std::size_t length = std::strlen(name);
    char** entry = environ;
    while (*entry != nullptr && !hasName(*entry, name, length)) {
        ++entry;
    }
    if (*entry == nullptr) {
        return;
    }
    char** kept = entry + 1;
    for (char** next = entry + 1; *next != nullptr; ++next) {
        if (!hasName(*next, name, length)) {
            *kept++ = *next;
        }
    }
    *kept = nullptr;
}

} // namespace

const char* getVariable(const char* name) {
    return std::getenv(name);
}

int setVariable(const char* name, const char* value) {
    if (setenv(name, value, 1) != 0) {
        return -1;
    }
    removeLaterDuplicates(name);
    return 0;
}

} // namespace platform
