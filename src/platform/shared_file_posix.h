// What the launcher makes for a board's several users to share (the state's
// folders and lock files, a log file): the group of the folder it is made
// in and that group's permissions, nothing for others, and, made as root,
// the folder's owner, so that a root test run never locks the nodes' users
// out. A board's nodes share one group: its folders that group's, setgid.
#pragma once
#ifndef _WIN32

#include <sys/stat.h>

namespace platform {

// Gives the file (or folder) at fd, just made in folder, its owner, group
// and mode; what the system refuses (a group this user is no member of) is
// left as it was made.
void shareLikeFolder(int fd, const struct stat& folder, bool directory);

} // namespace platform
#endif
