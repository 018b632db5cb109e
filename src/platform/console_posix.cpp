#include "platform/console.h"
#include "platform/console_os.h"

#include <cerrno>
#include <csignal>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

void consoleInit() {
    // A closed output pipe is a failed write (reported at the end, status
    // 1), not death by SIGPIPE; a write past the file-size limit fails with
    // EFBIG and takes the same path, not death by SIGXFSZ. A door still
    // starts with both at their default.
    (void)std::signal(SIGPIPE, SIG_IGN);
    (void)std::signal(SIGXFSZ, SIG_IGN);
}

bool isCharacterDevice(int fd) {
    struct stat info {};
    return fstat(fd, &info) == 0 && S_ISCHR(info.st_mode);
}

int writeAll(int fd, const char* data, std::size_t size) {
    while (size != 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A write that moves nothing would repeat for ever.
        if (n <= 0) {
            return -1;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

bool terminalSize(unsigned short* columns, unsigned short* rows) {
    winsize size{};
    if (ioctl(1, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
        return false;
    }
    *columns = size.ws_col;
    *rows = size.ws_row;
    return true;
}

bool readStandardInput(std::string* text, std::size_t limit) {
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(0, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            return true;
        }
        text->append(buffer, static_cast<std::size_t>(n));
        if (text->size() > limit) {
            return false;
        }
    }
}

} // namespace platform
