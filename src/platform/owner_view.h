// check's second view of a node: what a run by the node's own user would
// meet, where the one checking is root (whose rights hide what that user
// cannot do) and the node's PCBOARD.SYS is another user's.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace platform {

struct OwnerView {
    bool taken = false;             // looked at as the owner
    unsigned uid = 0;               // the owner
    std::vector<std::string> lines; // what look gave back, one line each
    std::string why;                // where the view could not be taken: why not
};

// Runs look() in a child process as the owner of path (that user, the
// primary group and the groups the system's files list the user in) and
// gives back its lines. Not taken where this is not root, the owner is
// root, or the platform has no owners.
OwnerView asOwnerOf(const std::string& path, const std::function<std::vector<std::string>()>& look);

} // namespace platform
