#include "platform/log.h"

#include "platform/console.h"
#include "platform/console_os.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

namespace platform {

std::string appendLogLine(std::string_view where, std::string_view line) {
    if (where == "-") {
        errorWrite(std::string(line) + "\n");
        return "";
    }
    if (where == "syslog") {
        // Opened per line: two lines a run, and no descriptor kept meanwhile.
        openlog("quendal", LOG_PID, LOG_USER);
        syslog(LOG_INFO, "%.*s", static_cast<int>(line.size()), line.data());
        closelog();
        return "";
    }
    const std::string path(where);
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) {
        return std::strerror(errno);
    }
    // One write, so that lines from nodes sharing the file never interleave.
    const std::string text = std::string(line) + "\n";
    errno = 0;
    const bool written = writeAll(fd, text.data(), text.size()) == 0;
    const int error = errno;
    if (::close(fd) != 0 || !written) {
        return std::strerror(error != 0 ? error : EIO);
    }
    return "";
}

bool universalTime(std::time_t seconds, std::tm* out) {
    return gmtime_r(&seconds, out) != nullptr;
}

long processId() {
    return static_cast<long>(getpid());
}

} // namespace platform
