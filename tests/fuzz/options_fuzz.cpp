// Arbitrary argument lists through the option scan, and the launch options
// before the door's path.
#include "fuzz_support.h"
#include "launcher/launch_options.h"
#include "launcher/modes.h"
#include "platform/file.h"

#include <cstdint>
#include <cstring>

namespace {

// Expects text already in upper case. /F and /R must match whole, while /E matches as a prefix:
// /E:NM and /EXIT both pass, /FX does not.
bool isOption(const std::string& arg) {
    return arg == "/F" || arg == "/R" || arg.compare(0, 2, "/E") == 0;
}

// Changes ASCII letters alone, whatever the locale; bytes from 0x80 up pass through as they are.
std::string upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Zero bytes separate the arguments; argv[0] is the program.
    std::vector<std::string> args = {"quendal"};
    std::string current;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    // No zero byte follows the last argument, so it is added here. An empty input therefore gives
    // one empty argument and an argc of 2.
    args.push_back(current);
    // Kept for comparison, because the scan writes upper case into args through argv. Once the
    // pointers are taken args must not grow, or they would dangle.
    std::vector<std::string> original = args;
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    // As for main, argv ends in a null pointer that argc does not count.
    argv.push_back(nullptr);
    const int argc = static_cast<int>(args.size());

    LaunchOptions options;
    std::string problem;
    const int first = parseLaunchOptions(argc, argv.data(), &options, &problem);
    FUZZ_CHECK(first >= 1 && first <= argc);

    // The door's own path counts as an option only when nothing has its name.
    const bool doorIsFile = argc > 1 && isOption(upper(original[1])) &&
                            (platform::pathExists(original[1].c_str()) ||
                             !platform::matchCaseBlind(original[1]).empty());
    const int scanned = doorIsFile ? 2 : 1;
    const ModeOption found = findModeOption(argc, argv.data());
    int expected = 0;
    for (int i = scanned; i < argc && expected == 0; ++i) {
        if (isOption(upper(original[static_cast<std::size_t>(i)]))) {
            expected = i;
        }
    }
    FUZZ_CHECK(found.index == expected);
    FUZZ_CHECK((found.mode == Mode::None) == (expected == 0));
    // Upper case must reach from the scan's start through the option found, or through the last
    // argument when there is none. With no file named a, the arguments a, /f, b must come out as
    // A, /F, b.
    const int last = expected == 0 ? argc - 1 : expected;
    for (int i = 0; i < argc; ++i) {
        const std::string& before = original[static_cast<std::size_t>(i)];
        const std::string now(argv[static_cast<std::size_t>(i)]);
        FUZZ_CHECK(now == (i >= scanned && i <= last ? upper(before) : before));
    }
    if (found.mode == Mode::RemoteInf) {
        FUZZ_CHECK(std::strcmp(argv[static_cast<std::size_t>(found.index)], "/F") == 0);
    }
    return 0;
}
