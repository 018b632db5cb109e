/*
 * Makes a directory under a fresh name and, when its object ends, removes the tree, contents
 * before the directory holding them.
 */
#include "platform/file.h"

#include <cstdlib>
#include <ftw.h>
#include <unistd.h>

namespace platform {
namespace {

int removeEntry(const char* path, const struct stat*, int kind, struct FTW*) {
    // Not followed: a symbolic link is removed, never what it leads to.
    (void)(kind == FTW_DP ? rmdir(path) : unlink(path));
    // Zero keeps nftw walking, so an entry that cannot be removed does not stop the rest.
    return 0;
}

} // namespace

std::string PrivateDirectory::create(const char* prefix) {
    const char* base = getenv("TMPDIR");
    // A relative or empty TMPDIR counts as unset.
    std::string pattern = base != nullptr && *base == '/' ? base : "/tmp";
    pattern += '/';
    pattern += prefix;
    pattern += ".XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) { // mode 0700
        return "cannot make a directory in " + pattern.substr(0, pattern.rfind('/'));
    }
    path_ = pattern;
    return "";
}

PrivateDirectory::~PrivateDirectory() {
    // Still empty unless mkdtemp succeeded.
    if (!path_.empty()) {
        (void)nftw(path_.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    }
}

} // namespace platform
