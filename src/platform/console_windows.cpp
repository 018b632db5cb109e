#include "platform/console.h"
#include "platform/console_os.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

namespace platform {

void consoleInit() {
    // The C runtime's text mode would add a second CR to the "\r\n" that the
    // console stream already writes, so the standard streams pass bytes as
    // they are. A failure leaves text mode, which only affects line ends.
    (void)_setmode(1, _O_BINARY);
    (void)_setmode(2, _O_BINARY);
}

bool isCharacterDevice(int fd) {
    struct _stat64 info {};
    // A console and NUL are character devices; files and pipes are not.
    return _fstat64(fd, &info) == 0 && (info.st_mode & _S_IFMT) == _S_IFCHR;
}

int writeAll(int fd, const char* data, std::size_t size) {
    while (size != 0) {
        const unsigned chunk = size > 0x10000 ? 0x10000U : static_cast<unsigned>(size);
        const int n = _write(fd, data, chunk);
        if (n <= 0) {
            return -1;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

bool terminalSize(unsigned short* columns, unsigned short* rows) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info) == 0) {
        return false;
    }
    *columns = static_cast<unsigned short>(info.srWindow.Right - info.srWindow.Left + 1);
    *rows = static_cast<unsigned short>(info.srWindow.Bottom - info.srWindow.Top + 1);
    return true;
}

bool readStandardInput(std::string* text, std::size_t limit) {
    (void)_setmode(0, _O_BINARY); // the bytes as they are, CR LF included
    char buffer[4096];
    for (;;) {
        const int n = _read(0, buffer, sizeof buffer);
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
