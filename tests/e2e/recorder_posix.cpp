// A command interpreter for the end-to-end tests: it records the arguments it
// was started with and its environment, in order, then runs the command with
// /bin/sh -c like the real one would.
//
// The record goes to INTERP.LOG in the current directory: the argument count,
// then each argument and each environment entry, each ended by a zero byte.
#include <cstdio>
#include <cstring>
#include <unistd.h>

extern char** environ;

int main(int argc, char** argv) {
    std::FILE* log = std::fopen("INTERP.LOG", "wb");
    if (log == nullptr) {
        std::perror("recorder: INTERP.LOG");
        return 127;
    }
    std::fprintf(log, "%d", argc);
    std::fputc('\0', log);
    for (int i = 0; i < argc; ++i) {
        std::fwrite(argv[i], 1, std::strlen(argv[i]) + 1, log);
    }
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::fwrite(*entry, 1, std::strlen(*entry) + 1, log);
    }
    if (std::fclose(log) != 0) {
        return 127;
    }
    if (argc != 3 || std::strcmp(argv[1], "-c") != 0) {
        std::fprintf(stderr, "recorder: expected -c COMMAND\n");
        return 127;
    }
    char sh[] = "/bin/sh";
    char dashC[] = "-c";
    char* const args[] = {sh, dashC, argv[2], nullptr};
    execv(sh, args);
    std::perror("recorder: /bin/sh");
    return 127;
}
