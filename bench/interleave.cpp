// Times two commands in turn, A B B A A B ..., each as a whole process (its
// standard output to /dev/null), and prints the medians, their ratio and
// the spread of the ratio pair by pair: a machine that drifts moves both
// of a pair alike.
//   interleave ROUNDS COMMAND_A... -- COMMAND_B...
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <vector>

extern char** environ;

namespace {

double now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double run(char** argv) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const double started = now();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ) != 0) {
        std::perror(argv[0]);
        std::exit(1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const double took = now() - started;
    posix_spawn_file_actions_destroy(&actions);
    return took;
}

double at(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1))];
}

} // namespace

int main(int argc, char** argv) {
    int split = 2;
    while (split < argc && std::strcmp(argv[split], "--") != 0) {
        ++split;
    }
    if (argc < 5 || split >= argc - 1) {
        std::fprintf(stderr, "usage: interleave ROUNDS COMMAND_A... -- COMMAND_B...\n");
        return 2;
    }
    const int rounds = std::atoi(argv[1]);
    argv[split] = nullptr;
    char** a = argv + 2;
    char** b = argv + split + 1;
    for (int i = 0; i < 20; ++i) { // warm-up
        run(a);
        run(b);
    }
    std::vector<double> as, bs, ratios, added;
    for (int i = 0; i < rounds; ++i) {
        const bool aFirst = i % 2 == 0;
        const double first = run(aFirst ? a : b);
        const double second = run(aFirst ? b : a);
        as.push_back(aFirst ? first : second);
        bs.push_back(aFirst ? second : first);
        ratios.push_back(as.back() / bs.back());
        added.push_back(as.back() - bs.back());
    }
    std::printf("median %.3f ms against %.3f ms: ratio %.3f (pairs: median %.3f, quartiles "
                "%.3f to %.3f; added %.3f ms; %d rounds)\n",
                at(as, 0.5) * 1e3, at(bs, 0.5) * 1e3, at(as, 0.5) / at(bs, 0.5), at(ratios, 0.5),
                at(ratios, 0.25), at(ratios, 0.75), at(added, 0.5) * 1e3, rounds);
    return 0;
}
