#include "platform/process_posix.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

CallerLine watchedCallerLine() {
    struct stat info {};
    if (fstat(0, &info) != 0) {
        return {};
    }
    if (S_ISCHR(info.st_mode) && isatty(0) != 0) {
        return {0, 0}; // a terminal reports its hang-up as POLLHUP, asked or not
    }
#ifdef POLLRDHUP
    if (S_ISSOCK(info.st_mode)) {
        return {0, POLLRDHUP}; // the far end closed: the caller is gone
    }
#endif
    return {};
}

bool callerHungUp(short revents) {
#ifdef POLLRDHUP
    if ((revents & POLLRDHUP) != 0) {
        return true;
    }
#endif
    return (revents & (POLLHUP | POLLERR)) != 0;
}

} // namespace platform
