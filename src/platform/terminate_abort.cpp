// Linked into the static programs in place of the C++ runtime's default
// terminate handler. That handler names the uncaught exception's type, and
// for that it brings the whole demangler along: some 45 kB of code and 220
// pointers the loader must fix at every start of every door. Nothing here
// lets an exception escape, so a terminate is a bug either way; abort()
// still ends the program the same way, with SIGABRT and a core dump.
#include <cstdlib>
#include <exception>

namespace __cxxabiv1 {
// NOLINTNEXTLINE: the runtime's own name, which this definition replaces.
std::terminate_handler __terminate_handler = std::abort;
} // namespace __cxxabiv1
