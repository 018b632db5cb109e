// The least a launcher can do: run the door through sh -c "exec ./door.sh"
// and wait for it. The benchmark's yardstick for quendal's own cost.
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

int main() {
    char sh[] = "/bin/sh";
    char c[] = "-c";
    char command[] = "exec ./door.sh";
    char* argv[] = {sh, c, command, nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, sh, nullptr, nullptr, argv, environ) != 0) {
        return 1;
    }
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) ? 0 : 1;
}
