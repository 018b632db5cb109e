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

// What this file puts into the environment, entries and arrays, is held
// for the process's life, as setenv holds its own, since the environment
// may point at any of it: each block is linked to the one made before it,
// from the last one made, and none is freed.
struct Kept {
    Kept* before;
};
Kept* gLastKept = nullptr;

void* keptBlock(std::size_t size) {
    auto* block = static_cast<Kept*>(std::malloc(sizeof(Kept) + size));
    if (block == nullptr) {
        return nullptr;
    }
    block->before = gLastKept;
    gLastKept = block;
    return block + 1;
}

} // namespace

const char* getVariable(const char* name) {
    return std::getenv(name);
}

// The entry is made here and put in place, not through setenv, whose
// bookkeeping (a lock and a search tree of every value it ever set) is most
// of what /E costs. The entry and a grown array are kept for the process's
// life.
int setVariable(const char* name, const char* value) {
    const std::size_t length = std::strlen(name);
    const std::size_t size = std::strlen(value);
    if (length == 0 || std::strchr(name, '=') != nullptr) {
        return -1;
    }
    auto* entry = static_cast<char*>(keptBlock(length + 1 + size + 1));
    if (entry == nullptr) {
        return -1;
    }
    std::memcpy(entry, name, length + 1);
    entry[length] = '='; // over the name's NUL
    std::memcpy(entry + length + 1, value, size + 1);
    std::size_t count = 0;
    for (char** at = environ; *at != nullptr; ++at, ++count) {
        if (hasName(*at, name, length)) {
            *at = entry; // a replaced entry keeps its place
            removeLaterDuplicates(name);
            return 0;
        }
    }
    auto* grown = static_cast<char**>(keptBlock((count + 2) * sizeof(char*)));
    if (grown == nullptr) {
        return -1;
    }
    std::memcpy(grown, environ, count * sizeof(char*));
    grown[count] = entry;
    grown[count + 1] = nullptr;
    environ = grown;
    return 0;
}

} // namespace platform
