// The least a CP437 relay can do: the door on a pty of its own, its output
// through a table of UTF-8 glyphs (built once with iconv) to standard
// output, standard input to the door unchanged; no limits, no buffers, no
// signals. The yardstick of bench/line.py for the relay's translation.
//   minimal_relay PROGRAM [ARGUMENTS...]
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iconv.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The UTF-8 form of one CP437 byte. Only the first size bytes count; the rest is room for the
// relay's fixed four-byte copy.
struct Glyph {
    char bytes[4];
    std::size_t size;
};
Glyph table[256];

void buildTable() {
    iconv_t cd = iconv_open("UTF-8", "CP437");
    for (int i = 0; i < 256; ++i) {
        char in = static_cast<char>(i);
        char* inp = &in;
        std::size_t inLeft = 1, outLeft = 4;
        char* outp = table[i].bytes;
        // Without a converter, or when iconv reports an inexact conversion, the byte becomes "?".
        // Setting outLeft to 3 makes its size come out as 1.
        if (cd == reinterpret_cast<iconv_t>(-1) || iconv(cd, &inp, &inLeft, &outp, &outLeft) != 0) {
            table[i].bytes[0] = '?';
            outLeft = 3;
        }
        // Byte 0xC4, a horizontal line, takes three bytes in UTF-8: outLeft ends at 1 and the size
        // is 3.
        table[i].size = 4 - outLeft;
    }
}

bool writeAll(int fd, const char* data, std::size_t size) {
    // A write may take only part of the data, so the loop goes on from where it stopped.
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return 2;
    }
    buildTable();
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        return 1;
    }
    const char* slaveName = ptsname(master);
    const pid_t child = fork();
    if (child == 0) {
        // A new session comes first, so that on Linux the slave opened next becomes its
        // controlling terminal. Raw mode is set before the door starts, so none of its bytes are
        // echoed or translated.
        setsid();
        const int slave = open(slaveName, O_RDWR);
        termios mode{};
        tcgetattr(slave, &mode);
        cfmakeraw(&mode);
        tcsetattr(slave, TCSANOW, &mode);
        dup2(slave, 0);
        dup2(slave, 1);
        dup2(slave, 2);
        execvp(argv[1], argv + 1);
        _exit(127);
    }
    static char in[16384];
    // Four bytes for each input byte is the most a glyph takes, so even the last four-byte copy
    // stays inside.
    static char out[sizeof in * 4];
    for (;;) {
        pollfd fds[] = {{master, POLLIN, 0}, {0, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            continue;
        }
        // A hang-up also leads to read, whose failure then ends the loop.
        if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            const ssize_t n = read(master, in, sizeof in);
            if (n <= 0) {
                break;
            }
            char* at = out;
            for (ssize_t i = 0; i < n; ++i) {
                // Without the cast, bytes from 0x80 up could index below the table where char is
                // signed.
                const Glyph& g = table[static_cast<unsigned char>(in[i])];
                std::memcpy(at, g.bytes, 4);
                at += g.size;
            }
            if (!writeAll(1, out, static_cast<std::size_t>(at - out))) {
                break;
            }
        }
        if ((fds[1].revents & POLLIN) != 0) {
            const ssize_t n = read(0, in, sizeof in);
            if (n <= 0 || !writeAll(master, in, static_cast<std::size_t>(n))) {
                break;
            }
        }
    }
    int status = 0;
    waitpid(child, &status, 0);
    return 0;
}
