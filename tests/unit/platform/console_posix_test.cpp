// The console stream decides once per process how to write, so each case runs
// in a child process of its own with standard output on a pipe or a terminal.
#include "platform/console.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

class ConsoleStream : public ::testing::Test {
protected:
    // Starts body in a child whose standard output is fd; the child then
    // waits for release() before it ends through endProcess(status).
    void start(int fd, const std::function<void()>& body, int status) {
        int gate[2];
        ASSERT_EQ(pipe(gate), 0);
        child_ = fork();
        ASSERT_GE(child_, 0);
        if (child_ == 0) {
            dup2(fd, 1);
            close(gate[1]);
            body();
            char go = 0;
            (void)!read(gate[0], &go, 1);
            platform::endProcess(status);
        }
        close(gate[0]);
        gate_ = gate[1];
    }

    void release() { close(gate_); }

    int wait() {
        int status = 0;
        waitpid(child_, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // What fd gives within the time, or its first `enough` bytes.
    static std::string drain(int fd, int timeoutMs, std::size_t enough = SIZE_MAX) {
        std::string bytes;
        pollfd p{fd, POLLIN, 0};
        while (bytes.size() < enough && poll(&p, 1, timeoutMs) > 0 && (p.revents & POLLIN) != 0) {
            char buffer[1024];
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            bytes.append(buffer, static_cast<std::size_t>(n));
        }
        return bytes;
    }

    pid_t child_ = -1;
    int gate_ = -1;
};

TEST(ToDosText, EachLineFeedGetsACarriageReturnAndNothingElseChanges) {
    EXPECT_EQ(platform::toDosText(""), "");
    EXPECT_EQ(platform::toDosText("\n\nA\n"), "\r\n\r\nA\r\n");
    EXPECT_EQ(platform::toDosText("a\rb"), "a\rb");
    EXPECT_EQ(platform::toDosText("\r\n"), "\r\r\n");
}

TEST_F(ConsoleStream, OnAPipeTextWaitsForTheEndOfTheProcess) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    start(
        out[1], [] { platform::consoleWrite("first\nsecond"); }, 1);
    close(out[1]);
    EXPECT_EQ(drain(out[0], 200), "") << "nothing before the end";
    release();
    EXPECT_EQ(wait(), 1);
    EXPECT_EQ(drain(out[0], 1000), "first\r\nsecond") << "flushed on a failure exit too";
    close(out[0]);
}

TEST_F(ConsoleStream, AFullBufferIsWrittenAt512Bytes) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    start(
        out[1], [] { platform::consoleWrite(std::string(600, 'x')); }, 0);
    close(out[1]);
    EXPECT_EQ(drain(out[0], 300).size(), 512U);
    release();
    EXPECT_EQ(wait(), 0);
    EXPECT_EQ(drain(out[0], 1000).size(), 88U);
    close(out[0]);
}

TEST_F(ConsoleStream, TranslationCountsTowardsTheBuffer) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    // 300 line feeds are 600 bytes on the way out.
    start(
        out[1], [] { platform::consoleWrite(std::string(300, '\n')); }, 0);
    close(out[1]);
    const std::string early = drain(out[0], 300);
    release();
    EXPECT_EQ(wait(), 0);
    const std::string all = early + drain(out[0], 1000);
    EXPECT_EQ(early.size(), 512U);
    std::string expected;
    for (int i = 0; i < 300; ++i) {
        expected += "\r\n";
    }
    EXPECT_EQ(all, expected);
    close(out[0]);
}

TEST_F(ConsoleStream, OnATerminalTextIsWrittenAtOnce) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    termios raw{};
    ASSERT_EQ(tcgetattr(slave, &raw), 0);
    cfmakeraw(&raw); // no line-end mapping by the terminal itself
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &raw), 0);

    start(
        slave, [] { platform::consoleWrite("at once\n"); }, 0);
    EXPECT_EQ(drain(master, 2000, 9), "at once\r\n") << "before the end";
    release();
    EXPECT_EQ(wait(), 0);
    close(slave);
    close(master);
}

TEST_F(ConsoleStream, AFailedFlushMakesTheStatusAFailure) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    start(
        out[1],
        [&] {
            close(out[0]);
            signal(SIGPIPE, SIG_IGN);
            platform::consoleWrite("lost");
        },
        0);
    close(out[1]);
    close(out[0]); // nobody reads: the final write fails with EPIPE
    release();
    EXPECT_EQ(wait(), 1);
}

} // namespace
