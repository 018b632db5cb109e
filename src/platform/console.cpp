#include "platform/console.h"

#include "platform/console_os.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

constexpr int kStdout = 1;
constexpr int kStderr = 2;
constexpr std::size_t kBufferSize = 512;
constexpr char kFlushFailed[] = ": cannot write standard output\n";

// The one console stream of the process.
struct ConsoleStream {
    enum class Mode { Undecided, Immediate, Buffered };
    Mode mode = Mode::Undecided;
    bool failed = false;
    std::size_t used = 0;
    char buffer[kBufferSize]{};
};

// Zero-filled, so it needs no constructor at start-up.
ConsoleStream gConsole;

void emit(const char* data, std::size_t size) {
    if (size != 0 && writeAll(kStdout, data, size) != 0) {
        gConsole.failed = true;
    }
}

void drain() {
    emit(gConsole.buffer, gConsole.used);
    gConsole.used = 0;
}

void put(const char* data, std::size_t size) {
    while (size != 0) {
        if (gConsole.used == kBufferSize) {
            drain();
        }
        std::size_t chunk = kBufferSize - gConsole.used;
        if (chunk > size) {
            chunk = size;
        }
        std::memcpy(gConsole.buffer + gConsole.used, data, chunk);
        gConsole.used += chunk;
        data += chunk;
        size -= chunk;
    }
}

} // namespace

std::string toDosText(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    // Whole runs between line feeds, not one character at a time.
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t feed = text.find('\n', start);
        if (feed == std::string_view::npos) {
            out.append(text.substr(start));
            break;
        }
        out.append(text.substr(start, feed - start));
        out.append("\r\n");
        start = feed + 1;
    }
    return out;
}

void consoleWrite(std::string_view text) {
    if (gConsole.mode == ConsoleStream::Mode::Undecided) {
        gConsole.mode = isCharacterDevice(kStdout) ? ConsoleStream::Mode::Immediate
                                                   : ConsoleStream::Mode::Buffered;
    }
    // Each line feed goes out as CR LF, the runs between them as they are,
    // straight into the buffer.
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t feed = text.find('\n', start);
        const std::size_t end = feed == std::string_view::npos ? text.size() : feed;
        put(text.data() + start, end - start);
        if (end == text.size()) {
            break;
        }
        put("\r\n", 2);
        start = feed + 1;
    }
    // A terminal sees each text at once, in as few writes as it takes.
    if (gConsole.mode == ConsoleStream::Mode::Immediate) {
        drain();
    }
}

int consoleFlush() {
    drain();
    return gConsole.failed ? -1 : 0;
}

void errorWrite(std::string_view text) {
    const std::string dos = toDosText(text);
    // Nothing sensible is left to do when standard error itself fails.
    (void)writeAll(kStderr, dos.data(), dos.size());
}

void endProcess(int status, std::string_view program) {
    const bool consoleOk = consoleFlush() == 0;
    const bool stdioOk = std::fflush(stdout) == 0 && !std::ferror(stdout);
    if (!(consoleOk && stdioOk)) {
        errorWrite(std::string(program) + kFlushFailed);
        if (status == 0) {
            status = 1;
        }
    }
    std::exit(status);
}

} // namespace platform
