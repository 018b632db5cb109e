#include "launcher/modes.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(FindModeOption, TheFirstOptionDecides) {
    const struct {
        std::vector<std::string> args;
        Mode mode;
        int index;
    } cases[] = {
        {{"quendal", "door.sh", "/F"}, Mode::RemoteInf, 2},
        {{"quendal", "door.sh", "/r"}, Mode::Parameters, 2},
        {{"quendal", "door.sh", "/e:nm"}, Mode::Environment, 2},
        {{"quendal", "door.sh", "/E"}, Mode::Environment, 2},
        {{"quendal", "door.sh", "/ENMCS"}, Mode::Environment, 2},
        {{"quendal", "door.sh", "/R", "/F"}, Mode::Parameters, 2},
        {{"quendal", "/R", "door.sh"}, Mode::Parameters, 1},
        {{"quendal", "door.sh", "x", "/f"}, Mode::RemoteInf, 3},
        {{"quendal", "door.sh", "/F:1", "/RX", "-F", "F"}, Mode::None, 0},
        {{"quendal", "door.sh", "/"}, Mode::None, 0},
        {{"quendal"}, Mode::None, 0},
    };
    for (const auto& c : cases) {
        Args args(c.args);
        const ModeOption option = findModeOption(args.argc(), args.pointers.data());
        EXPECT_EQ(option.mode, c.mode) << c.args.back();
        EXPECT_EQ(option.index, c.index) << c.args.back();
    }
}

TEST(FindModeOption, UppercasesUpToTheOptionAndNoFurther) {
    Args args({"quendal", "door.sh", "/e:nm", "later"});
    findModeOption(args.argc(), args.pointers.data());
    EXPECT_STREQ(args.pointers[0], "quendal");
    EXPECT_STREQ(args.pointers[1], "DOOR.SH");
    EXPECT_STREQ(args.pointers[2], "/E:NM");
    EXPECT_STREQ(args.pointers[3], "later");
}

} // namespace
