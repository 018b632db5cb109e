// Names: Windows compares file names without regard to case already.
#include "platform/file.h"

namespace platform {

// Windows file names are case-insensitive already.
std::vector<std::string> matchCaseBlind(const std::string& path) {
    if (pathExists(path.c_str())) {
        return {path};
    }
    return {};
}

DosName resolveDosName(const char* name) {
    return {name, {}};
}

} // namespace platform
