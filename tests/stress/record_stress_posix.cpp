// One process rewrites PCBOARD.SYS with writeRecord in a loop, alternating
// two full records, while readers load it with readRecord in a loop. A read
// that is neither record is torn. Prints the counts; fails on a torn read or
// when nothing got through.     record_stress [seconds] [readers]
#include "hostrec/record_file.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// With one byte repeated throughout, a mix of the two records matches neither, wherever the cut
// falls.
PcboardRecord filled(char byte) {
    PcboardRecord record{};
    std::memset(&record, byte, sizeof record);
    return record;
}

// Goes through the pipe as raw bytes, so it must stay free of pointers and owning members. writer
// tells the parent which total a report belongs to.
struct Counts {
    bool writer = false;
    long done = 0;
    long refused = 0;
    long torn = 0;
};

// Runs body until the deadline in a child, which reports through a pipe.
pid_t spawn(int reportFd, std::chrono::steady_clock::time_point deadline,
            Counts (*body)(std::chrono::steady_clock::time_point)) {
    const pid_t pid = fork();
    if (pid == 0) {
        // The refusals' error lines would drown the report.
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        dup2(null, 1);
        const Counts counts = body(deadline);
        // A write this small is atomic on a pipe, so reports from children that finish together do
        // not interleave.
        const bool sent = write(reportFd, &counts, sizeof counts) == sizeof counts;
        // _exit keeps the child from returning into main and from flushing stdio buffers copied
        // from the parent.
        _exit(sent ? 0 : 1);
    }
    return pid;
}

Counts writer(std::chrono::steady_clock::time_point deadline) {
    const PcboardRecord records[2] = {filled('A'), filled('B')};
    Counts counts;
    counts.writer = true;
    // i advances after a refusal too, so a refused record is not retried; the other one comes
    // next.
    for (long i = 0; std::chrono::steady_clock::now() < deadline; ++i) {
        if (writeRecord(records[i % 2]) == 0) {
            ++counts.done;
        } else {
            ++counts.refused;
        }
    }
    return counts;
}

// A refused read counts only as refused. torn is a part of done: those loads that succeeded but
// match neither record.
Counts reader(std::chrono::steady_clock::time_point deadline) {
    const PcboardRecord a = filled('A');
    const PcboardRecord b = filled('B');
    Counts counts;
    while (std::chrono::steady_clock::now() < deadline) {
        // Cleared on each pass, so bytes left from an earlier read cannot complete a partial one.
        PcboardRecord record{};
        if (readRecord(record) != 0) {
            ++counts.refused;
            continue;
        }
        ++counts.done;
        if (std::memcmp(&record, &a, sizeof a) != 0 && std::memcmp(&record, &b, sizeof b) != 0) {
            ++counts.torn;
        }
    }
    return counts;
}

} // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 2;
    const int readers = argc > 2 ? std::atoi(argv[2]) : 4;
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("quendal-stress-" + std::to_string(getpid()));
    std::filesystem::create_directory(dir);
    // Changed before the forks, so the children inherit the directory and work on the same
    // PCBOARD.SYS.
    std::filesystem::current_path(dir);
    // The file exists before any reader starts, and holds one of the two records a reader accepts.
    // Otherwise an early read could fail or count as torn.
    const PcboardRecord first = filled('A');
    std::FILE* out = std::fopen("PCBOARD.SYS", "wb");
    if (out == nullptr || std::fwrite(&first, sizeof first, 1, out) != 1 || std::fclose(out) != 0) {
        std::perror("record_stress: PCBOARD.SYS");
        return 1;
    }

    int report[2];
    if (pipe(report) != 0) {
        std::perror("record_stress: pipe");
        return 1;
    }
    // Fixed once before the forks, so the workers stop at the same moment however late each was
    // started.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::vector<pid_t> children = {spawn(report[1], deadline, writer)};
    for (int i = 0; i < readers; ++i) {
        children.push_back(spawn(report[1], deadline, reader));
    }
    Counts written, loaded;
    // Reports arrive in the order the workers finish, not in the order of children; the writer
    // flag sorts them into the totals.
    for (std::size_t i = 0; i < children.size(); ++i) {
        Counts c;
        if (read(report[0], &c, sizeof c) != sizeof c) {
            std::fprintf(stderr, "record_stress: a worker did not report\n");
            return 1;
        }
        Counts& total = c.writer ? written : loaded;
        total.done += c.done;
        total.refused += c.refused;
        total.torn += c.torn;
    }
    for (pid_t child : children) {
        int status = 0;
        waitpid(child, &status, 0);
    }
    // Steps out of the directory before it is removed.
    std::filesystem::current_path("/");
    std::filesystem::remove_all(dir);

    std::printf("writes: %ld stored, %ld refused as sharing conflicts\n", written.done,
                written.refused);
    std::printf("reads: %ld by %d readers, %ld failed, %ld torn\n", loaded.done, readers,
                loaded.refused, loaded.torn);
    // A refused write is tolerated, but one refused read fails the run. 900 stored and 100 refused
    // writes with clean reads give 0; no stored write at all gives 1.
    return loaded.torn == 0 && loaded.refused == 0 && written.done > 0 && loaded.done > 0 ? 0 : 1;
}
