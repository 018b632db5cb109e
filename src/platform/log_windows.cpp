#include "platform/log.h"

#include "platform/console.h"
#include "platform/console_os.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>

namespace platform {

std::string appendLogLine(std::string_view where, std::string_view line) {
    if (where == "-") {
        errorWrite(std::string(line) + "\n");
        return "";
    }
    if (where == "syslog") {
        return "Windows has no syslog (name a file, or -)";
    }
    const std::string path(where);
    int fd = -1;
    // Shared, so that nodes can append to one file at once.
    const errno_t error =
        _sopen_s(&fd, path.c_str(), _O_WRONLY | _O_APPEND | _O_CREAT | _O_BINARY | _O_NOINHERIT,
                 _SH_DENYNO, _S_IREAD | _S_IWRITE);
    if (error != 0 || fd < 0) {
        return std::strerror(error);
    }
    // The file is open in binary mode, which translates nothing, so the CR is written out here.
    const std::string text = std::string(line) + "\r\n";
    const bool written = writeAll(fd, text.data(), text.size()) == 0;
    // _close stands first in the test so that the file is closed even when the write failed.
    if (_close(fd) != 0 || !written) {
        return "the write failed";
    }
    return "";
}

bool universalTime(std::time_t seconds, std::tm* out) {
    return gmtime_s(out, &seconds) == 0;
}

long processId() {
    return static_cast<long>(GetCurrentProcessId());
}

bool errorIsCallerLine() {
    return false; // a Windows door's caller is the console, never the error stream
}

ErrorsOffCallerLine::ErrorsOffCallerLine() = default;
ErrorsOffCallerLine::~ErrorsOffCallerLine() = default;
void ErrorsOffCallerLine::letThrough() {}

std::string logProblem(std::string_view) {
    return ""; // what cannot be written is said at the run's first line
}

} // namespace platform
