// Case-blind names on a case-sensitive file system: DOS programs and the
// sysops who name them spell a file in any case.
#include "platform/file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <strings.h>
#include <sys/stat.h>

namespace platform {
namespace {

// How many spellings of one path are worth naming.
constexpr std::size_t kMostMatches = 8;

// Extends each of paths by the entries of its directory that match
// component without regard to case: the exact name alone when it exists.
std::vector<std::string> extendCaseBlind(const std::vector<std::string>& paths,
                                         const std::string& component) {
    std::vector<std::string> extended;
    for (const std::string& base : paths) {
        const std::string prefix = base.empty() ? "" : base == "/" ? "/" : base + "/";
        struct stat info {};
        if (lstat((prefix + component).c_str(), &info) == 0 || component == "." ||
            component == "..") {
            extended.push_back(prefix + component);
            continue;
        }
        const std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(base.empty() ? "." : base.c_str()),
                                                      closedir);
        if (!dir) {
            continue;
        }
        while (const dirent* entry = readdir(dir.get())) {
            if (strcasecmp(entry->d_name, component.c_str()) == 0 &&
                extended.size() < kMostMatches) {
                extended.push_back(prefix + entry->d_name);
            }
        }
    }
    return extended;
}

} // namespace

std::vector<std::string> matchCaseBlind(const std::string& path) {
    std::vector<std::string> matches{path.size() > 0 && path[0] == '/' ? "/" : ""};
    std::size_t start = 0;
    while (start < path.size() && !matches.empty()) {
        const std::size_t slash = path.find('/', start);
        const std::size_t end = slash == std::string::npos ? path.size() : slash;
        if (end > start) {
            matches = extendCaseBlind(matches, path.substr(start, end - start));
        }
        start = end + 1;
    }
    if (matches.size() == 1 && (matches[0].empty() || matches[0] == "/")) {
        matches.clear(); // no component at all
    }
    std::sort(matches.begin(), matches.end()); // named in the same order every time
    return matches;
}

DosName resolveDosName(const char* name) {
    struct stat info {};
    if (std::strchr(name, '/') != nullptr || lstat(name, &info) == 0 || errno != ENOENT) {
        return {name, {}};
    }
    std::vector<std::string> matches = matchCaseBlind(name);
    if (matches.size() == 1) {
        return {matches[0], {}};
    }
    return {name, std::move(matches)};
}

} // namespace platform
