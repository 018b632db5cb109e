#include "platform/process_posix.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace {

TEST(Confine, ARulesetIsWholeOrNotMadeAtAll) {
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "drive");
    const platform::Ruleset whole =
        platform::confinedTo({(dir.path() / "drive").string()}, {}, 5000);
    if (whole.unsupported) {
        GTEST_SKIP() << whole.why;
    }
    ASSERT_GE(whole.fd, 0) << whole.why;
    // A path that cannot be opened (a link to itself), whoever runs this:
    // no ruleset, and the reason names the path.
    const std::filesystem::path loop = dir.path() / "loop";
    std::filesystem::create_symlink(loop, loop);
    const platform::Ruleset broken =
        platform::confinedTo({(dir.path() / "drive").string(), loop.string()}, {}, 5000);
    EXPECT_EQ(broken.fd, -1);
    EXPECT_NE(broken.why.find(loop.string()), std::string::npos) << broken.why;
}

} // namespace
