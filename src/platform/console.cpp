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
    // Emptied even when the write failed: put would otherwise find no room and loop for ever. The
    // failure stays in gConsole.failed.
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

// Text as DOS writes it, given to put a run at a time: each line feed as
// CR LF, the runs between them as they are, not one character at a time.
template <class Put> void dosRuns(std::string_view text, Put put) {
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t feed = text.find('\n', start);
        const std::size_t end = feed == std::string_view::npos ? text.size() : feed;
        put(text.substr(start, end - start));
        if (end == text.size()) {
            break;
        }
        put(std::string_view("\r\n"));
        start = feed + 1;
    }
}

} // namespace

std::string toDosText(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    dosRuns(text, [&out](std::string_view run) { out.append(run); });
    return out;
}

void consoleWrite(std::string_view text) {
    if (gConsole.mode == ConsoleStream::Mode::Undecided) {
        gConsole.mode = isCharacterDevice(kStdout) ? ConsoleStream::Mode::Immediate
                                                   : ConsoleStream::Mode::Buffered;
    }
    // Straight into the buffer.
    dosRuns(text, [](std::string_view run) { put(run.data(), run.size()); });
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
    // Both flushes run before either result is tested, so a failed console does not keep C stream
    // output back.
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
