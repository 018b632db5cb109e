// The process environment.
#pragma once

namespace platform {

// The value of variable name, or nullptr when it is not set.
const char* getVariable(const char* name);

// Adds or replaces name=value; the environment keeps its own copy. A replaced
// entry keeps its place, a new one follows the others. Returns 0, or -1.
int setVariable(const char* name, const char* value);

} // namespace platform
