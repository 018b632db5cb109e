#include "platform/shared_file_posix.h"

#include <unistd.h>

namespace platform {

void shareLikeFolder(int fd, const struct stat& folder, bool directory) {
    const uid_t owner = geteuid() == 0 ? folder.st_uid : static_cast<uid_t>(-1);
    (void)!fchown(fd, owner, folder.st_gid);
    // The folder's group may read and write; a file's x is nobody's.
    const mode_t group = folder.st_mode & S_IRWXG;
    mode_t mode =
        directory ? (S_IRWXU | group) : (S_IRUSR | S_IWUSR | (group & (S_IRGRP | S_IWGRP)));
    if (directory && (folder.st_mode & S_ISGID) != 0) {
        mode |= S_ISGID; // what is made inside keeps the group too
    }
    (void)fchmod(fd, mode);
}

} // namespace platform
