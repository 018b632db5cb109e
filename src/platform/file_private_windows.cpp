#include "platform/file.h"

namespace platform {

// Only the Linux DOS emulator's run needs one.
std::string PrivateDirectory::create(const char*) {
    return "no private directories on Windows";
}

PrivateDirectory::~PrivateDirectory() = default;

} // namespace platform
