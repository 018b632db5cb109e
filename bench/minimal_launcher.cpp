// The least a launcher can do: run the door through sh -c "exec ./door.sh"
// and wait for it. The benchmark's yardstick for quendal's own cost. With
// the argument "inf" it first writes REMOTE.INF the cheapest way, in place
// with O_TRUNC: the yardstick for /F.
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "inf") == 0) {
        static const char line[] = "JOHN DOE,28800,SECRET,1,ON";
        const int fd = open("REMOTE.INF", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 || write(fd, line, sizeof line - 1) != sizeof line - 1 || close(fd) != 0) {
            return 1;
        }
    }
    char sh[] = "/bin/sh";
    char c[] = "-c";
    char command[] = "exec ./door.sh";
    char* child[] = {sh, c, command, nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, sh, nullptr, nullptr, child, environ) != 0) {
        return 1;
    }
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) ? 0 : 1;
}
